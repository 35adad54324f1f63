// The mapping lookups on the demo restaurant: the exact statements they send, their main
// paths and empty results, "the last row counts", and the translation of keyed codes by
// the group switches. Every test runs in a transaction that is rolled back.
#include <gtest/gtest.h>

#include <functional>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/lookups.h"
#include "gateway/mapping/pos_info.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using gateway::Config;
using gateway::Database;

// Adds to the database fixture a helper that inserts mapping rows and a Config that tests change
// in place; gtest builds a new fixture for each test, so every test starts from a
// default-constructed Config with all switches at their defaults.
class LookupsTest : public testing_support::DatabaseTest {
 protected:
  // Builds the insert by splicing the arguments into the text, so no argument may contain a single
  // quote; old_id goes in unquoted and must be numeric text. For example, MapCode("GD", "100201",
  // "SKU100201", "12", "宫保鸡丁") gives a GD row whose handzr_code is 12.
  void MapCode(const std::string& group, const std::string& old_id, const std::string& old_code,
               const std::string& map_code, const std::string& old_name = "") {
    Exec(
        "insert into "
        "tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,handzr_code) values('" +
        group + "'," + old_id + ",'" + old_code + "','" + old_name + "','" + map_code + "')");
  }

  // Tests set the is_use_*_code_set switches here before a call; each case that depends on a
  // switch sets it itself, so case order does not matter.
  Config config_;
};

