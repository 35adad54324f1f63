-- The demo restaurant 凯尔玛旗舰店: menu, set meals, practices, floor plan, open orders,
-- bookings for the current business day, reasons, staff and the POS identity. The tests
-- and the demo load the same rows.

-- Categories: level 1 and 2 are the menu tree; dishes hang on level 3 with type 1.
INSERT INTO tbl_goods_category (category_id, category_code, category_name, category_type, category_level, parent_id, sort_index, is_del, is_active) VALUES
 (1, '01', '菜品', 1, 1, 0, 1, 0, 1),
 (10, '0100', '中餐', 1, 2, 1, 1, 0, 1),
 (1001, '0101', '凉菜', 1, 3, 10, 1, 0, 1),
 (1002, '0102', '热菜', 1, 3, 10, 2, 0, 1),
 (1003, '0103', '海鲜', 1, 3, 10, 3, 0, 1),
 (1004, '0104', '汤羹', 1, 3, 10, 4, 0, 1),
 (1005, '0105', '主食', 1, 3, 10, 5, 0, 1),
 (1006, '0106', '酒水饮料', 1, 3, 10, 6, 0, 1),
 (1007, '0107', '特色小吃', 1, 3, 10, 7, 0, 1),
 (1008, '0108', '时令蔬菜', 1, 3, 10, 8, 0, 0),
 (1009, '0109', '旧版甜品', 1, 3, 10, 9, 1, 1),
 (2001, '0201', '套餐', 2, 3, 0, 10, 0, 1);

