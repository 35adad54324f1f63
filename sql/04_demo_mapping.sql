-- The demo restaurant's handheld codes, so that the demo can order: every dish and set meal
-- gets its mapping row (dishes keep their 5-digit goods code, set meals 01 to 04), and every
-- shared practice its 3-digit customer-request code, numbered in the POS's order (001 不辣,
-- 002 微辣, ... 006 少油, ... 010 加蛋, ... 015 打包). Handhelds key these codes with
-- IsUseGoodsCodeSet=1 and IsUseTCCodeSet=1. The two gateway tables are created here exactly as the gateway
-- creates them when missing; loading this file twice changes nothing.

CREATE TABLE IF NOT EXISTS `tbl_handzr_code` (
  `id` bigint(20) NOT NULL AUTO_INCREMENT COMMENT '主键ID',
  `group_type` varchar(20) NOT NULL DEFAULT '' COMMENT '分组标记',
  `group_oldid` bigint(20) NOT NULL DEFAULT 0 COMMENT '原对应id',
  `group_oldcode` varchar(50) NOT NULL DEFAULT '' COMMENT '原对应编码',
  `group_oldname` varchar(255) NOT NULL DEFAULT '' COMMENT '原对应名称',
  `handzr_code` varchar(40) NOT NULL DEFAULT '' COMMENT '映射编码',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='手持机编码映射表';

CREATE TABLE IF NOT EXISTS `tbl_goods_practice_handzr` (
  `id` bigint(20) NOT NULL AUTO_INCREMENT COMMENT '主键ID',
  `practice_oldid` bigint(20) NOT NULL DEFAULT 0 COMMENT '做法表对应ID',
  `practice_id1` bigint(20) NOT NULL DEFAULT 0 COMMENT '做法表短id',
  `goods_id` bigint(20) NOT NULL DEFAULT 0 COMMENT '商品ID',
  `practice_id` bigint(20) NOT NULL DEFAULT 0 COMMENT '做法分组ID',
  `practice_name` varchar(255) NOT NULL DEFAULT '' COMMENT '分组名称',
  `practice_item_id` bigint(20) NOT NULL DEFAULT 0 COMMENT '做法ID',
  `practice_item_name` varchar(255) NOT NULL DEFAULT '' COMMENT '做法名称',
  `add_price_type` int(11) NOT NULL DEFAULT 0 COMMENT '加价类型',
  `add_price` decimal(16,2) NOT NULL DEFAULT 0.00 COMMENT '加价金额',
  `is_active` int(11) NOT NULL DEFAULT 1 COMMENT '是否启用:0-禁用 1-启用',
  `handzr_code` varchar(40) NOT NULL DEFAULT '' COMMENT '口味做法映射编码',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='口味做法手持机映射表';

-- Dishes (goods types 1, 2, 3, 9) on the menu: their goods code.
INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, handzr_code)
SELECT 'GD', g.sku_id, g.sku_code, g.goods_name, g.goods_code
  FROM tbl_goods_item g
 WHERE g.goods_type IN ('1','2','3','9') AND g.is_del = 0 AND g.is_active = 1
   AND NOT EXISTS (SELECT 1 FROM tbl_handzr_code m WHERE m.group_type = 'GD' AND m.group_oldid = g.sku_id)
 ORDER BY g.sku_id;

-- Set meals (goods types 4 and 10): 01 双人商务套餐, 02 四人家庭欢聚套餐, 03 工作午餐, 04 夏日冷饮套餐.
INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, handzr_code)
SELECT 'TC', g.sku_id, g.sku_code, g.goods_name, LPAD(g.sku_id - 300100, 2, '0')
  FROM tbl_goods_item g
 WHERE g.goods_type IN ('4','10') AND g.is_del = 0
   AND NOT EXISTS (SELECT 1 FROM tbl_handzr_code m WHERE m.group_type = 'TC' AND m.group_oldid = g.sku_id)
 ORDER BY g.sku_id;

-- The shared practices (goods_id 0), as the set-meal and practice expansion writes them,
-- with their customer-request codes.
INSERT INTO tbl_goods_practice_handzr (practice_oldid, practice_id1, goods_id, practice_id, practice_name,
                                       practice_item_id, practice_item_name, add_price_type, add_price, is_active,
                                       handzr_code)
SELECT p.id, s.element_id, p.goods_id, p.practice_id, p.practice_name, s.item_id, s.item_name, s.add_price_type,
       s.add_price, s.is_active, LPAD(ROW_NUMBER() OVER (ORDER BY p.id, s.place), 3, '0')
  FROM tbl_goods_practice p,
       JSON_TABLE(p.sons, '$[*]' COLUMNS (place FOR ORDINALITY, element_id bigint PATH '$.id',
                                          item_id bigint PATH '$.practiceItemId',
                                          item_name varchar(255) PATH '$.practiceItemName',
                                          add_price_type int PATH '$.addPriceType',
                                          add_price decimal(16,2) PATH '$.addPrice',
                                          is_active int PATH '$.isActive')) s
 WHERE p.is_del = 0 AND p.goods_id = 0 AND TRIM(COALESCE(p.sons, '')) <> ''
   AND NOT EXISTS (SELECT 1 FROM tbl_goods_practice_handzr h WHERE h.practice_item_id = s.item_id)
 ORDER BY p.id, s.place;
