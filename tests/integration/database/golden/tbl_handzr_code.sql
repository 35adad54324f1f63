CREATE TABLE `tbl_handzr_code` (
  `id` bigint(20) NOT NULL AUTO_INCREMENT COMMENT '主键ID',
  `group_type` varchar(20) NOT NULL DEFAULT '' COMMENT '分组标记',
  `group_oldid` bigint(20) NOT NULL DEFAULT 0 COMMENT '原对应id',
  `group_oldcode` varchar(50) NOT NULL DEFAULT '' COMMENT '原对应编码',
  `group_oldname` varchar(255) NOT NULL DEFAULT '' COMMENT '原对应名称',
  `handzr_code` varchar(40) NOT NULL DEFAULT '' COMMENT '映射编码',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='手持机编码映射表'