-- Dishes: sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, cat_id,
-- mnemonic_code, sale_unit, sale_unit_id, sales_price, is_weight.
INSERT INTO tbl_goods_item (sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, cat_id, mnemonic_code, sale_unit, sale_unit_id, sales_price, is_weight) VALUES
 (100101, 'SKU100101', 5101, '10101', '拍黄瓜', '2', 1001, 'PHG', '份', 1, 12.00, 0),
 (100102, 'SKU100102', 5102, '10102', '夫妻肺片', '2', 1001, 'FQFP', '份', 1, 38.00, 0),
 (100103, 'SKU100103', 5103, '10103', '口水鸡', '2', 1001, 'KSJ', '份', 1, 36.00, 0),
 (100104, 'SKU100104', 5104, '10104', '凉拌木耳', '2', 1001, 'LBME', '份', 1, 18.00, 0),
 (100105, 'SKU100105', 5105, '10105', '皮蛋豆腐', '2', 1001, 'PDDF', '份', 1, 16.00, 0),
 (100106, 'SKU100106', 5106, '10106', '蒜泥白肉', '2', 1001, 'SNBR', '份', 1, 32.00, 0),
 (100107, 'SKU100107', 5107, '10107', '老醋花生', '1', 1001, 'LCHS', '份', 1, 15.00, 0),
 (100108, 'SKU100108', 5108, '10108', '酱牛肉', '2', 1001, 'JNR', '份', 1, 48.00, 0),
 (100109, 'SKU100109', 5109, '10109', '川北凉粉', '2', 1001, 'CBLF', '份', 1, 14.00, 0),
 (100110, 'SKU100110', 5110, '10110', '糖醋小排', '2', 1001, 'TCXP', '份', 1, 38.00, 0),
 (100201, 'SKU100201', 5201, '10201', '宫保鸡丁', '2', 1002, 'GBJD', '份', 1, 38.00, 0),
 (100202, 'SKU100202', 5202, '10202', '鱼香肉丝', '2', 1002, 'YXRS', '份', 1, 32.00, 0),
 (100203, 'SKU100203', 5203, '10203', '麻婆豆腐', '2', 1002, 'MPDF', '份', 1, 22.00, 0),
 (100204, 'SKU100204', 5204, '10204', '回锅肉', '2', 1002, 'HGR', '份', 1, 36.00, 0),
 (100205, 'SKU100205', 5205, '10205', '水煮牛肉', '2', 1002, 'SZNR', '份', 1, 58.00, 0),
 (100206, 'SKU100206', 5206, '10206', '干煸四季豆', '2', 1002, 'GBSJD', '份', 1, 26.00, 0),
 (100207, 'SKU100207', 5207, '10207', '东坡肉', '2', 1002, 'DPR', '份', 1, 48.00, 0),
 (100208, 'SKU100208', 5208, '10208', '红烧狮子头', '2', 1002, 'HSSZT', '份', 1, 42.00, 0),
 (100209, 'SKU100209', 5209, '10209', '糖醋里脊', '2', 1002, 'TCLJ', '份', 1, 36.00, 0),
 (100210, 'SKU100210', 5210, '10210', '小炒黄牛肉', '2', 1002, 'XCHNR', '份', 1, 52.00, 0),
 (100211, 'SKU100211', 5211, '10211', '辣子鸡', '2', 1002, 'LZJ', '份', 1, 46.00, 0),
 (100212, 'SKU100212', 5212, '10212', '蚂蚁上树', '2', 1002, 'MYSS', '份', 1, 22.00, 0),
 (100213, 'SKU100213', 5213, '10213', '地三鲜', '2', 1002, 'DSX', '份', 1, 24.00, 0),
 (100214, 'SKU100214', 5214, '10214', '尖椒干豆腐', '2', 1002, 'JJGDF', '份', 1, 20.00, 0),
 (100215, 'SKU100215', 5215, '10215', '秘制红烧肉配虎皮鹌鹑蛋', '3', 1002, 'MZHSRPHPACD', '份', 1, 68.00, 0),
 (100216, 'SKU100216', 5216, '10216', '农家小炒肉', '2', 1002, 'NJXCR', '份', 1, 32.00, 0),
 (100301, 'SKU100301', 5301, '10301', '清蒸鲈鱼', '9', 1003, 'QZLY', '斤', 2, 88.00, 1),
 (100302, 'SKU100302', 5302, '10302', '白灼基围虾', '9', 1003, 'BZJWX', '斤', 2, 98.00, 1),
 (100303, 'SKU100303', 5303, '10303', '椒盐濑尿虾', '9', 1003, 'JYLNX', '斤', 2, 128.00, 1),
 (100304, 'SKU100304', 5304, '10304', '蒜蓉粉丝蒸扇贝', '2', 1003, 'SRFSZSB', '只', 3, 16.00, 0),
 (100305, 'SKU100305', 5305, '10305', '葱姜炒花蟹', '9', 1003, 'CJCHX', '斤', 2, 158.00, 1),
 (100306, 'SKU100306', 5306, '10306', '香辣蟹', '9', 1003, 'XLX', '斤', 2, 168.00, 1),
 (100307, 'SKU100307', 5307, '10307', '清蒸石斑鱼', '9', 1003, 'QZSBY', '斤', 2, 198.00, 1),
 (100308, 'SKU100308', 5308, '10308', '避风塘炒蟹', '9', 1003, 'BFTCX', '斤', 2, 188.00, 1),
 (100309, 'SKU100309', 5309, '10309', '鲜活波士顿龙虾两吃配芝士焗面', '9', 1003, 'XHBSDLXLCPZSJM', '斤', 2, 398.00, 1),
 (100310, 'SKU100310', 5310, '10310', '酸菜鱼', '2', 1003, 'SCY', '份', 1, 68.00, 0),
 (100401, 'SKU100401', 5401, '10401', '西湖牛肉羹', '2', 1004, 'XHNRG', '份', 1, 38.00, 0),
 (100402, 'SKU100402', 5402, '10402', '酸辣汤', '2', 1004, 'SLT', '份', 1, 22.00, 0),
 (100403, 'SKU100403', 5403, '10403', '老鸭汤', '2', 1004, 'LYT', '份', 1, 58.00, 0),
 (100404, 'SKU100404', 5404, '10404', '番茄蛋花汤', '2', 1004, 'FQDHT', '份', 1, 18.00, 0),
 (100405, 'SKU100405', 5405, '10405', '紫菜蛋花汤', '2', 1004, 'ZCDHT', '份', 1, 16.00, 0),
 (100406, 'SKU100406', 5406, '10406', '玉米排骨汤', '2', 1004, 'YMPGT', '份', 1, 48.00, 0),
 (100407, 'SKU100407', 5407, '10407', '菌菇豆腐汤', '2', 1004, 'JGDFT', '份', 1, 28.00, 0),
 (100408, 'SKU100408', 5408, '10408', '冬瓜丸子汤', '2', 1004, 'DGWZT', '份', 1, 26.00, 0),
 (100501, 'SKU100501', 5501, '10501', '米饭', '1', 1005, 'MF', '碗', 4, 2.00, 0),
 (100502, 'SKU100502', 5502, '10502', '扬州炒饭', '2', 1005, 'YZCF', '份', 1, 22.00, 0),
 (100503, 'SKU100503', 5503, '10503', '手工水饺', '2', 1005, 'SGSJ', '份', 1, 28.00, 0),
 (100504, 'SKU100504', 5504, '10504', '葱油饼', '2', 1005, 'CYB', '份', 1, 12.00, 0),
 (100505, 'SKU100505', 5505, '10505', '牛肉面', '2', 1005, 'NRM', '碗', 4, 26.00, 0),
 (100506, 'SKU100506', 5506, '10506', '担担面', '2', 1005, 'DDM', '碗', 4, 18.00, 0),
 (100507, 'SKU100507', 5507, '10507', '小笼包', '2', 1005, 'XLB', '笼', 5, 24.00, 0),
 (100508, 'SKU100508', 5508, '10508', '馒头', '1', 1005, 'MT', '个', 6, 2.00, 0),
 (100601, 'SKU100601', 5601, '10601', '生啤酒', '1', 1006, 'SPJ', '瓶', 7, 10.00, 0),
 (100602, 'SKU100602', 5602, '10602', '可乐', '1', 1006, 'KL', '罐', 8, 6.00, 0),
 (100603, 'SKU100603', 5603, '10603', '鲜榨橙汁', '2', 1006, 'XZCZ', '扎', 9, 28.00, 0),
 (100604, 'SKU100604', 5604, '10604', '凉茶', '1', 1006, 'LC', '罐', 8, 6.00, 0),
 (100605, 'SKU100605', 5605, '10605', '矿泉水', '1', 1006, 'KQS', '瓶', 7, 3.00, 0),
 (100606, 'SKU100606', 5606, '10606', '二锅头', '1', 1006, 'EGT', '瓶', 7, 18.00, 0),
 (100607, 'SKU100607', 5607, '10607', '陈年白酒', '1', 1006, 'CNBJ', '瓶', 7, 680.00, 0),
 (100608, 'SKU100608', 5608, '10608', '菊花茶', '2', 1006, 'JHC', '壶', 10, 18.00, 0),
 (100701, 'SKU100701', 5701, '10701', '老王''s 卤猪蹄', '2', 1007, 'LWSLZT', '份', 1, 42.00, 0),
 (100702, 'SKU100702', 5702, '10702', '春卷', '2', 1007, 'CJ', '份', 1, 16.00, 0),
 (100703, 'SKU100703', 5703, '10703', '炸鸡翅', '2', 1007, 'ZJC', '份', 1, 28.00, 0),
 (100704, 'SKU100704', 5704, '10704', '红糖糍粑', '2', 1007, 'HTCB', '份', 1, 18.00, 0),
 (100705, 'SKU100705', 5705, '10705', '驴打滚', '2', 1007, 'LDG', '份', 1, 16.00, 0),
 (100706, 'SKU100706', 5706, '10706', '葱油拌面', '2', 1007, 'CYBM', '碗', 4, 15.00, 0);

