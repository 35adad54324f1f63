/*
 * Defines the gateway's four tables and creates the missing ones. Tables() is the single list of
 * columns, and BuildCreate renders one table as a CREATE TABLE statement. CreateTableStatement and
 * GatewayTableNames expose the list by name, and EnsureSchema asks the database about each table
 * and runs the statement only for absent ones.
 */
#include "gateway/core/schema.h"

#include <string_view>

#include "exchange/gbk.h"
#include "gateway/core/database.h"

namespace gateway {
namespace {

// One column of a CREATE TABLE; name and type enter the statement as they stand.
struct Column {
  const char* name;
  const char* type;
  const char* default_value;  // null: the auto-increment key
  const char* comment;        // UTF-8
};

struct Table {
  const char* name;
  const char* comment;  // UTF-8
  std::vector<Column> columns;
};

// Built once on first call. Every table's first column is "id" with a null default, which
// BuildCreate's PRIMARY KEY (`id`) relies on.
const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"tbl_goods_practice_handzr",
       "口味做法手持机映射表",
       {{"id", "bigint", nullptr, "主键ID"},
        {"practice_oldid", "bigint", "0", "做法表对应ID"},
        {"practice_id1", "bigint", "0", "做法表短id"},
        {"goods_id", "bigint", "0", "商品ID"},
        {"practice_id", "bigint", "0", "做法分组ID"},
        {"practice_name", "varchar(255)", "''", "分组名称"},
        {"practice_item_id", "bigint", "0", "做法ID"},
        {"practice_item_name", "varchar(255)", "''", "做法名称"},
        {"add_price_type", "int", "0", "加价类型"},
        {"add_price", "decimal(16,2)", "0", "加价金额"},
        {"is_active", "int", "1", "是否启用:0-禁用 1-启用"},
        {"handzr_code", "varchar(40)", "''", "口味做法映射编码"}}},
      {"tbl_handzr_code",
       "手持机编码映射表",
       {{"id", "bigint", nullptr, "主键ID"},
        {"group_type", "varchar(20)", "''", "分组标记"},
        {"group_oldid", "bigint", "0", "原对应id"},
        {"group_oldcode", "varchar(50)", "''", "原对应编码"},
        {"group_oldname", "varchar(255)", "''", "原对应名称"},
        {"handzr_code", "varchar(40)", "''", "映射编码"}}},
      {"tbl_handzr_set",
       "基站手持机设置标",
       {{"id", "bigint", nullptr, "主键ID"},
        {"hand_type", "varchar(20)", "''", "分组标记"},
        {"hand_code", "varchar(20)", "''", "设备编码"},
        {"hand_port", "varchar(20)", "''", "设备端口"},
        {"hand_no", "varchar(50)", "''", "设备出厂号"},
        {"hand_orvexno", "int", "0", "信道号"},
        {"account_id", "bigint", "0", "设备目前登录用户id"},
        {"account_code", "varchar(50)", "''", "设备目前登录用户编码"},
        {"account_loginname", "varchar(50)", "''", "设备目前登录子账号登录名"},
        {"account_name", "varchar(50)", "''", "设备目前登录子账号用户姓名"},
        {"account_token", "varchar(200)", "''", "设备目前登录子账号token"}}},
      {"tbl_goods_son_handzr",
       "套餐明细表",
       {{"id", "bigint", nullptr, "id"},
        {"sku_id", "bigint", "0", "套餐skuid"},
        {"sku_code", "varchar(40)", "''", "套餐编码"},
        {"goods_id", "bigint", "0", "套餐商品id"},
        {"goods_code", "varchar(40)", "''", "套餐编码"},
        {"goods_name", "varchar(255)", "''", "套餐名称"},
        {"goods_sale_unit", "varchar(20)", "''", "套餐单位"},
        {"goods_sale_unit_id", "bigint", "0", "套餐单位id"},
        {"goods_sale_price", "decimal(16,2)", "0", "套餐单价"},
        {"combination_id", "bigint", "0", "套餐分组id"},
        {"combination_name", "varchar(128)", "''", "套餐分组名称"},
        {"combination_sort_index", "int", "0", "套餐分组排序"},
        {"com_type", "int", "0", "套餐分组类型"},
        {"min_choice", "int", "0", "套餐分组最小选择数量"},
        {"max_choice", "int", "0", "套餐分组最大选择数量"},
        {"is_repeat", "int", "1", "是否可以重复"},
        {"sub_id", "bigint", "0", "套餐明细id"},
        {"sub_sku_id", "bigint", "0", "套餐明细skuID"},
        {"sub_goods_id", "bigint", "0", "套餐明细商品id"},
        {"sub_goods_code", "varchar(40)", "''", "套餐明细编码"},
        {"sub_goods_name", "varchar(255)", "''", "套餐明细名称"},
        {"sub_goods_sale_unit", "varchar(20)", "''", "套餐明细单位"},
        {"reference_price", "decimal(16,2)", "0", "金额"},
        {"son_price", "decimal(16,2)", "0", "套餐明细销售单价"},
        {"plus_sale_price", "decimal(16,2)", "0", "加价金额"},
        {"sku_type", "int", "0", "类型"},
        {"convert_ratio", "decimal(16,2)", "0", "数量"},
        {"sub_sort_index", "int", "0", ""},
        {"handzr_code", "varchar(40)", "''", "映射编码"}}},
  };
  return tables;
}

// " CREATE TABLE `name` (" columns, primary key ") ENGINE=... COMMENT='...'", the columns
// as name, type, NOT NULL, DEFAULT, COMMENT.
std::string BuildCreate(const Table& table) {
  std::string text = std::string(" CREATE TABLE `") + table.name + "` (";
  for (const Column& column : table.columns) {
    // Every column is NOT NULL.
    text += std::string("`") + column.name + "` " + column.type + " NOT NULL ";
    // A null default marks the key column, which gets AUTO_INCREMENT instead of DEFAULT.
    if (column.default_value)
      text += std::string("DEFAULT ") + column.default_value + " ";
    else
      text += "AUTO_INCREMENT ";
    // Each column ends with a comma; the PRIMARY KEY clause that follows keeps the list well
    // formed.
    text += std::string("COMMENT '") + column.comment + "',";
  }
  text +=
      " PRIMARY KEY (`id`)) ENGINE=InnoDB AUTO_INCREMENT=3 DEFAULT CHARSET=utf8mb4 "
      "COLLATE=utf8mb4_general_ci COMMENT='";
  // The table comment goes inside the quotes that end the statement.
  text += table.comment;
  text += "'";
  // The whole statement, built from UTF-8 literals, passes through exchange::G before it is
  // returned.
  return exchange::G(text);
}

}  // namespace

const std::vector<std::string>& GatewayTableNames() {
  // Copied once in table order into a static vector, so the returned reference stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> result;
    for (const Table& table : Tables()) result.emplace_back(table.name);
    return result;
  }();
  return names;
}

std::string CreateTableStatement(const std::string& table_name) {
  // Exact-name linear search; an unknown name gives "".
  for (const Table& table : Tables())
    if (table_name == table.name) return BuildCreate(table);
  return {};
}

void EnsureSchema(Database& db) {
  for (const Table& table : Tables()) {
    // An existing table is left as it is; its columns are not compared with the list.
    if (db.TableExists(table.name)) continue;
    // Missing tables are created one by one in list order.
    db.ExecSql(BuildCreate(table));
  }
}

}  // namespace gateway
