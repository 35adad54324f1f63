-- The restaurant of a service day, generated to fit the site: it replaces the demo's menu,
-- floor plan, staff, bookings and every order in db_localserver, so the POS holds no order
-- before the run. scripts/service-day sets @stations and @handhelds before this script; the
-- POS identity (tbl_local_cache) stays. Numbers come from the sequence engine (seq_1_to_N).
--
--   waiters      W001 ... (one per handheld), login w001, name 服务员001, password 200001
--   tables       3001 ... two per waiter and 16 more, in four areas (eight rooms)
--   menu         8 categories of 20 dishes (the seafood weighed), 12 set meals with contents,
--                the shared practices (customer requests), return and gift reasons
--   the day      the current shift as the demo computes it, bookings for it on the rooms

SET @waiters := @stations * @handhelds;
-- Two tables per waiter and eight more in the hall, and eight rooms.
SET @tables := 2 * @waiters + 16;
SET @open_tables := @tables - 8;

-- The gateway's own mapping tables are emptied when they exist: the run generates them again.
DELETE FROM tbl_order_detail;
DELETE FROM tbl_order_master;
DELETE FROM tbl_order_sale;
DELETE FROM tbl_book_order;
DELETE FROM tbl_sold_out_stock;
DELETE FROM tbl_table_info;
DELETE FROM tbl_combination_goods;
DELETE FROM tbl_goods_practice;
DELETE FROM tbl_goods_item;
DELETE FROM tbl_goods_category;
DELETE FROM tbl_group_dictionary;
DELETE FROM tbl_short_account;
DELETE FROM tbl_user_account;
DELETE FROM tbl_shift_daily;
DELETE FROM possim_staff_password;
DELETE FROM possim_token;
DELETE FROM possim_ticket;
DELETE FROM possim_order_entry;
DELETE FROM possim_device;

-- Categories: the menu tree, eight dish categories and the set meals.
INSERT INTO tbl_goods_category (category_id, category_code, category_name, category_type, category_level, parent_id, sort_index) VALUES
 (1, '01', '菜品', 1, 1, 0, 1),
 (10, '0100', '中餐', 1, 2, 1, 1),
 (1001, '0101', '凉菜', 1, 3, 10, 1),
 (1002, '0102', '热菜', 1, 3, 10, 2),
 (1003, '0103', '海鲜', 1, 3, 10, 3),
 (1004, '0104', '汤羹', 1, 3, 10, 4),
 (1005, '0105', '主食', 1, 3, 10, 5),
 (1006, '0106', '酒水饮料', 1, 3, 10, 6),
 (1007, '0107', '特色小吃', 1, 3, 10, 7),
 (1008, '0108', '时令蔬菜', 1, 3, 10, 8),
 (2001, '0201', '套餐', 2, 3, 0, 10);

-- Each dish category: 5 ways of making times 4 ingredients = 20 dishes, named way + ingredient.
CREATE TEMPORARY TABLE day_words (cat int, ways varchar(200), ingredients varchar(200), unit varchar(10),
                                  goods_type varchar(2), weighed int, base_price int);
INSERT INTO day_words VALUES
 (1, '拍,凉拌,红油,蒜泥,老醋', '黄瓜,木耳,鸡丝,牛肚', '份', '2', 0, 12),
 (2, '红烧,干煸,宫保,鱼香,小炒', '鸡丁,肉丝,牛肉,排骨', '份', '2', 0, 28),
 (3, '清蒸,椒盐,蒜蓉,香辣,避风塘', '鲈鱼,基围虾,花蟹,石斑鱼', '斤', '9', 1, 78),
 (4, '番茄,酸辣,菌菇,玉米,冬瓜', '蛋花汤,豆腐羹,排骨汤,丸子汤', '份', '2', 0, 18),
 (5, '扬州,鲜虾,牛肉,葱油,酸汤', '炒饭,水饺,拌面,馄饨', '份', '2', 0, 14),
 (6, '冰镇,鲜榨,热饮,精酿,特调', '橙汁,柠檬茶,啤酒,酸梅汤', '杯', '1', 0, 6),
 (7, '香炸,红糖,酥皮,手撕,蜜汁', '鸡翅,糍粑,春卷,猪蹄', '份', '2', 0, 16),
 (8, '清炒,蒜蓉,白灼,上汤,干锅', '菜心,西兰花,娃娃菜,豆苗', '份', '2', 0, 16);

-- sku 100000 + category × 100 + n, goods code 10000 + category × 100 + n (5 digits), n 1..20.
INSERT INTO tbl_goods_item (sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, cat_id, mnemonic_code,
                            sale_unit, sale_unit_id, sales_price, is_weight)