-- A dish taken off the menu and one deleted: they stay out of every list.
INSERT INTO tbl_goods_item (sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, cat_id, mnemonic_code, sale_unit, sale_unit_id, sales_price, is_active, is_del) VALUES
 (100801, 'SKU100801', 5801, '10801', '清炒时蔬', '2', 1008, 'QCSS', '份', 1, 18.00, 0, 0),
 (100901, 'SKU100901', 5901, '10901', '双皮奶', '2', 1009, 'SPN', '份', 1, 12.00, 1, 1);

-- Set meals: goods_type '4' or '10'.
INSERT INTO tbl_goods_item (sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, cat_id, mnemonic_code, sale_unit, sale_unit_id, sales_price, is_active) VALUES
 (300101, 'TC300101', 7001, '30101', '双人商务套餐', '4', 2001, 'SRSWTC', '套', 11, 128.00, 1),
 (300102, 'TC300102', 7002, '30102', '四人家庭欢聚套餐', '4', 2001, 'SRJTHJTC', '套', 11, 298.00, 1),
 (300103, 'TC300103', 7003, '30103', '工作午餐', '10', 2001, 'GZWC', '套', 11, 48.00, 1),
 (300104, 'TC300104', 7004, '30104', '夏日冷饮套餐', '4', 2001, 'XRLYTC', '套', 11, 36.00, 0);

