// The ordering test fixture: gateway side, possim, demo codes and the tables put back.
#include "integration/ordering/ordering_fixture.h"

#include <cstdlib>

#include "exchange/gbk.h"
#include "gateway/commands/command_processor.h"
#include "gateway/core/schema.h"
#include "gateway/posapi/pos_transport.h"

namespace ordering_test {
namespace {

using exchange::G;

// Tables the tests change besides possim's own; copied before a test, put back after it.
constexpr const char* kGatewayTables[] = {"tbl_handzr_code", "tbl_goods_practice_handzr",
                                          "tbl_handzr_set", "tbl_combination_goods",
                                          "tbl_goods_practice"};

unsigned DbPort() {
  const char* port = std::getenv("KELMAR_DB_PORT");
  return port != nullptr && *port ? static_cast<unsigned>(std::atoi(port)) : 3308;
}

// Converts to GBK first and then pads with spaces or cuts to exactly `width` bytes, so the width
// counts GBK bytes: Pad("张三", 5) gives the four bytes of the two characters plus one space.
std::string Pad(const std::string& utf8, size_t width) {
  std::string gbk = G(utf8);
  if (gbk.size() < width) gbk.append(width - gbk.size(), ' ');
  return gbk.substr(0, width);
}

}  // namespace

// Each record is 53 bytes: the eight padded fields and the fixed waiter code, joined by single
// spaces. The waiter is always A001, the account code that SetUp gives handheld 001.
std::string Record(const std::string& table, const std::string& dish, const std::string& quantity,
                   const std::string& requests, const std::string& set_meal,
                   const std::string& make, const std::string& time, const std::string& guests) {
  return Pad(table, 7) + " " + Pad(dish, 5) + " " + Pad(quantity, 4) + " " + Pad(requests, 12) +
         " " + Pad(set_meal, 2) + " " + Pad(make, 1) + " " + Pad(time, 8) + " A001 " +
         Pad(guests, 2);
}

// Each stored line is GBK, so it is converted to UTF-8 before the substring search; matches come
// back in UTF-8, in the order they were logged.
std::vector<std::string> CapturePane::Matching(const std::string& utf8_text) const {
  std::vector<std::string> found;
  for (const auto& line : lines_) {
    std::string utf8 = exchange::ToUtf8(line);
    if (utf8.find(utf8_text) != std::string::npos) found.push_back(utf8);
  }
  return found;
}

// The steps run in this order: connect, ensure the schema, then snapshot possim's tables and copy
// the gateway tables before any row is changed. Only after that is the demo data replaced and the
// possim server, logger and POS context built.
void OrderingTest::SetUp() {
  gateway::DbSettings settings;
  settings.password = "fjordex";
  settings.port = DbPort();
  pos_db_ = std::make_unique<possim_test::TestDb>();  // starts the private server when needed
  ASSERT_TRUE(db_.Connect(settings)) << exchange::ToUtf8(db_.last_error());
  gateway::EnsureSchema(db_);
  // Possim's own tables are kept by the snapshot and put back by Restore in TearDown.
  pos_db_->Snapshot();
  // The copies are temporary tables made through pos_db_, so they live only in that connection's
  // session. TearDown reads them back through the same PosExec.
  for (const char* table : kGatewayTables) {
    PosExec(std::string("CREATE TEMPORARY TABLE snap_") + table + " LIKE " + table);
    PosExec(std::string("INSERT INTO snap_") + table + " SELECT * FROM " + table);
  }

  // Mapping codes as the demo keys them: dishes by goods code, set meals 01, 02 and 05
  // (工作午餐, the set meal of three items), 09 a set meal without items; no code for
  // 夏日冷饮套餐. Customer requests 001 不辣 and 002 少油; 003 is disabled.
  PosExec("DELETE FROM tbl_handzr_code");
  // Every goods row of type 1, 2, 3 or 9 is mapped by its own goods code under group type GD.
  PosExec(
      "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, "
      "handzr_code) "
      "SELECT 'GD', sku_id, sku_code, goods_name, goods_code FROM tbl_goods_item "
      "WHERE goods_type IN ('1','2','3','9') ORDER BY sku_id");
  // This adds a set meal of type 4 with no items and a dish whose name holds double quotes.
  // tbl_goods_item is not among kGatewayTables, so TearDown deletes these two rows by sku_id.
  PosExec(
      "INSERT INTO tbl_goods_item (sku_id, sku_code, goods_id, goods_code, goods_name, goods_type, "
      "cat_id, "
      "sale_unit, sales_price) VALUES (399001, 'TC399001', 7901, '39901', '空套餐', '4', 2001, "
      "'套', 20.00), "
      "(399101, 'SKU399101', 7911, '39911', '\"老王\"卤味', '2', 1007, '份', 9.50)");
  // Set meals get codes 01, 02, 05 and 09. Sku 999999 gets code 88888, although no goods row for
  // it is inserted here, and sku 100801 gets an empty code.
  PosExec(
      "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, "
      "handzr_code) VALUES "
      "('TC', 300101, 'TC300101', '双人商务套餐', '01'), ('TC', 300102, 'TC300102', "
      "'四人家庭欢聚套餐', '02'), "
      "('TC', 300103, 'TC300103', '工作午餐', '05'), ('TC', 399001, 'TC399001', '空套餐', '09'), "
      "('GD', 399101, 'SKU399101', '\"老王\"卤味', '39911'), ('GD', 999999, 'SKU999999', '无此菜', "
      "'88888'), ('GD', 100801, 'SKU100801', '清炒时蔬', '')");
  PosExec("DELETE FROM tbl_goods_practice_handzr");
  // Code 003 is inactive (is_active 0), and 004 carries an add price of 2.00 with add_price_type
  // 1.
  PosExec(
      "INSERT INTO tbl_goods_practice_handzr (practice_oldid, practice_id1, goods_id, practice_id, "
      "practice_name, "
      "practice_item_id, practice_item_name, add_price_type, add_price, is_active, handzr_code) "
      "VALUES "
      "(61, 6101, 0, 601, '辣度', 60101, '不辣', 0, 0, 1, '001'), "
      "(62, 6202, 0, 602, '口味', 60202, '少油', 0, 0, 1, '002'), "
      "(63, 6301, 0, 603, '加料', 60301, '加蛋', 1, 2.00, 1, '004'), "
      "(62, 6205, 0, 602, '口味', 60205, '免味精', 0, 0, 0, '003')");
  // Handheld 001's login is replaced so that it holds kToken for account A001 (10001). The
  // possim_token row inserted next makes that token valid on the POS side for one day from now.
  PosExec("DELETE FROM tbl_handzr_set WHERE hand_code = '001'");
  PosExec(std::string("INSERT INTO tbl_handzr_set (hand_type, hand_code, account_id, account_code, "
                      "account_loginname, "
                      "account_name, account_token) VALUES ('ZR', '001', 10001, 'A001', "
                      "'zhangsan', '张三', '") +
          kToken + "')");
  PosExec(
      std::string("INSERT INTO possim_token (token, account_id, issued_at, expires_at) VALUES ('") +
      kToken + "', 10001, NOW(), NOW() + INTERVAL 1 DAY)");

  // Possim starts only after its tables hold the demo rows.
  possim_ = std::make_unique<possim_test::Possim>();
  config_.is_use_goods_code_set = 1;
  config_.is_use_tc_code_set = 1;
  identity_.identify_code = "00:1A:2B:3C:4D:5E:HD";
  identity_.ip_address = "192.168.1.20";
  identity_.device_name = "till1";
  // The POS information is loaded after the rows above are in place.
  pos_info_ = gateway::LoadPosInfo(db_);
  log_ = std::make_unique<gateway::Logger>(::testing::TempDir() + "/ordering-log", &pane_);
  log_->SetShowAllLogs(true);
  int port = possim_->port();
  pos_ = std::make_unique<gateway::PosContext>(gateway::PosContext{
      config_, identity_, pos_info_, day_, *log_, db_,
      [port](const std::string& path, const std::string& body) {
        return gateway::PostPosJson(gateway::PosUrl("127.0.0.1", path, port), body);
      }});
}

// Possim is stopped before the tables are put back. When pos_db_ was never created there is
// nothing to restore. Each gateway table is emptied and refilled from its snap_ copy, then Restore
// puts back possim's tables.
void OrderingTest::TearDown() {
  possim_.reset();
  if (!pos_db_) return;
  PosExec("DELETE FROM tbl_goods_item WHERE sku_id IN (399001, 399101)");
  for (const char* table : kGatewayTables) {
    PosExec(std::string("DELETE FROM ") + table);
    PosExec(std::string("INSERT INTO ") + table + " SELECT * FROM snap_" + table);
  }
  pos_db_->Restore();
}

exchange::Lines OrderingTest::Request(const std::vector<std::string>& records) {
  exchange::Lines lines{"DC   001"};
  lines.insert(lines.end(), records.begin(), records.end());
  return lines;
}

// The operator's token, account code A001 and account id 10001 match the handheld login written in
// SetUp. The name is passed in GBK.
gateway::OrderCreationResult OrderingTest::Create(const exchange::Lines& lines,
                                                  const std::string& table) {
  gateway::OpenTable open = gateway::GetOpenTable(db_, config_, table);
  gateway::Operator op{kToken, "A001", G("张三"), "10001"};
  return gateway::CjcdCreate(*pos_, lines, "001", table, open, op);
}

// The reply is read back from `lines` after Process and converted to UTF-8. `lines` is a copy
// taken by value, so the caller's request stays unchanged.
std::vector<std::string> OrderingTest::Process(exchange::Lines lines, bool* handled) {
  gateway::CommandContext context{*log_, config_, db_, pos_.get()};
  gateway::CommandProcessor processor(context);
  bool result = processor.Process(lines);
  if (handled != nullptr) *handled = result;
  std::vector<std::string> reply;
  for (const auto& line : lines) reply.push_back(exchange::ToUtf8(line));
  return reply;
}

// An answer that is not a JSON object records a non-fatal failure and yields an empty list. Each
// logged body is a JSON string and is parsed again.
std::vector<Json> OrderingTest::Received(const std::string& path) {
  possim_test::Reply reply = possim_->Get("/possim/requests?path=" + path);
  std::vector<Json> bodies;
  if (!reply.json.is_object()) {
    ADD_FAILURE() << "possim's request log: " << reply.body;
    return bodies;
  }
  for (const auto& request : reply.json["requests"])
    bodies.push_back(Json::parse(request["body"].get<std::string>()));
  return bodies;
}

// Any status other than 200 is read as no cjcdCreate received.
std::string OrderingTest::LastCreateBody() {
  possim_test::Reply reply = possim_->Get("/possim/requests/last?path=order/cjcdCreate");
  return reply.status == 200 ? reply.body : "";
}

// Entries are sorted only by whether they carry combinationGoodsList: without it they count as
// dishes, with it (below) as set meals.
std::vector<Json> DishEntries(const Json& body) {
  std::vector<Json> entries;
  for (const auto& entry : body["detailList"])
    if (!entry.contains("combinationGoodsList")) entries.push_back(entry);
  return entries;
}

std::vector<Json> SetMealEntries(const Json& body) {
  std::vector<Json> entries;
  for (const auto& entry : body["detailList"])
    if (entry.contains("combinationGoodsList")) entries.push_back(entry);
  return entries;
}

}  // namespace ordering_test
