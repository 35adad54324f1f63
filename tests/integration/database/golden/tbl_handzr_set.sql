CREATE TABLE `tbl_handzr_set` (
  `id` bigint(20) NOT NULL AUTO_INCREMENT COMMENT '主键ID',
  `hand_type` varchar(20) NOT NULL DEFAULT '' COMMENT '分组标记',
  `hand_code` varchar(20) NOT NULL DEFAULT '' COMMENT '设备编码',
  `hand_port` varchar(20) NOT NULL DEFAULT '' COMMENT '设备端口',
  `hand_no` varchar(50) NOT NULL DEFAULT '' COMMENT '设备出厂号',
  `hand_orvexno` int(11) NOT NULL DEFAULT 0 COMMENT '信道号',
  `account_id` bigint(20) NOT NULL DEFAULT 0 COMMENT '设备目前登录用户id',
  `account_code` varchar(50) NOT NULL DEFAULT '' COMMENT '设备目前登录用户编码',
  `account_loginname` varchar(50) NOT NULL DEFAULT '' COMMENT '设备目前登录子账号登录名',
  `account_name` varchar(50) NOT NULL DEFAULT '' COMMENT '设备目前登录子账号用户姓名',
  `account_token` varchar(200) NOT NULL DEFAULT '' COMMENT '设备目前登录子账号token',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='基站手持机设置标'