UPDATE tbl_goods_item g JOIN tbl_goods_category c ON g.cat_id = c.category_id
   SET g.cat_code = c.category_code, g.cat_name = c.category_name, g.supply_cat_name = c.category_name,
       g.std_unit = g.sale_unit, g.std_unit_id = g.sale_unit_id, g.vip_price = g.sales_price,
       g.special_price = g.sales_price, g.wd_price = g.sales_price, g.wm_price = g.sales_price,
       g.wm_vip_price = g.sales_price, g.zt_price = g.sales_price, g.zt_vip_price = g.sales_price,
       g.food_estimate_cost = ROUND(g.sales_price * 0.35, 2), g.income_subject_id = 60 + c.category_id % 10,
       g.income_subject_name = CONCAT(c.category_name, '收入'), g.sales_tax_rate = 0.06,
       g.img_url = CONCAT('/images/goods/', g.goods_code, '.jpg'), g.sort_index = g.sku_id % 100,
       g.depart_key = CONCAT('KITCHEN', c.category_id % 10), g.specs = g.sale_unit;

-- The items of each set-meal group: set meal, group, item, quantity, price in the set.
CREATE TEMPORARY TABLE demo_set_item (
  set_sku bigint, combination_id bigint, item_sku bigint, sort_index int,
  convert_ratio decimal(16,2), son_price decimal(16,2));
INSERT INTO demo_set_item VALUES
 (300101, 310101, 100201, 1, 1, 38.00), (300101, 310101, 100202, 2, 1, 32.00),
 (300101, 310102, 100501, 1, 2, 2.00),
 (300101, 310103, 100404, 1, 1, 18.00),
 (300101, 310104, 100602, 1, 2, 6.00), (300101, 310104, 100604, 2, 2, 6.00),
 (300102, 310201, 100101, 1, 1, 12.00), (300102, 310201, 100102, 2, 1, 38.00),
 (300102, 310202, 100205, 1, 1, 58.00), (300102, 310202, 100207, 2, 1, 48.00), (300102, 310202, 100203, 3, 1, 22.00),
 (300102, 310203, 100403, 1, 1, 58.00),
 (300102, 310204, 100501, 1, 4, 2.00),
 (300103, 310301, 100201, 1, 1, 38.00),
 (300103, 310302, 100501, 1, 1, 2.00),
 (300103, 310303, 100404, 1, 1, 18.00),
 (300104, 310401, 100603, 1, 1, 28.00), (300104, 310401, 100608, 2, 1, 18.00);

-- Groups: id, combination_id, name, sort, com_type (1 fixed, 2 optional), min, max, set meal.
CREATE TEMPORARY TABLE demo_set_group (
  id bigint, combination_id bigint, combination_name varchar(128), sort_index int,
  com_type int, min_choice int, max_choice int, sku_id bigint, is_del int);
INSERT INTO demo_set_group VALUES
 (41, 310101, '主菜', 1, 1, 2, 2, 300101, 0),
 (42, 310102, '主食', 2, 1, 1, 1, 300101, 0),
 (43, 310103, '汤品', 3, 1, 1, 1, 300101, 0),
 (44, 310104, '饮料任选', 4, 2, 1, 1, 300101, 0),
 (45, 310201, '凉菜', 1, 1, 2, 2, 300102, 0),
 (46, 310202, '热菜', 2, 1, 3, 3, 300102, 0),
 (47, 310203, '汤品', 3, 1, 1, 1, 300102, 0),
 (48, 310204, '主食', 4, 1, 1, 1, 300102, 0),
 (49, 310205, '赠品', 5, 1, 0, 0, 300102, 0),
 (50, 310206, '旧版甜点', 6, 1, 1, 1, 300102, 1),
 (51, 310301, '主菜', 1, 1, 1, 1, 300103, 0),
 (52, 310302, '主食', 2, 1, 1, 1, 300103, 0),
 (53, 310303, '汤品', 3, 1, 1, 1, 300103, 0),
 (54, 310401, '饮品', 1, 1, 2, 2, 300104, 0);

INSERT INTO tbl_combination_goods (id, combination_id, combination_name, son_list, sort_index, com_type,
                                   min_choice, max_choice, is_repeat, sku_id, goods_id, is_del)