SELECT 100000 + w.cat * 100 + n.seq, CONCAT('SKU', 100000 + w.cat * 100 + n.seq), 5000 + w.cat * 100 + n.seq,
       CAST(10000 + w.cat * 100 + n.seq AS CHAR),
       CONCAT(SUBSTRING_INDEX(SUBSTRING_INDEX(w.ways, ',', (n.seq - 1) % 5 + 1), ',', -1),
              SUBSTRING_INDEX(SUBSTRING_INDEX(w.ingredients, ',', (n.seq - 1) DIV 5 + 1), ',', -1)),
       w.goods_type, 1000 + w.cat, CONCAT('D', w.cat, LPAD(n.seq, 2, '0')), w.unit, IF(w.weighed = 1, 2, 1),
       w.base_price + (n.seq * 7) % 40, w.weighed
  FROM day_words w JOIN seq_1_to_20 n;
DROP TEMPORARY TABLE day_words;

-- Set meals 300101 ... 300112: a main dish, a staple and a choice of soup or drink.
INSERT INTO tbl_goods_item (sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, cat_id, mnemonic_code,
                            sale_unit, sale_unit_id, sales_price)
SELECT 300100 + n.seq, CONCAT('TC', 300100 + n.seq), 7000 + n.seq, CAST(30100 + n.seq AS CHAR),
       CONCAT(ELT((n.seq - 1) % 4 + 1, '商务午餐', '双人套餐', '家庭套餐', '工作餐'), CHAR(64 + n.seq)),
       IF(n.seq % 3 = 0, '10', '4'), 2001, CONCAT('TC', n.seq), '套', 11, 38 + n.seq * 10
  FROM seq_1_to_12 n;

UPDATE tbl_goods_item g JOIN tbl_goods_category c ON g.cat_id = c.category_id
   SET g.cat_code = c.category_code, g.cat_name = c.category_name, g.supply_cat_name = c.category_name,
       g.std_unit = g.sale_unit, g.std_unit_id = g.sale_unit_id, g.vip_price = g.sales_price,
       g.special_price = g.sales_price, g.wd_price = g.sales_price, g.wm_price = g.sales_price,
       g.wm_vip_price = g.sales_price, g.zt_price = g.sales_price, g.zt_vip_price = g.sales_price,
       g.food_estimate_cost = ROUND(g.sales_price * 0.35, 2), g.income_subject_id = 60 + c.category_id % 10,
       g.income_subject_name = CONCAT(c.category_name, '收入'), g.sales_tax_rate = 0.06,
       g.img_url = CONCAT('/images/goods/', g.goods_code, '.jpg'), g.sort_index = g.sku_id % 100,
       g.depart_key = CONCAT('KITCHEN', c.category_id % 10), g.specs = g.sale_unit;

-- Set meal m: group 1 (fixed) a hot dish, group 2 (fixed) two staples' choice of one, group 3
-- (optional, one of two) a soup or a drink. Groups 3100m1 ... 3100m3.
CREATE TEMPORARY TABLE day_set_item (
  set_sku bigint, combination_id bigint, item_sku bigint, sort_index int,
  convert_ratio decimal(16,2), son_price decimal(16,2));
INSERT INTO day_set_item
SELECT 300100 + m.seq, 310000 + m.seq * 10 + 1, 100200 + m.seq, 1, 1, 0 FROM seq_1_to_12 m
UNION ALL
SELECT 300100 + m.seq, 310000 + m.seq * 10 + 2, 100500 + m.seq, 1, 1 + m.seq % 2, 0 FROM seq_1_to_12 m
UNION ALL
SELECT 300100 + m.seq, 310000 + m.seq * 10 + 3, 100400 + m.seq, 1, 1, 0 FROM seq_1_to_12 m
UNION ALL
SELECT 300100 + m.seq, 310000 + m.seq * 10 + 3, 100600 + m.seq, 2, 1, 0 FROM seq_1_to_12 m;
UPDATE day_set_item si JOIN tbl_goods_item g ON g.sku_id = si.item_sku SET si.son_price = g.sales_price;

INSERT INTO tbl_combination_goods (id, combination_id, combination_name, son_list, sort_index, com_type,
                                   min_choice, max_choice, is_repeat, sku_id, goods_id, is_del)
