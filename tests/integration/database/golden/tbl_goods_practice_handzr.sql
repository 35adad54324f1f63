CREATE TABLE `tbl_goods_practice_handzr` (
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
) ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='口味做法手持机映射表'