SELECT grp.id, grp.combination_id, grp.combination_name,
       (SELECT JSON_ARRAYAGG(JSON_OBJECT(
           'sortIndex', si.sort_index, 'goodsId', s.goods_id, 'groupId', 88001, 'remark', '',
           'source', 1, 'subSaleUnit', g.sale_unit, 'type', 1, 'isActive', 1, 'orgId', 880011,
           'id', si.combination_id * 10 + si.sort_index, 'skuId', s.sku_id, 'subGoodsName', g.goods_name,
           'combinationId', si.combination_id, 'subSkuId', g.sku_id, 'skuType', 1, 'bookId', 0,
           'subGoodsId', g.goods_id, 'brandId', 0, 'subGoodsCode', g.goods_code,
           'referencePrice', g.sales_price, 'plusSalePrice', 0, 'convertRatio', si.convert_ratio,
           'sonPrice', si.son_price) ORDER BY si.sort_index)
          FROM demo_set_item si JOIN tbl_goods_item g ON g.sku_id = si.item_sku
          WHERE si.combination_id = grp.combination_id),
       grp.sort_index, grp.com_type, grp.min_choice, grp.max_choice, 1, grp.sku_id, s.goods_id, grp.is_del
  FROM demo_set_group grp JOIN tbl_goods_item s ON s.sku_id = grp.sku_id;
-- The free-gift group has no items yet: its son_list is blank.
UPDATE tbl_combination_goods SET son_list = '' WHERE combination_id = 310205;
DROP TEMPORARY TABLE demo_set_item;
DROP TEMPORARY TABLE demo_set_group;

-- Practices. goods_id 0: offered with every dish; otherwise with that dish only.
INSERT INTO tbl_goods_practice (id, goods_id, practice_id, practice_name, sons, sort_index, is_del) VALUES
 (61, 0, 601, '辣度',
  '[{"id":6101,"practiceItemId":60101,"practiceItemName":"不辣","addPriceType":0,"addPrice":0,"isActive":1},{"id":6102,"practiceItemId":60102,"practiceItemName":"微辣","addPriceType":0,"addPrice":0,"isActive":1},{"id":6103,"practiceItemId":60103,"practiceItemName":"中辣","addPriceType":0,"addPrice":0,"isActive":1},{"id":6104,"practiceItemId":60104,"practiceItemName":"特辣","addPriceType":0,"addPrice":0,"isActive":1}]',
  1, 0),
 (62, 0, 602, '口味',
  '[{"id":6201,"practiceItemId":60201,"practiceItemName":"少盐","addPriceType":0,"addPrice":0,"isActive":1},{"id":6202,"practiceItemId":60202,"practiceItemName":"少油","addPriceType":0,"addPrice":0,"isActive":1},{"id":6203,"practiceItemId":60203,"practiceItemName":"不要香菜","addPriceType":0,"addPrice":0,"isActive":1},{"id":6204,"practiceItemId":60204,"practiceItemName":"不要葱","addPriceType":0,"addPrice":0,"isActive":1},{"id":6205,"practiceItemId":60205,"practiceItemName":"免味精","addPriceType":0,"addPrice":0,"isActive":0}]',
  2, 0),
 (63, 0, 603, '加料',
  '[{"id":6301,"practiceItemId":60301,"practiceItemName":"加蛋","addPriceType":1,"addPrice":2.00,"isActive":1},{"id":6302,"practiceItemId":60302,"practiceItemName":"加肉","addPriceType":1,"addPrice":8.00,"isActive":1},{"id":6303,"practiceItemId":60303,"practiceItemName":"加大份","addPriceType":1,"addPrice":10.00,"isActive":1}]',
  3, 0),
 (64, 0, 604, '上菜',
  '[{"id":6401,"practiceItemId":60401,"practiceItemName":"先上","addPriceType":0,"addPrice":0,"isActive":1},{"id":6402,"practiceItemId":60402,"practiceItemName":"叫起","addPriceType":0,"addPrice":0,"isActive":1},{"id":6403,"practiceItemId":60403,"practiceItemName":"打包","addPriceType":1,"addPrice":2.00,"isActive":1}]',
  4, 0),
 (65, 5301, 605, '鱼做法',
  '[{"id":6501,"practiceItemId":60501,"practiceItemName":"清蒸","addPriceType":0,"addPrice":0,"isActive":1},{"id":6502,"practiceItemId":60502,"practiceItemName":"红烧","addPriceType":0,"addPrice":0,"isActive":1},{"id":6503,"practiceItemId":60503,"practiceItemName":"椒盐","addPriceType":1,"addPrice":5.00,"isActive":1}]',
  5, 0),
 (66, 5201, 606, '份量',
  '[{"id":6601,"practiceItemId":60601,"practiceItemName":"小份","addPriceType":1,"addPrice":-8.00,"isActive":1},{"id":6602,"practiceItemId":60602,"practiceItemName":"大份","addPriceType":1,"addPrice":12.00,"isActive":1}]',
  6, 0),
 (67, 0, 607, '旧做法',
  '[{"id":6701,"practiceItemId":60701,"practiceItemName":"干锅","addPriceType":0,"addPrice":0,"isActive":1}]',
  7, 1),
 (68, 0, 608, '备注', '', 8, 0);