// With ordinary values each lookup sends exactly the statement the gateway is known by.
TEST_F(LookupsTest, SendsTheDocumentedStatements) {
  // Each case pairs a call with the one statement it must send; std::function lets the
  // table-lookup lambdas capture the local config.
  struct Case {
    const char* name;
    std::function<void(Database&)> call;
    const char* statement;
  };
  // Under the default switches a TB code is used as given, so both table lookups below put 1001
  // and 1003 straight into their statements.
  const Config config;
  // The texts are compared byte for byte, leading spaces and double spaces included, so any change
  // to the spacing of a statement fails its case.
  const Case cases[] = {
      {"GetMapOldCode", [](Database& db) { gateway::GetMapOldCode(db, "GD", "12345"); },
       " select group_oldcode from tbl_handzr_code where group_type='GD' and handzr_code='12345'"},
      {"GetMapOldName", [](Database& db) { gateway::GetMapOldName(db, "BR", "01"); },
       " select group_oldname from tbl_handzr_code where group_type='BR' and handzr_code='01'"},
      {"GetSkuId", [](Database& db) { gateway::GetSkuId(db, "SKU100201"); },
       " select sku_id from tbl_goods_item where sku_code='SKU100201'"},
      {"GetDetailId", [](Database& db) { gateway::GetDetailId(db, "B0001", "SKU100201"); },
       " select detail_id from tbl_order_detail where sku_code='SKU100201' and bill_no='B0001'"},
      {"GetHandAccount", [](Database& db) { gateway::GetHandAccount(db, "001"); },
       " select * from tbl_handzr_set where hand_type='ZR' and hand_code='001'"},
      {"IsTableFree", [&](Database& db) { gateway::IsTableFree(db, config, "1001"); },
       " select table_status,is_active,is_del from tbl_table_info where table_code='1001'"},
      {"GetOpenTable", [&](Database& db) { gateway::GetOpenTable(db, config, "1003"); },
       " select a.table_id,a.table_code,a.table_status,a.order_key,b.bill_no,b.table_name  from "
       "tbl_table_info "
       "a,tbl_order_sale b  where a.order_key=b.order_no and a.table_id=b.table_id and "
       "a.is_active=1 and a.is_del=0  "
       "and a.table_status in (1,3,4,5)  and a.table_code='1003'"},
      {"GetUserAccount", [](Database& db) { gateway::GetUserAccount(db, "01"); },
       " select a.account_id,a.account_code,a.login_name,a.user_name  from tbl_user_account a left "
       "join "
       "tbl_short_account b on a.account_id=b.account_id and b.is_active=1 and b.is_del=0  where "
       "a.is_active=1  and "
       "(b.short_login_name='01' or a.account_code='01' or a.login_name='01' )"},
      {"LoadPosInfo", [](Database& db) { gateway::LoadPosInfo(db); },
       " select local_value from tbl_local_cache where local_key='POS_INFO' and "
       "local_field='POS_INFO' "},
      {"TableExists", [](Database& db) { db.TableExists("tbl_handzr_code"); },
       " select count(*) as cnt from information_schema.columns where table_schema = "
       "'db_localserver'  and "
       "table_name='tbl_handzr_code'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sent;
    // The observer is replaced on each pass, so each case records into its own vector and counts
    // never carry over from the case before.
    db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
    c.call(db_);
    // ASSERT rather than EXPECT, so sent[0] is read only when exactly one statement went out.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.statement);
  }
}

TEST_F(LookupsTest, MapOldCodeAndNameTakeTheLastRow) {
  // Both rows carry mapping code 12 but belong to different groups, so only the group_type filter
  // tells them apart.
  MapCode("GD", "100201", "SKU100201", "12", "宫保鸡丁");
  MapCode("TC", "300101", "TC300101", "12");
  EXPECT_EQ(gateway::GetMapOldCode(db_, "GD", "12"), "SKU100201");
  // The name was inserted as a UTF-8 literal but comes back equal to its GBK form from G().
  EXPECT_EQ(gateway::GetMapOldName(db_, "GD", "12"), G("宫保鸡丁"));
  EXPECT_EQ(gateway::GetMapOldCode(db_, "TC", "12"), "TC300101")
      << "the group tells the rows apart";
  // An unknown code or a group with no row gives an empty string, not an exception.
  EXPECT_EQ(gateway::GetMapOldCode(db_, "GD", "99"), "");
  EXPECT_EQ(gateway::GetMapOldName(db_, "GT", "12"), "");
  // A second row with the same mapping code: the one the database returns last counts.
  MapCode("GD", "100202", "SKU100202", "12", "鱼香肉丝");
  // Code and name both come from the same later row: SKU100202 with 鱼香肉丝.
  EXPECT_EQ(gateway::GetMapOldCode(db_, "GD", "12"), "SKU100202");
  EXPECT_EQ(gateway::GetMapOldName(db_, "GD", "12"), G("鱼香肉丝"));
}

TEST_F(LookupsTest, SkuAndDetailIds) {
  // The sku_id is returned as text: SKU100201 gives "100201".
  EXPECT_EQ(gateway::GetSkuId(db_, "SKU100201"), "100201");
  EXPECT_EQ(gateway::GetSkuId(db_, "SKU999999"), "");
  // The expected id is read from the demo data instead of being written out; the ASSERT stops the
  // test if bill B0003 has no line for this dish.
  std::string expected = Value(
      "select max(detail_id) from tbl_order_detail where bill_no='B0003' and sku_code='SKU100201'");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(gateway::GetDetailId(db_, "B0003", "SKU100201"), expected);
  EXPECT_EQ(gateway::GetDetailId(db_, "B0002", "SKU100201"), "") << "the dish is not on that bill";
  // The same dish twice on one bill: the later line.
  Exec(
      "insert into tbl_order_detail(order_no,bill_no,sku_code,goods_name) "
      "values('ORD202612130003','B0003',"
      "'SKU100201','宫保鸡丁')");
  // The test takes the table's largest detail_id to be the line just inserted, and expects the
  // lookup to prefer it over the earlier line on B0003.
  std::string later = Value("select max(detail_id) from tbl_order_detail");
  EXPECT_EQ(gateway::GetDetailId(db_, "B0003", "SKU100201"), later);
}

TEST_F(LookupsTest, HandAccountOfAHandheldOfTypeZr) {
  Exec(
      "insert into "
      "tbl_handzr_set(hand_type,hand_code,hand_port,account_id,account_code,account_loginname,"
      "account_name,account_token) "
      "values('ZR','001','COM1',10001,'A001','zhangsan','张三','tok-1')");
  // A row of type JZ with its own code; the statement asks for hand_type='ZR' only, so this row
  // can never be returned.
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,account_id,account_code) "
      "values('JZ','002',10002,'A002')");
  gateway::HandAccount account = gateway::GetHandAccount(db_, "001");
  EXPECT_EQ(account.account_id, "10001");
  EXPECT_EQ(account.account_code, "A001");
  EXPECT_EQ(account.account_name, G("张三"));
  EXPECT_EQ(account.account_loginname, "zhangsan");
  EXPECT_EQ(account.account_token, "tok-1");
  // A device file written before the three-digit rule makes the handheld send "1".
  EXPECT_EQ(gateway::GetHandAccount(db_, "1").account_token, "tok-1");
  EXPECT_EQ(gateway::GetHandAccount(db_, "002").account_id, "")
      << "a base station's row is no handheld";
  gateway::HandAccount none = gateway::GetHandAccount(db_, "777");
  // Concatenating the five fields checks in one assertion that every one of them is empty.
  EXPECT_EQ(none.account_id + none.account_code + none.account_name + none.account_loginname +
                none.account_token,
            "");
}