SELECT grp.combination_id - 310000, grp.combination_id, ELT(grp.place, '主菜', '主食', '汤品饮料任选'),
       (SELECT JSON_ARRAYAGG(JSON_OBJECT(
           'sortIndex', si.sort_index, 'goodsId', s.goods_id, 'groupId', 88001, 'remark', '',
           'source', 1, 'subSaleUnit', g.sale_unit, 'type', 1, 'isActive', 1, 'orgId', 880011,
           'id', si.combination_id * 10 + si.sort_index, 'skuId', s.sku_id, 'subGoodsName', g.goods_name,
           'combinationId', si.combination_id, 'subSkuId', g.sku_id, 'skuType', 1, 'bookId', 0,
           'subGoodsId', g.goods_id, 'brandId', 0, 'subGoodsCode', g.goods_code,
           'referencePrice', g.sales_price, 'plusSalePrice', 0, 'convertRatio', si.convert_ratio,
           'sonPrice', si.son_price) ORDER BY si.sort_index)
          FROM day_set_item si JOIN tbl_goods_item g ON g.sku_id = si.item_sku
         WHERE si.combination_id = grp.combination_id),
       grp.place, IF(grp.place = 3, 2, 1), 1, 1, 1, grp.set_sku, s.goods_id, 0
  FROM (SELECT DISTINCT set_sku, combination_id, combination_id % 10 AS place FROM day_set_item) grp
  JOIN tbl_goods_item s ON s.sku_id = grp.set_sku;
DROP TEMPORARY TABLE day_set_item;