-- Floor plan: the hall, the first floor and the private rooms.
INSERT INTO tbl_table_info (table_id, table_code, table_name, table_status, order_key, area_id, area_name, is_room, person, sort_index, is_del, is_active) VALUES
 (201, '1001', '大厅1号', 0, '', 21, '大厅', 0, 4, 1, 0, 1),
 (202, '1002', '大厅2号', 0, '', 21, '大厅', 0, 4, 2, 0, 1),
 (203, '1003', '大厅3号', 1, 'ORD202612130001', 21, '大厅', 0, 4, 3, 0, 1),
 (204, '1004', '大厅4号', 0, '', 21, '大厅', 0, 4, 4, 0, 1),
 (205, '1005', '大厅5号', 0, '', 21, '大厅', 0, 6, 5, 0, 1),
 (206, '1006', '大厅6号', 3, 'ORD202612130002', 21, '大厅', 0, 6, 6, 0, 1),
 (207, '1007', '大厅7号', 0, '', 21, '大厅', 0, 6, 7, 0, 1),
 (208, '1008', '大厅8号', 0, '', 21, '大厅', 0, 8, 8, 0, 1),
 (209, '1009', '大厅9号', 0, '', 21, '大厅', 0, 2, 9, 0, 1),
 (210, '1010', '大厅10号', 0, '', 21, '大厅', 0, 2, 10, 0, 1),
 (211, '1011', '大厅11号', 0, '', 21, '大厅', 0, 4, 11, 0, 0),
 (212, '1012', '大厅12号', 0, '', 21, '大厅', 0, 4, 12, 1, 1),
 (221, '2001', '二楼雅座1', 0, '', 22, '二楼雅座', 0, 4, 21, 0, 1),
 (222, '2002', '二楼雅座2', 4, 'ORD202612130003', 22, '二楼雅座', 0, 4, 22, 0, 1),
 (223, '2003', '二楼雅座3', 0, '', 22, '二楼雅座', 0, 4, 23, 0, 1),
 (224, '2004', '二楼雅座4', 0, '', 22, '二楼雅座', 0, 6, 24, 0, 1),
 (225, '2005', '二楼雅座5', 2, '', 22, '二楼雅座', 0, 6, 25, 0, 1),
 (226, '2006', '二楼雅座6', 0, '', 22, '二楼雅座', 0, 8, 26, 0, 1),
 (231, '8801', '牡丹厅', 5, 'ORD202612130004', 23, '包房', 1, 12, 31, 0, 1),
 (232, '8802', '玫瑰厅', 0, '', 23, '包房', 1, 10, 32, 0, 1),
 (233, '8803', '兰花厅', 0, '', 23, '包房', 1, 10, 33, 0, 1),
 (234, '8804', '荷花厅', 0, '', 23, '包房', 1, 8, 34, 0, 1),
 (235, '8805', '梅花厅贵宾包间', 0, '', 23, '包房', 1, 16, 35, 0, 1);

-- Open orders of the tables in use.
INSERT INTO tbl_order_sale (order_no, table_id, bill_no, table_name, person, waiter_name, open_time) VALUES
 ('ORD202612130001', 203, 'B0001', '大厅3号', 3, '张三', '2026-12-13 11:32:00'),
 ('ORD202612130002', 206, 'B0002', '大厅6号', 5, '李四', '2026-12-13 11:45:00'),
 ('ORD202612130003', 222, 'B0003', '二楼雅座2', 2, '张三', '2026-12-13 12:01:00'),
 ('ORD202612130004', 231, 'B0004', '牡丹厅', 10, '赵经理', '2026-12-13 12:10:00');

