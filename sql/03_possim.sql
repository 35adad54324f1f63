-- possim's own tables beside the POS tables: staff passwords, access tokens, registered
-- devices, printed tickets and the order entries as received. Loading this file twice
-- changes nothing.

-- Staff passwords that login checks: the MD5 digest (lower-case hex) of the password's GBK
-- bytes. Demo passwords: 123456 for every account except 钱六 (A005), whose password 密码88
-- shows that the digest is taken over GBK, not UTF-8.
CREATE TABLE IF NOT EXISTS possim_staff_password (
  account_id bigint NOT NULL,
  login_pwd char(32) NOT NULL,
  PRIMARY KEY (account_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

INSERT IGNORE INTO possim_staff_password (account_id, login_pwd) VALUES
 (10001, MD5('123456')),
 (10002, MD5('123456')),
 (10003, MD5('123456')),
 (10004, MD5('123456')),
 (10005, MD5(CONVERT('密码88' USING gbk)));

-- Access tokens issued by login; a call whose token is missing here or past expires_at is
-- refused. Tests expire a token by moving expires_at into the past.
CREATE TABLE IF NOT EXISTS possim_token (
  token varchar(64) NOT NULL,
  account_id bigint NOT NULL,
  issued_at datetime NOT NULL,
  expires_at datetime NOT NULL,
  PRIMARY KEY (token)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS possim_device (
  identify_code varchar(128) NOT NULL,
  device_name varchar(128) NOT NULL DEFAULT '',
  device_type varchar(20) NOT NULL DEFAULT '',
  ip_address varchar(64) NOT NULL DEFAULT '',
  client_type varchar(20) NOT NULL DEFAULT '',
  version varchar(50) NOT NULL DEFAULT '',
  registered_at datetime NOT NULL,
  PRIMARY KEY (identify_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per ticket billTicket was asked to print. ticket_type 8001 pre-bill (预结单),
-- 8003 bill (消费单), 8004 table-keeping ticket (留台单); total and lines at print time.
CREATE TABLE IF NOT EXISTS possim_ticket (
  id bigint NOT NULL AUTO_INCREMENT,
  order_no varchar(64) NOT NULL DEFAULT '',
  bill_no varchar(64) NOT NULL DEFAULT '',
  table_code varchar(255) NOT NULL DEFAULT '',
  table_name varchar(128) NOT NULL DEFAULT '',
  ticket_type int NOT NULL DEFAULT 0,
  ticket_name varchar(20) NOT NULL DEFAULT '',
  reprint int NOT NULL DEFAULT 0,
  action_by varchar(50) NOT NULL DEFAULT '',
  total_amount decimal(16,2) NOT NULL DEFAULT 0,
  line_count int NOT NULL DEFAULT 0,
  printed_at datetime NOT NULL,
  PRIMARY KEY (id),
  KEY idx_ticket_order (order_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Each detail entry of an order creation exactly as received (JSON), under the detail_id
-- of the tbl_order_detail line it became.
CREATE TABLE IF NOT EXISTS possim_order_entry (
  detail_id bigint NOT NULL,
  order_no varchar(64) NOT NULL DEFAULT '',
  action_by varchar(50) NOT NULL DEFAULT '',
  entry_json longtext NOT NULL,
  received_at datetime NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (detail_id),
  KEY idx_entry_order (order_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