// Table state by keyed code, with the table switch off and on.
TEST_F(LookupsTest, IsTableFreeByKeyedCode) {
  // POS tables 1001, 1003 and 1011 get the mapping codes 0001, 0003 and 0011; 1012 gets none.
  MapCode("TB", "201", "1001", "0001");
  MapCode("TB", "203", "1003", "0003");
  MapCode("TB", "211", "1011", "0011");
  struct Case {
    const char* keyed;
    int use_table_codes;
    bool free;
  };
  // A table counts as free only when its status is free and it is active and not deleted, which is
  // why the statement reads all three columns. With the switch on, the keyed code is translated
  // first: 0001 leads to 1001, which is free, while 1001 and 0404 have no TB row carrying that
  // mapping code.
  const Case cases[] = {
      {"1001", 0, true},  {"1003", 0, false},  // in use
      {"1011", 0, false},                      // free but inactive
      {"1012", 0, false},                      // free but deleted
      {"9999", 0, false}, {"0001", 1, true},   // mapping code of 1001
      {"0003", 1, false}, {"0011", 1, false},  //
      {"1001", 1, false},                      // a POS code is no mapping code
      {"0404", 1, false},                      // a mapping code no TB row carries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyed) + " switch " + std::to_string(c.use_table_codes));
    config_.is_use_tbl_code_set = c.use_table_codes;
    EXPECT_EQ(gateway::IsTableFree(db_, config_, c.keyed), c.free);
  }
}

// The lookup accepts statuses 1, 3, 4 and 5, and joins the sale order on both order_no and
// table_id.
TEST_F(LookupsTest, OpenTableWithItsSaleOrder) {
  gateway::OpenTable table = gateway::GetOpenTable(db_, config_, "1003");
  EXPECT_EQ(table.order_key, "ORD202612130001");
  EXPECT_EQ(table.bill_no, "B0001");
  EXPECT_EQ(table.table_id, "203");
  EXPECT_EQ(table.table_code, "1003");
  EXPECT_EQ(table.table_name, G("大厅3号"));
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "8801").bill_no, "B0004") << "status 5";
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "2002").bill_no, "B0003") << "status 4";
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "1001").order_key, "") << "free";
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "2005").order_key, "") << "status 2 is not in use";
  // In use, but the sale order is missing or belongs to another table.
  Exec("update tbl_table_info set table_status=1, order_key='ORD-NONE' where table_code='1004'");
  Exec(
      "update tbl_table_info set table_status=1, order_key='ORD202612130002' where "
      "table_code='1005'");
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "1004").order_key, "");
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "1005").order_key, "");
  // An open table taken off the floor plan.
  Exec("update tbl_table_info set is_active=0 where table_code='1006'");
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "1006").order_key, "");

  // With the switch on, V1 is translated through its TB row to 8801; the POS code 8801 itself has
  // no such row, so it finds nothing.
  config_.is_use_tbl_code_set = 1;
  MapCode("TB", "231", "8801", "V1");
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "V1").table_code, "8801");
  EXPECT_EQ(gateway::GetOpenTable(db_, config_, "8801").table_code, "")
      << "POS code with the switch on";
}