INSERT INTO tbl_order_detail (order_no, bill_no, data_id, relation_data_id, sku_id, sku_code, goods_code, goods_name, sale_unit, goods_qty, sales_price, goods_type, category_id, is_refund_goods, ld_status) VALUES
 ('ORD202612130001', 'B0001', '1132001', '', 100201, 'SKU100201', '10201', '宫保鸡丁', '份', 1, 38.00, 2, 1002, 0, 1),
 ('ORD202612130001', 'B0001', '1132002', '', 100203, 'SKU100203', '10203', '麻婆豆腐', '份', 1, 22.00, 2, 1002, 0, 0),
 ('ORD202612130001', 'B0001', '1132003', '', 100501, 'SKU100501', '10501', '米饭', '碗', 3, 2.00, 2, 1005, 0, 0),
 ('ORD202612130001', 'B0001', '1132004', '', 100601, 'SKU100601', '10601', '生啤酒', '瓶', 4, 10.00, 2, 1006, 0, 1),
 ('ORD202612130002', 'B0002', '1145001', '', 100301, 'SKU100301', '10301', '清蒸鲈鱼', '斤', 1.6, 88.00, 2, 1003, 0, 1),
 ('ORD202612130002', 'B0002', '1145002', '', 100205, 'SKU100205', '10205', '水煮牛肉', '份', 1, 58.00, 2, 1002, 1, 1),
 ('ORD202612130002', 'B0002', '1145003', '', 100402, 'SKU100402', '10402', '酸辣汤', '份', 1, 22.00, 2, 1004, 0, 1),
 ('ORD202612130003', 'B0003', '1201001', '', 300103, 'TC300103', '30103', '工作午餐', '套', 1, 48.00, 4, 2001, 0, 1),
 ('ORD202612130003', 'B0003', '1201002', '1201001', 100201, 'SKU100201', '10201', '宫保鸡丁', '份', 1, 0.00, 5, 1002, 0, 1),
 ('ORD202612130003', 'B0003', '1201003', '1201001', 100501, 'SKU100501', '10501', '米饭', '碗', 1, 0.00, 5, 1005, 0, 1),
 ('ORD202612130003', 'B0003', '1201004', '1201001', 100404, 'SKU100404', '10404', '番茄蛋花汤', '份', 1, 0.00, 5, 1004, 0, 1),
 ('ORD202612130004', 'B0004', '1210001', '', 100102, 'SKU100102', '10102', '夫妻肺片', '份', 2, 38.00, 2, 1001, 0, 0),
 ('ORD202612130004', 'B0004', '1210002', '', 100309, 'SKU100309', '10309', '鲜活波士顿龙虾两吃配芝士焗面', '斤', 2.4, 398.00, 2, 1003, 0, 1),
 ('ORD202612130004', 'B0004', '1210003', '', 100207, 'SKU100207', '10207', '东坡肉', '份', 1, 48.00, 2, 1002, 0, 1),
 ('ORD202612130004', 'B0004', '1210004', '', 100607, 'SKU100607', '10607', '陈年白酒', '瓶', 1, 680.00, 2, 1006, 0, 1),
 ('ORD202612130004', 'B0004', '1210005', '', 100701, 'SKU100701', '10701', '老王''s 卤猪蹄', '份', 2, 42.00, 2, 1007, 0, 1);

INSERT INTO tbl_order_master (order_no, bill_no, table_id, order_total_amount, order_remark, order_status)
SELECT s.order_no, s.bill_no, s.table_id,
       (SELECT COALESCE(SUM(d.goods_qty * d.sales_price), 0) FROM tbl_order_detail d
         WHERE d.order_no = s.order_no AND d.is_refund_goods <> 1), '', 1
  FROM tbl_order_sale s;

-- The business day: lunch until 16:00, dinner after; before 05:00 the night still belongs
-- to the previous day's dinner. Computed at load time so bookings are always current.
INSERT INTO tbl_shift_daily (business_date, shift_name, shift_start_time, is_current)
SELECT d.business_date, s.shift_name, s.start_time,
       CASE WHEN s.shift_name = d.current_shift THEN 1 ELSE 0 END
  FROM (SELECT IF(CURTIME() < '05:00:00', CURDATE() - INTERVAL 1 DAY, CURDATE()) AS business_date,
               IF(CURTIME() >= '05:00:00' AND CURTIME() < '16:00:00', '午市', '晚市') AS current_shift) d
  JOIN (SELECT '午市' AS shift_name, TIME('05:00:00') AS start_time
        UNION ALL SELECT '晚市', TIME('16:00:00')) s;

