-- The POS tables of db_localserver that the gateway reads and writes, and the POS server
-- substitute works on. The gateway's own four tables are not here: the gateway creates
-- them itself at start-up.

CREATE TABLE tbl_goods_category (
  category_id bigint NOT NULL,
  category_code varchar(50) NOT NULL DEFAULT '',
  category_name varchar(128) NOT NULL DEFAULT '',
  category_type int NOT NULL DEFAULT 1 COMMENT '1 dishes, 2 set meals',
  category_level int NOT NULL DEFAULT 3,
  parent_id bigint NOT NULL DEFAULT 0,
  sort_index int NOT NULL DEFAULT 0,
  is_del int NOT NULL DEFAULT 0,
  is_active int NOT NULL DEFAULT 1,
  PRIMARY KEY (category_id),
  KEY idx_category_code (category_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per SKU. goods_type: '1', '2', '3', '9' dishes; '4', '10' set meals.
CREATE TABLE tbl_goods_item (
  sku_id bigint NOT NULL,
  sku_code varchar(50) NOT NULL DEFAULT '',
  goods_id bigint NOT NULL DEFAULT 0,
  goods_code varchar(50) NOT NULL DEFAULT '',
  goods_name varchar(255) NOT NULL DEFAULT '',
  goods_alias varchar(255) NOT NULL DEFAULT '',
  goods_type varchar(10) NOT NULL DEFAULT '2',
  spu_type int NOT NULL DEFAULT 1,
  cat_id bigint NOT NULL DEFAULT 0,
  cat_code varchar(50) NOT NULL DEFAULT '',
  cat_name varchar(128) NOT NULL DEFAULT '',
  supply_cat_name varchar(128) NOT NULL DEFAULT '',
  mnemonic_code varchar(50) NOT NULL DEFAULT '',
  sale_unit varchar(20) NOT NULL DEFAULT '',
  sale_unit_id bigint NOT NULL DEFAULT 0,
  std_unit varchar(20) NOT NULL DEFAULT '',
  std_unit_id bigint NOT NULL DEFAULT 0,
  convert_rate decimal(16,4) NOT NULL DEFAULT 1,
  sales_price decimal(16,2) NOT NULL DEFAULT 0,
  vip_price decimal(16,2) NOT NULL DEFAULT 0,
  special_price decimal(16,2) NOT NULL DEFAULT 0,
  special_price2 decimal(16,2) NOT NULL DEFAULT 0,
  special_price3 decimal(16,2) NOT NULL DEFAULT 0,
  special_price4 decimal(16,2) NOT NULL DEFAULT 0,
  special_price5 decimal(16,2) NOT NULL DEFAULT 0,
  special_price6 decimal(16,2) NOT NULL DEFAULT 0,
  wd_price decimal(16,2) NOT NULL DEFAULT 0,
  wm_price decimal(16,2) NOT NULL DEFAULT 0,
  wm_vip_price decimal(16,2) NOT NULL DEFAULT 0,
  zt_price decimal(16,2) NOT NULL DEFAULT 0,
  zt_vip_price decimal(16,2) NOT NULL DEFAULT 0,
  food_estimate_cost decimal(16,2) NOT NULL DEFAULT 0,
  food_weight decimal(16,3) NOT NULL DEFAULT 0,
  sales_tax_rate decimal(8,4) NOT NULL DEFAULT 0,
  income_subject_id bigint NOT NULL DEFAULT 0,
  income_subject_name varchar(64) NOT NULL DEFAULT '',
  is_weight int NOT NULL DEFAULT 0,
  is_discount int NOT NULL DEFAULT 1,
  eat_number int NOT NULL DEFAULT 0,
  img_url varchar(255) NOT NULL DEFAULT '',
  specs varchar(100) NOT NULL DEFAULT '',
  prompt varchar(255) NOT NULL DEFAULT '',
  remark varchar(255) NOT NULL DEFAULT '',
  scene varchar(50) NOT NULL DEFAULT '1,2,3',
  depart_key varchar(50) NOT NULL DEFAULT '',
  sort_index int NOT NULL DEFAULT 0,
  book_id bigint NOT NULL DEFAULT 0,
  brand_id bigint NOT NULL DEFAULT 0,
  group_id bigint NOT NULL DEFAULT 88001,
  org_id bigint NOT NULL DEFAULT 880011,
  create_by varchar(50) NOT NULL DEFAULT 'admin',
  create_time datetime NOT NULL DEFAULT '2026-01-01 09:00:00',
  update_by varchar(50) NOT NULL DEFAULT 'admin',
  update_time datetime NOT NULL DEFAULT '2026-01-01 09:00:00',
  is_del int NOT NULL DEFAULT 0,
  is_active int NOT NULL DEFAULT 1,
  PRIMARY KEY (sku_id),
  KEY idx_sku_code (sku_code),
  KEY idx_goods_type (goods_type)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Groups of a set meal; son_list is the JSON array of the group's items.
CREATE TABLE tbl_combination_goods (
  id bigint NOT NULL,
  combination_id bigint NOT NULL DEFAULT 0,
  combination_name varchar(128) NOT NULL DEFAULT '',
  son_list longtext,
  sort_index int NOT NULL DEFAULT 0,
  com_type int NOT NULL DEFAULT 1 COMMENT '1 fixed, 2 optional',
  min_choice int NOT NULL DEFAULT 0,
  max_choice int NOT NULL DEFAULT 0,
  is_repeat int NOT NULL DEFAULT 1,
  sku_id bigint NOT NULL DEFAULT 0,
  goods_id bigint NOT NULL DEFAULT 0,
  book_id bigint NOT NULL DEFAULT 0,
  brand_id bigint NOT NULL DEFAULT 0,
  group_id bigint NOT NULL DEFAULT 88001,
  org_id bigint NOT NULL DEFAULT 880011,
  remark varchar(255) NOT NULL DEFAULT '',
  source int NOT NULL DEFAULT 1,
  create_by varchar(50) NOT NULL DEFAULT 'admin',
  create_time datetime NOT NULL DEFAULT '2026-01-01 09:00:00',
  update_by varchar(50) NOT NULL DEFAULT 'admin',
  update_time datetime NOT NULL DEFAULT '2026-01-01 09:00:00',
  is_del int NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_combination_sku (sku_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Practice groups; goods_id 0 holds the practices every dish may take. sons is the JSON
-- array of the group's practices.
CREATE TABLE tbl_goods_practice (
  id bigint NOT NULL,
  goods_id bigint NOT NULL DEFAULT 0,
  practice_id bigint NOT NULL DEFAULT 0,
  practice_name varchar(255) NOT NULL DEFAULT '',
  sons longtext,
  sort_index int NOT NULL DEFAULT 0,
  is_del int NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- table_status: 0 free; 1, 3, 4, 5 in use with the open order order_key.
CREATE TABLE tbl_table_info (
  table_id bigint NOT NULL,
  table_code varchar(50) NOT NULL DEFAULT '',
  table_name varchar(128) NOT NULL DEFAULT '',
  table_status int NOT NULL DEFAULT 0,
  order_key varchar(64) NOT NULL DEFAULT '',
  area_id bigint NOT NULL DEFAULT 0,
  area_name varchar(128) NOT NULL DEFAULT '',
  is_room int NOT NULL DEFAULT 0,
  person int NOT NULL DEFAULT 4,
  sort_index int NOT NULL DEFAULT 0,
  is_del int NOT NULL DEFAULT 0,
  is_active int NOT NULL DEFAULT 1,
  PRIMARY KEY (table_id),
  UNIQUE KEY idx_table_code (table_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per open order.
CREATE TABLE tbl_order_sale (
  order_no varchar(64) NOT NULL,
  table_id bigint NOT NULL DEFAULT 0,
  bill_no varchar(64) NOT NULL DEFAULT '',
  table_name varchar(128) NOT NULL DEFAULT '',
  person int NOT NULL DEFAULT 0,
  waiter_name varchar(50) NOT NULL DEFAULT '',
  open_time datetime NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (order_no),
  KEY idx_sale_table (table_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tbl_order_master (
  order_no varchar(64) NOT NULL,
  bill_no varchar(64) NOT NULL DEFAULT '',
  table_id bigint NOT NULL DEFAULT 0,
  order_total_amount decimal(16,2) NOT NULL DEFAULT 0,
  order_remark varchar(500) NOT NULL DEFAULT '',
  order_status int NOT NULL DEFAULT 1 COMMENT '1 open, 2 paid',
  create_time datetime NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (order_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Order lines. is_refund_goods 1: returned; ld_status 1: not yet served; goods_type 5: an
-- item of a set meal.
CREATE TABLE tbl_order_detail (
  detail_id bigint NOT NULL AUTO_INCREMENT,
  order_no varchar(64) NOT NULL DEFAULT '',
  bill_no varchar(64) NOT NULL DEFAULT '',
  data_id varchar(64) NOT NULL DEFAULT '',
  relation_data_id varchar(64) NOT NULL DEFAULT '',
  sku_id bigint NOT NULL DEFAULT 0,
  sku_code varchar(50) NOT NULL DEFAULT '',
  goods_code varchar(50) NOT NULL DEFAULT '',
  goods_name varchar(255) NOT NULL DEFAULT '',
  sale_unit varchar(20) NOT NULL DEFAULT '',
  goods_qty decimal(16,3) NOT NULL DEFAULT 1,
  sales_price decimal(16,2) NOT NULL DEFAULT 0,
  goods_type int NOT NULL DEFAULT 2,
  category_id bigint NOT NULL DEFAULT 0,
  practice_text varchar(255) NOT NULL DEFAULT '',
  is_refund_goods int NOT NULL DEFAULT 0,
  refund_reason varchar(128) NOT NULL DEFAULT '',
  ld_status int NOT NULL DEFAULT 1,
  make_status int NOT NULL DEFAULT 0,
  urge_count int NOT NULL DEFAULT 0,
  create_time datetime NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (detail_id),
  KEY idx_detail_order (order_no),
  KEY idx_detail_bill (bill_no, sku_code)
) ENGINE=InnoDB AUTO_INCREMENT=900001 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The business day and shifts; the row with is_current 1 is the shift the POS works in.
CREATE TABLE tbl_shift_daily (
  id bigint NOT NULL AUTO_INCREMENT,
  business_date date NOT NULL,
  shift_name varchar(20) NOT NULL DEFAULT '',
  shift_start_time time NOT NULL DEFAULT '00:00:00',
  is_current int NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- order_status 1: an open booking; work_date and classes: business date and shift.
CREATE TABLE tbl_book_order (
  id bigint NOT NULL AUTO_INCREMENT,
  ext_order_no varchar(64) NOT NULL DEFAULT '',
  table_brand varchar(50) NOT NULL DEFAULT '',
  order_user_name varchar(50) NOT NULL DEFAULT '',
  order_user_title varchar(20) NOT NULL DEFAULT '',
  order_user_phone varchar(20) NOT NULL DEFAULT '',
  person int NOT NULL DEFAULT 0,
  dest_time varchar(20) NOT NULL DEFAULT '',
  order_status int NOT NULL DEFAULT 1,
  work_date varchar(10) NOT NULL DEFAULT '',
  classes varchar(20) NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY idx_book_day (work_date, classes)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tbl_sold_out_stock (
  id bigint NOT NULL AUTO_INCREMENT,
  sku_id bigint NOT NULL DEFAULT 0,
  goods_code varchar(50) NOT NULL DEFAULT '',
  goods_name varchar(255) NOT NULL DEFAULT '',
  daily_sale_num decimal(16,2) NOT NULL DEFAULT 0,
  usable_num decimal(16,2) NOT NULL DEFAULT 0,
  occupy_num decimal(16,2) NOT NULL DEFAULT 0,
  sale_unit varchar(20) NOT NULL DEFAULT '',
  is_del int NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Reasons: dict_type_code 'refundReason' (returns) and 'giveReason' (gifts).
CREATE TABLE tbl_group_dictionary (
  id bigint NOT NULL AUTO_INCREMENT,
  dictionary_type bigint NOT NULL DEFAULT 0,
  dictionary_code varchar(50) NOT NULL DEFAULT '',
  dictionary_name varchar(128) NOT NULL DEFAULT '',
  dict_type_code varchar(50) NOT NULL DEFAULT '',
  sort_index int NOT NULL DEFAULT 0,
  is_del int NOT NULL DEFAULT 0,
  is_active int NOT NULL DEFAULT 1,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Staff. login_pwd is the MD5 digest (lower-case hex) of the password's GBK bytes.
CREATE TABLE tbl_user_account (
  account_id bigint NOT NULL,
  account_code varchar(50) NOT NULL DEFAULT '',
  login_name varchar(50) NOT NULL DEFAULT '',
  user_name varchar(50) NOT NULL DEFAULT '',
  login_pwd varchar(64) NOT NULL DEFAULT '',
  is_active int NOT NULL DEFAULT 1,
  PRIMARY KEY (account_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Short logins for staff.
CREATE TABLE tbl_short_account (
  id bigint NOT NULL AUTO_INCREMENT,
  account_id bigint NOT NULL DEFAULT 0,
  short_login_name varchar(50) NOT NULL DEFAULT '',
  is_active int NOT NULL DEFAULT 1,
  is_del int NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_short_account (account_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Cached POS values: POS_INFO (JSON with "orgInfo"), accessToken (token in local_field).
CREATE TABLE tbl_local_cache (
  id bigint NOT NULL AUTO_INCREMENT,
  local_key varchar(64) NOT NULL DEFAULT '',
  local_field varchar(255) NOT NULL DEFAULT '',
  local_value text,
  PRIMARY KEY (id),
  KEY idx_local_key (local_key)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