TEST_F(LookupsTest, UserAccountByShortLoginCodeOrLoginName) {
  struct Case {
    const char* login;
    const char* account_id;
    const char* user_name;  // UTF-8
  };
  // A match by short login needs the short account row to be active and not deleted, and every
  // match needs an active account. So 03 fails because its account is inactive, and 05 fails
  // because the deleted short row drops out of the left join. Account 10005 is still found by its
  // login name, qianliu.
  const Case cases[] = {
      {"01", "10001", "张三"},         // short login
      {"A002", "10002", "李四"},       // account code
      {"manager", "10004", "赵经理"},  // login name
      {"03", "", ""},                  // short login of an inactive account
      {"05", "", ""},                  // deleted short login
      {"qianliu", "10005", "钱六"},    // its account still logs in by name
      {"nobody", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    gateway::UserAccount account = gateway::GetUserAccount(db_, c.login);
    EXPECT_EQ(account.account_id, c.account_id);
    // user_name comes back as GBK, so it is converted to UTF-8 to compare with the literals.
    EXPECT_EQ(exchange::ToUtf8(account.user_name), c.user_name);
  }
  // This counting observer shows that empty and all-space logins return an empty account before
  // any statement is sent.
  int sent = 0;
  db_.SetStatementObserver([&](const std::string&) { ++sent; });
  for (const char* blank : {"", " ", "    "})
    EXPECT_EQ(gateway::GetUserAccount(db_, blank).account_id, "");
  EXPECT_EQ(sent, 0) << "a blank login sends no statement";
}

TEST_F(LookupsTest, KeyedCodesFollowTheGroupSwitch) {
  MapCode("GD", "100201", "SKU100201", "00001");
  MapCode("BR", "71", "01", "1");
  // With the goods switch off, a GD code passes through unchanged.
  EXPECT_EQ(gateway::TranslateKeyedCode(db_, config_, "GD", "SKU100201"), "SKU100201");
  config_.is_use_goods_code_set = 1;
  EXPECT_EQ(gateway::TranslateKeyedCode(db_, config_, "GD", "00001"), "SKU100201");
  // With the switch at 1, a POS code that is no row's mapping code gives an empty string rather
  // than itself.
  EXPECT_EQ(gateway::TranslateKeyedCode(db_, config_, "GD", "SKU100201"), "");
  config_.is_use_goods_code_set = 2;  // only 1 switches mapping codes on
  EXPECT_EQ(gateway::TranslateKeyedCode(db_, config_, "GD", "00001"), "00001");
  config_.is_use_back_code_set = 1;
  // With the return switch on, the keyed 1 maps back through its BR row to 01.
  EXPECT_EQ(gateway::TranslateKeyedCode(db_, config_, "BR", "1"), "01");
  EXPECT_EQ(gateway::TranslateKeyedCode(db_, config_, "RE", "001"), "001")
      << "requests keep their code";
}

// Once the connection is closed, the mapping and open-table lookups throw DatabaseError. For
// IsTableFree the test checks only the broader std::runtime_error.
TEST_F(LookupsTest, AFailedStatementRaises) {
  db_.Close();
  EXPECT_THROW(gateway::GetMapOldCode(db_, "GD", "1"), gateway::DatabaseError);
  EXPECT_THROW(gateway::GetOpenTable(db_, config_, "1003"), gateway::DatabaseError);
  EXPECT_THROW(gateway::IsTableFree(db_, config_, "1001"), std::runtime_error);
}

TEST(GroupTypesTest, SwitchesAndCodeLengths) {
  // By default only RE uses mapping codes; the other six groups and an unknown type like XX do
  // not.
  Config config;
  for (const char* type : {"GD", "TC", "GT", "TB", "BR", "GR"})
    EXPECT_FALSE(gateway::UsesMappingCode(config, type));
  EXPECT_TRUE(gateway::UsesMappingCode(config, "RE"));
  EXPECT_FALSE(gateway::UsesMappingCode(config, "XX"));
  // Turning on the TC and gift switches affects only TC and GR; GD keeps its own switch.
  config.is_use_tc_code_set = 1;
  config.is_use_gift_code_set = 1;
  EXPECT_TRUE(gateway::UsesMappingCode(config, "TC"));
  EXPECT_TRUE(gateway::UsesMappingCode(config, "GR"));
  EXPECT_FALSE(gateway::UsesMappingCode(config, "GD"));

  // The expected length of a code in each group for the device version ZR-09-6.03A; for ZR-10
  // every group gives 0.
  const std::pair<const char*, int> lengths[] = {{"GD", 5}, {"TC", 2}, {"GT", 2}, {"TB", 4},
                                                 {"BR", 2}, {"GR", 3}, {"RE", 3}};
  for (auto [type, length] : lengths) {
    EXPECT_EQ(gateway::HandheldCodeLength("ZR-09-6.03A", type), length) << type;
    EXPECT_EQ(gateway::HandheldCodeLength("ZR-10", type), 0) << type;
  }
}

}  // namespace