-- Bookings of the current shift, the other shift, the next day, and a cancelled one.
INSERT INTO tbl_book_order (ext_order_no, table_brand, order_user_name, order_user_title, order_user_phone, person, dest_time, order_status, work_date, classes)
SELECT b.ext_order_no, b.table_brand, b.order_user_name, b.order_user_title, b.phone, b.person,
       b.dest_time, b.order_status,
       DATE_FORMAT(d.business_date + INTERVAL b.day_offset DAY, '%Y-%m-%d'),
       IF(b.same_shift = 1, d.shift_name, IF(d.shift_name = '午市', '晚市', '午市'))
  FROM (SELECT business_date, shift_name FROM tbl_shift_daily WHERE is_current = 1) d
  JOIN (SELECT 'BK0001' AS ext_order_no, '8802' AS table_brand, '陈' AS order_user_name, '先生' AS order_user_title, '13800000001' AS phone, 8 AS person, '18:30' AS dest_time, 1 AS order_status, 0 AS day_offset, 1 AS same_shift
        UNION ALL SELECT 'BK0002', '8803', '刘', '女士', '13800000002', 6, '19:00', 1, 0, 1
        UNION ALL SELECT 'BK0003', '1005', '周', '先生', '13800000003', 5, '18:00', 1, 0, 1
        UNION ALL SELECT 'BK0004', '8805', '吴', '总', '13800000004', 14, '12:00', 1, 0, 0
        UNION ALL SELECT 'BK0005', '8802', '郑', '女士', '13800000005', 10, '18:30', 1, 1, 1
        UNION ALL SELECT 'BK0006', '2003', '孙', '先生', '13800000006', 4, '19:30', 2, 0, 1) b;

INSERT INTO tbl_sold_out_stock (sku_id, goods_code, goods_name, daily_sale_num, usable_num, occupy_num, sale_unit, is_del) VALUES
 (100307, '10307', '清蒸石斑鱼', 10, 0, 0, '斤', 0),
 (100403, '10403', '老鸭汤', 20, 3, 2, '份', 0),
 (100507, '10507', '小笼包', 50, 12, 4, '笼', 0),
 (100309, '10309', '鲜活波士顿龙虾两吃配芝士焗面', 5, 1, 1, '斤', 0),
 (100104, '10104', '凉拌木耳', 30, 30, 0, '份', 1);

INSERT INTO tbl_group_dictionary (dictionary_type, dictionary_code, dictionary_name, dict_type_code, sort_index, is_del, is_active) VALUES
 (71, '01', '上菜太慢', 'refundReason', 1, 0, 1),
 (71, '02', '菜品质量问题', 'refundReason', 2, 0, 1),
 (71, '03', '客人不要了', 'refundReason', 3, 0, 1),
 (71, '04', '点错菜', 'refundReason', 4, 0, 1),
 (71, '05', '沽清退菜', 'refundReason', 5, 0, 0),
 (72, '001', '老顾客赠送', 'giveReason', 1, 0, 1),
 (72, '002', '经理赠送', 'giveReason', 2, 0, 1),
 (72, '003', '上菜慢致歉', 'giveReason', 3, 0, 1),
 (72, '004', '生日赠送', 'giveReason', 4, 1, 1);

-- Staff; every demo password is 123456.
INSERT INTO tbl_user_account (account_id, account_code, login_name, user_name, login_pwd, is_active) VALUES
 (10001, 'A001', 'zhangsan', '张三', MD5('123456'), 1),
 (10002, 'A002', 'lisi', '李四', MD5('123456'), 1),
 (10003, 'A003', 'wangwu', '王五', MD5('123456'), 0),
 (10004, 'A004', 'manager', '赵经理', MD5('123456'), 1),
 (10005, 'A005', 'qianliu', '钱六', MD5('123456'), 1);

INSERT INTO tbl_short_account (account_id, short_login_name, is_active, is_del) VALUES
 (10001, '01', 1, 0),
 (10002, '02', 1, 0),
 (10003, '03', 1, 0),
 (10004, '88', 1, 0),
 (10005, '05', 1, 1);

INSERT INTO tbl_local_cache (local_key, local_field, local_value) VALUES
 ('POS_INFO', 'POS_INFO', '{"posNo":"01","orgInfo":{"groupId":"88001","groupName":"凯尔玛餐饮集团","orgId":"880011","orgName":"凯尔玛旗舰店","orgCode":"KM001","address":"滨江路18号"},"deviceType":"POS"}'),
 ('accessToken', 'c9a1f3e07d5b4e26a8f0b6d2e4c71a93', '');