-- Practices: the shared groups (the handhelds' customer requests) and two groups of one dish.
INSERT INTO tbl_goods_practice (id, goods_id, practice_id, practice_name, sons, sort_index, is_del) VALUES
 (61, 0, 601, '辣度',
  '[{"id":6101,"practiceItemId":60101,"practiceItemName":"不辣","addPriceType":0,"addPrice":0,"isActive":1},{"id":6102,"practiceItemId":60102,"practiceItemName":"微辣","addPriceType":0,"addPrice":0,"isActive":1},{"id":6103,"practiceItemId":60103,"practiceItemName":"中辣","addPriceType":0,"addPrice":0,"isActive":1},{"id":6104,"practiceItemId":60104,"practiceItemName":"特辣","addPriceType":0,"addPrice":0,"isActive":1}]',
  1, 0),
 (62, 0, 602, '口味',
  '[{"id":6201,"practiceItemId":60201,"practiceItemName":"少盐","addPriceType":0,"addPrice":0,"isActive":1},{"id":6202,"practiceItemId":60202,"practiceItemName":"少油","addPriceType":0,"addPrice":0,"isActive":1},{"id":6203,"practiceItemId":60203,"practiceItemName":"不要香菜","addPriceType":0,"addPrice":0,"isActive":1},{"id":6204,"practiceItemId":60204,"practiceItemName":"不要葱","addPriceType":0,"addPrice":0,"isActive":1}]',
  2, 0),
 (63, 0, 603, '加料',
  '[{"id":6301,"practiceItemId":60301,"practiceItemName":"加蛋","addPriceType":1,"addPrice":2.00,"isActive":1},{"id":6302,"practiceItemId":60302,"practiceItemName":"加肉","addPriceType":1,"addPrice":8.00,"isActive":1},{"id":6303,"practiceItemId":60303,"practiceItemName":"加大份","addPriceType":1,"addPrice":10.00,"isActive":1}]',
  3, 0),
 (64, 0, 604, '上菜',
  '[{"id":6401,"practiceItemId":60401,"practiceItemName":"先上","addPriceType":0,"addPrice":0,"isActive":1},{"id":6402,"practiceItemId":60402,"practiceItemName":"叫起","addPriceType":0,"addPrice":0,"isActive":1},{"id":6403,"practiceItemId":60403,"practiceItemName":"打包","addPriceType":1,"addPrice":2.00,"isActive":1}]',
  4, 0),
 (65, 5301, 605, '鱼做法',
  '[{"id":6501,"practiceItemId":60501,"practiceItemName":"清蒸","addPriceType":0,"addPrice":0,"isActive":1},{"id":6502,"practiceItemId":60502,"practiceItemName":"红烧","addPriceType":0,"addPrice":0,"isActive":1}]',
  5, 0),
 (66, 5201, 606, '份量',
  '[{"id":6601,"practiceItemId":60601,"practiceItemName":"小份","addPriceType":1,"addPrice":-8.00,"isActive":1},{"id":6602,"practiceItemId":60602,"practiceItemName":"大份","addPriceType":1,"addPrice":12.00,"isActive":1}]',
  6, 0);

-- Floor plan: tables 3001 ... in the hall (half), the second floor, the terrace and the rooms.
INSERT INTO tbl_table_info (table_id, table_code, table_name, table_status, order_key, area_id, area_name,
                            is_room, person, sort_index)
SELECT 3000 + t.seq, CAST(3000 + t.seq AS CHAR),
       IF(a.is_room = 1, CONCAT('雅间', t.seq - a.first + 1), CONCAT(a.area_name, t.seq - a.first + 1, '号')),
       0, '', a.area_id, a.area_name, a.is_room, a.person + 2 * (t.seq % 2), t.seq
  FROM seq_1_to_500 t
  JOIN (SELECT 21 AS area_id, '大厅' AS area_name, 0 AS is_room, 2 AS person, 1 AS first,
               FLOOR(@open_tables * 0.5) AS last
        UNION ALL SELECT 22, '二楼', 0, 4, FLOOR(@open_tables * 0.5) + 1, FLOOR(@open_tables * 0.8)
        UNION ALL SELECT 24, '露台', 0, 4, FLOOR(@open_tables * 0.8) + 1, @open_tables
        UNION ALL SELECT 23, '包房', 1, 8, @open_tables + 1, @tables) a
    ON t.seq BETWEEN a.first AND a.last
 WHERE t.seq <= @tables;

-- The business day as the demo's: lunch until 16:00, dinner after; before 05:00 the night
-- still belongs to the previous day's dinner.
INSERT INTO tbl_shift_daily (business_date, shift_name, shift_start_time, is_current)
SELECT d.business_date, s.shift_name, s.start_time,
       CASE WHEN s.shift_name = d.current_shift THEN 1 ELSE 0 END
  FROM (SELECT IF(CURTIME() < '05:00:00', CURDATE() - INTERVAL 1 DAY, CURDATE()) AS business_date,
               IF(CURTIME() >= '05:00:00' AND CURTIME() < '16:00:00', '午市', '晚市') AS current_shift) d
  JOIN (SELECT '午市' AS shift_name, TIME('05:00:00') AS start_time
        UNION ALL SELECT '晚市', TIME('16:00:00')) s;

-- Bookings of the current shift on the eight rooms; the last one cancelled.
INSERT INTO tbl_book_order (ext_order_no, table_brand, order_user_name, order_user_title, order_user_phone, person,
                            dest_time, order_status, work_date, classes)
SELECT CONCAT('BK', LPAD(b.seq, 4, '0')), CAST(3000 + @open_tables + b.seq AS CHAR),
       ELT(b.seq, '陈', '刘', '周', '吴', '郑', '孙', '赵', '钱'), IF(b.seq % 2 = 0, '女士', '先生'),
       CONCAT('138000000', LPAD(b.seq, 2, '0')), 6 + b.seq % 4, CONCAT(11 + b.seq % 3, ':', IF(b.seq % 2 = 0, '30', '00')),
       IF(b.seq = 8, 2, 1), DATE_FORMAT(d.business_date, '%Y-%m-%d'), d.shift_name
  FROM seq_1_to_8 b
  JOIN (SELECT business_date, shift_name FROM tbl_shift_daily WHERE is_current = 1) d;

INSERT INTO tbl_group_dictionary (dictionary_type, dictionary_code, dictionary_name, dict_type_code, sort_index) VALUES
 (71, '01', '上菜太慢', 'refundReason', 1),
 (71, '02', '菜品质量问题', 'refundReason', 2),
 (71, '03', '客人不要了', 'refundReason', 3),
 (71, '04', '点错菜', 'refundReason', 4),
 (71, '05', '沽清退菜', 'refundReason', 5),
 (72, '001', '老顾客赠送', 'giveReason', 1),
 (72, '002', '经理赠送', 'giveReason', 2),
 (72, '003', '上菜慢致歉', 'giveReason', 3);

-- The waiters: account 20000 + h, code W%03d, login w%03d, name 服务员%03d, password 200000 + h
-- (digits only, so its GBK bytes are its ASCII bytes), short login %03d.
INSERT INTO tbl_user_account (account_id, account_code, login_name, user_name, login_pwd, is_active)
SELECT 20000 + h.seq, CONCAT('W', LPAD(h.seq, 3, '0')), CONCAT('w', LPAD(h.seq, 3, '0')),
       CONCAT('服务员', LPAD(h.seq, 3, '0')), MD5(CAST(200000 + h.seq AS CHAR)), 1
  FROM seq_1_to_240 h WHERE h.seq <= @waiters;
INSERT INTO tbl_short_account (account_id, short_login_name, is_active, is_del)
SELECT 20000 + h.seq, LPAD(h.seq, 3, '0'), 1, 0 FROM seq_1_to_240 h WHERE h.seq <= @waiters;
INSERT INTO possim_staff_password (account_id, login_pwd)
SELECT account_id, login_pwd FROM tbl_user_account;
