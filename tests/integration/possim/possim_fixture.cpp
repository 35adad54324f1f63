// The possim test fixture: database connection, possim process, HTTP calls and bodies.
#include "possim_fixture.h"

#include <mysql.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/wait.h"

namespace possim_test {
namespace {

// The tables possim writes; each is copied before a test and put back after it.
constexpr const char* kChangedTables[] = {
    "tbl_table_info",     "tbl_order_sale", "tbl_order_master", "tbl_order_detail",
    "tbl_book_order",     "possim_token",   "possim_device",    "possim_ticket",
    "possim_order_entry", "tbl_shift_daily"};

// The private server's port; KELMAR_DB_PORT runs the tests against a second server, as
// scripts/mariadb-start does.
unsigned DbPort() {
  // Read on every call, so Possim's --db-port and TestDb's connection always name the same server;
  // with the variable unset the port is 3308.
  const char* port = std::getenv("KELMAR_DB_PORT");
  return port != nullptr ? static_cast<unsigned>(std::atoi(port)) : 3308;
}

// Binds a loopback TCP socket to port 0 (the zeroed address leaves sin_port at 0), so the kernel
// picks a free port; getsockname reads that port back and the socket is closed. The port is free
// when the call returns, and Possim hands it to the child with --port.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // sin_port is in network byte order; ntohs turns it into the host number that goes on the
  // command line.
  return ntohs(address.sin_port);
}

// Copies the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed result (no connection, connection dropped, read time-out) leaves answered false and
// status 0. The fault tests rely on this to tell a dropped answer apart from an HTTP error status.
Reply ToReply(const httplib::Result& result) {
  Reply reply;
  if (!result) return reply;
  reply.answered = true;
  reply.status = result->status;
  reply.body = result->body;
  // With exceptions off, a body that is not JSON gives a discarded value instead of throwing, so
  // tests can check is_discarded().
  reply.json = Json::parse(reply.body, nullptr, false);
  return reply;
}

}  // namespace

// Connects first, then asks information_schema whether possim_token exists in the current
// database; only when the count is "0" is the SQL script loaded.
TestDb::TestDb() {
  Connect();
  if (Value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
            "table_name = "
            "'possim_token'") == "0") {
    // A server started before possim's tables existed: load them (the file is idempotent).
    std::string script = ReadFile(testing_support::SourceDir() + "/sql/03_possim.sql");
    // The whole script goes to the server as one query, which works only because Connect sets
    // CLIENT_MULTI_STATEMENTS.
    if (mysql_real_query(mysql_, script.data(), script.size()) != 0)
      ADD_FAILURE() << mysql_error(mysql_);
    // Every statement of a multi-statement query leaves a result behind; each must be stored and
    // freed until mysql_next_result stops returning 0, or the connection refuses later queries as
    // out of sync.
    do {
      if (MYSQL_RES* result = mysql_store_result(mysql_)) mysql_free_result(result);
    } while (mysql_next_result(mysql_) == 0);
  }
}

TestDb::~TestDb() {
  if (mysql_ != nullptr) mysql_close(mysql_);
}

// At most two attempts: a failed connect runs the start script and tries again. If the script
// exits non-zero, or the second attempt fails too, the loop ends and the throw fails SetUp.
void TestDb::Connect() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A fresh handle each attempt, because the handle of a failed connect is closed before the
    // retry.
    mysql_ = mysql_init(nullptr);
    // utf8mb4 so non-ASCII text in the bodies and goods rows comes back whole.
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(mysql_, "127.0.0.1", "root", "fjordex", "db_localserver", DbPort(),
                           nullptr, CLIENT_MULTI_STATEMENTS) != nullptr)
      return;
    mysql_close(mysql_);
    mysql_ = nullptr;
    // Not running yet: start the private server (it does nothing when it runs).
    std::string start = testing_support::SourceDir() + "/scripts/mariadb-start >/dev/null";
    // A failing start script ends the retries at once instead of trying to connect again.
    if (std::system(start.c_str()) != 0) break;
  }
  throw std::runtime_error("cannot connect to the private MariaDB on " + std::to_string(DbPort()));
}

// Returns each row as a map from column name to text. SQL NULL becomes "" just like an empty
// string; a statement without a result set gives no rows; a failed statement fails the test and
// also gives no rows.
std::vector<DbRow> TestDb::Query(const std::string& sql) {
  std::vector<DbRow> rows;
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << mysql_error(mysql_) << " in: " << sql;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(mysql_);
  if (result == nullptr) return rows;
  unsigned columns = mysql_num_fields(result);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // Lengths are taken so values holding NUL bytes are copied whole rather than cut at the first
    // NUL.
    unsigned long* lengths = mysql_fetch_lengths(result);
    DbRow values;
    for (unsigned i = 0; i < columns; ++i)
      values[fields[i].name] = row[i] ? std::string(row[i], lengths[i]) : "";
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  return rows;
}

// Like Query, but only the first column of the first row is read and the rest is freed unread.
// Callers often pass the result to std::stoi, which throws on "".
std::string TestDb::Value(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << mysql_error(mysql_) << " in: " << sql;
    return "";
  }
  MYSQL_RES* result = mysql_store_result(mysql_);
  if (result == nullptr) return "";
  MYSQL_ROW row = mysql_fetch_row(result);
  std::string value = row && row[0] ? std::string(row[0], mysql_fetch_lengths(result)[0]) : "";
  mysql_free_result(result);
  return value;
}

// For statements without a result set; a failure marks the test failed but lets it go on.
void TestDb::Exec(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0)
    ADD_FAILURE() << mysql_error(mysql_) << " in: " << sql;
}

// The snap_ copies are temporary tables, visible only on this connection, so Restore must run on
// the same TestDb. A second Snapshot on the same connection fails, since the snap_ tables already
// exist.
void TestDb::Snapshot() {
  for (const char* table : kChangedTables) {
    // LIKE copies the columns and indexes; the next statement copies the rows.
    Exec(std::string("CREATE TEMPORARY TABLE snap_") + table + " LIKE " + table);
    Exec(std::string("INSERT INTO snap_") + table + " SELECT * FROM " + table);
  }
}

// Each table is emptied and refilled from its snapshot, so rows a test added or changed disappear.
void TestDb::Restore() {
  for (const char* table : kChangedTables) {
    Exec(std::string("DELETE FROM ") + table);
    Exec(std::string("INSERT INTO ") + table + " SELECT * FROM snap_" + table);
  }
  // Ids of new lines and tickets go on from the restored rows.
  Exec("ALTER TABLE tbl_order_detail AUTO_INCREMENT = 1");
  // Setting AUTO_INCREMENT below the largest id makes the server use one past the largest id left.
  // For example, if the restored rows end at id 40 and the test reached 55, the next insert gets
  // 41 again.
  Exec("ALTER TABLE possim_ticket AUTO_INCREMENT = 1");
}

// Takes a free port, puts --port and --db-port first with the caller's arguments after them,
// starts possim in its folder, and polls GET /possim/fault until it answers 200. If the wait gives
// up, the throw carries what possim printed.
Possim::Possim(const std::vector<std::string>& arguments) {
  port_ = FreePort();
  std::vector<std::string> args{"--port", std::to_string(port_), "--db-port",
                                std::to_string(DbPort())};
  args.insert(args.end(), arguments.begin(), arguments.end());
  pid_ = folder_.Start("possim", args);
  bool up = testing_support::WaitUntil([this] { return Get("/possim/fault").status == 200; });
  if (!up) throw std::runtime_error("possim did not come up: " + Output());
}

Reply Possim::Post(const std::string& path, const std::string& body,
                   const std::string& content_type, int read_timeout_s) {
  // A new client on every call, so no connection carries over between requests; the read time-out
  // (10 s by default) is what turns a slow answer into answered false.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(read_timeout_s, 0);
  return ToReply(client.Post(path.c_str(), body, content_type.c_str()));
}

// Uses httplib's default time-outs, unlike Post.
Reply Possim::Get(const std::string& path) {
  httplib::Client client("127.0.0.1", port_);
  return ToReply(client.Get(path.c_str()));
}

Reply Possim::Delete(const std::string& path) {
  httplib::Client client("127.0.0.1", port_);
  return ToReply(client.Delete(path.c_str()));
}

// Posts LoginBody to /vantry/login. A reply that is not an object, or whose success is not true,
// fails the test and returns "", which callers check. Otherwise it reads
// data.userInfo.accessToken; get<std::string> throws if that member is missing or is not a string.
std::string Possim::Login(const std::string& login, const std::string& digest) {
  Reply reply = PostJson("login", LoginBody(login, digest));
  if (!reply.json.is_object() || reply.json.value("success", false) != true) {
    ADD_FAILURE() << "login of " << login << " failed: " << reply.body;
    return "";
  }
  return reply.json["data"]["userInfo"]["accessToken"].get<std::string>();
}

// Reads possim.out afresh on each call, so it holds everything possim printed up to that moment.
std::string Possim::Output() const {
  return ReadFile(folder_.File("possim.out"));
}

// Stop gives a wait status or -1. Only a normal exit turns into its exit code; death by a signal
// and -1 both give -1.
int Possim::Terminate(int limit_ms) {
  int status = folder_.Stop(pid_, limit_ms);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// reqHeader is created first, so ordered_json keeps it as the first member, ahead of `members` in
// their given order. accessToken is added only for a non-empty token, which LoginBody relies on.
// `members` is taken by value so each value can be moved in; a repeated name overwrites the
// earlier value in place.
Json Body(const std::string& token, std::vector<std::pair<std::string, Json>> members) {
  Json body;
  Json& header = body["reqHeader"];
  header["identifyCode"] = "KELMAR-PC1";
  header["ipAddress"] = "127.0.0.1";
  header["traceId"] = "trace-1";
  header["version"] = "1.0";
  if (!token.empty()) header["accessToken"] = token;
  for (auto& [name, value] : members) body[name] = std::move(value);
  return body;
}

// Sent without a token; business date and shift are fixed.
Json LoginBody(const std::string& login, const std::string& digest) {
  return Body("", {{"groupId", kGroupId},
                   {"orgId", kOrgId},
                   {"clientType", "7"},
                   {"actionBy", login},
                   {"loginName", login},
                   {"loginPwd", digest},
                   {"businessDate", "2026-12-13"},
                   {"shiftName", "午市"},
                   {"shiftStartTime", "2026-12-13 05:00:00"}});
}

// `emps` is sent unchanged as serviceEmps, so a test can pass an array or any other JSON value.
Json KtBody(const std::string& token, const std::string& table, const std::string& person,
            const Json& emps) {
  return Body(token, {{"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"clientType", "7"},
                      {"actionBy", "A001"},
                      {"orderTypeCode", "3"},
                      {"orderTypeName", "堂食"},
                      {"channelCode", 6},
                      {"channelName", "收银POS"},
                      {"operateType", "KT"},
                      {"tableCode", table},
                      {"person", person},
                      {"remark", "靠窗"},
                      {"openEmpId", "10001"},
                      {"openEmpName", "张三"},
                      {"serviceEmps", emps}});
}

// `type` becomes operateType, and the target table is sent twice, as toTableCode and as tableCode.
Json MoveBody(const std::string& token, const std::string& type, const std::string& from,
              const std::string& to) {
  return Body(token, {{"billNo", ""},
                      {"orderNo", ""},
                      {"currentTime", "0"},
                      {"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"clientType", "7"},
                      {"actionBy", "A001"},
                      {"orderTypeCode", "3"},
                      {"orderTypeName", "堂食"},
                      {"channelCode", 6},
                      {"channelName", "收银POS"},
                      {"operateType", type},
                      {"fromTableCode", from},
                      {"toTableCode", to},
                      {"tableCode", to},
                      {"openEmpId", "10001"},
                      {"openEmpName", "张三"}});
}

// orderTypeCode is the number 3 here, while KtBody and MoveBody send the string "3".
Json BktBody(const std::string& token, const std::string& table_id, const std::string& table,
             const std::string& booking) {
  return Body(token, {{"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"clientType", "7"},
                      {"actionBy", "A001"},
                      {"orderTypeCode", 3},
                      {"operateType", "BKT"},
                      {"tableId", table_id},
                      {"tableCode", table},
                      {"orderNo", booking},
                      {"openEmpId", "10001"},
                      {"openEmpName", "张三"}});
}

// waiterNames is filled only when a waiter id is given, so an empty id sends both waiter fields
// empty.
Json EditBody(const std::string& token, const std::string& bill, const std::string& table,
              const std::string& person, const std::string& waiter_id) {
  return Body(token, {{"billNo", bill},
                      {"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"clientType", "7"},
                      {"businessType", "3"},
                      {"currPerson", person},
                      {"actionBy", "A001"},
                      {"openTableId", 10001},
                      {"openTableName", "张三"},
                      {"orderRemark", ""},
                      {"tableCode", table},
                      {"waiterIds", waiter_id},
                      {"waiterNames", waiter_id.empty() ? "" : "李四"}});
}

// The type is sent as a number.
Json TicketBody(const std::string& token, const std::string& order, int type) {
  Json body = Body(token, {{"orderNo", order},
                           {"groupId", kGroupId},
                           {"orgId", kOrgId},
                           {"clientType", "7"},
                           {"actionBy", "A001"},
                           {"ticketType", type}});
  // Only ticket type 8004 gets the extra reprint member, placed after ticketType.
  if (type == 8004) body["reprint"] = true;
  return body;
}

// The refund number is taken as Json so a test can send a number, a string or another kind.
Json RefundBody(const std::string& token, const std::string& bill, const std::string& sku,
                const Json& number) {
  return Body(token, {{"billNo", bill},
                      {"skuId", sku},
                      {"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"refundNum", number},
                      {"refundReason", "上菜太慢 点错菜"},
                      {"clientType", "7"},
                      {"refundGoodsType", 1},
                      {"refundBy", "A001"}});
}

// goodsQty is taken as Json for the same reason, so a test can send any kind of value.
Json ModifyBody(const std::string& token, const std::string& bill, const std::string& detail,
                const Json& number) {
  return Body(token, {{"billNo", bill},
                      {"detailId", detail},
                      {"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"goodsQty", number},
                      {"clientType", "7"}});
}

// `ids` is sent as detailIds as it is, normally an array.
Json BatchBody(const std::string& token, const std::string& order, const Json& ids,
               const std::string& table_id) {
  return Body(token, {{"orderNo", order},
                      {"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"detailIds", ids},
                      {"clientType", "7"},
                      {"actionBy", "A001"},
                      {"tableId", table_id}});
}

// Builds the entry from the tbl_goods_item row for sku_id. The id is put into the SQL without
// quotes, so it must be numeric text. When the row is missing, the test fails and an empty object
// is returned.
Json DishEntry(TestDb& db, const std::string& sku_id, const Json& quantity,
               const std::string& data_id, int goods_type, const std::string& relation,
               const Json& practices, int make_status) {
  auto rows = db.Query("SELECT * FROM tbl_goods_item WHERE sku_id = " + sku_id);
  if (rows.empty()) {
    ADD_FAILURE() << "no goods row " << sku_id;
    return Json::object();
  }
  DbRow& g = rows[0];
  // Numeric columns arrive as text; parsing makes them JSON numbers, so "38.00" becomes 38.0. An
  // empty value (a NULL column) makes Json::parse throw.
  auto number = [](const std::string& text) { return Json::parse(text); };
  Json entry;
  entry["imagePath"] = g["img_url"];
  entry["goodsAlias"] = g["goods_alias"];
  entry["mnemonicCode"] = g["mnemonic_code"];
  entry["goodsQty"] = quantity;
  entry["goodsCode"] = g["goods_code"];
  entry["goodsId"] = g["goods_id"];
  entry["goodsName"] = g["goods_name"];
  entry["saleUnit"] = g["sale_unit"];
  entry["salesPrice"] = number(g["sales_price"]);
  entry["goodsPayPrice"] = number(g["sales_price"]);
  entry["skuId"] = g["sku_id"];
  entry["dataId"] = data_id;
  // standardNum repeats the quantity given.
  entry["standardNum"] = quantity;
  entry["relationDataId"] = relation;
  // relationSkuId is a fixed sku when a relation is given and empty otherwise.
  entry["relationSkuId"] = relation.empty() ? "" : "300103";
  entry["offlineCategoryId"] = g["cat_id"];
  entry["offlineCategoryName"] = g["cat_name"];
  entry["firstCategoryId"] = "0";
  entry["firstCategoryName"] = "";
  entry["secondCategoryId"] = "";
  entry["secondCategoryName"] = "";
  entry["categoryId"] = g["cat_id"];
  entry["categoryName"] = g["cat_name"];
  entry["incomeSubjectId"] = g["income_subject_id"];
  entry["incomeSubjectName"] = g["income_subject_name"];
  entry["skuCode"] = g["sku_code"];
  entry["goodsType"] = goods_type;
  entry["salesTaxRate"] = number(g["sales_tax_rate"]);
  entry["isActive"] = number(g["is_active"]);
  entry["isDel"] = number(g["is_del"]);
  entry["isDiscount"] = number(g["is_discount"]);
  entry["isRefundGoods"] = 0;
  entry["isGift"] = 0;
  entry["isModifyPrice"] = 0;
  entry["ldStatus"] = 0;
  entry["modifyPriceReason"] = "";
  entry["giveGoodsReason"] = "";
  entry["refundGoodsReason"] = "";
  // supplyGoodsType comes from the row's goods_type column, while goodsType above is the caller's
  // argument.
  entry["supplyGoodsType"] = number(g["goods_type"]);
  entry["isPacking"] = 0;
  entry["practiceJson"] = practices;
  entry["makeStatus"] = make_status;
  return entry;
}

Json CreateBody(const std::string& token, const std::string& order, const std::string& bill,
                const std::string& table, const Json& entries) {
  // The dish entries go in unchanged as detailList; promotionList is always an empty array.
  return Body(token, {{"groupId", kGroupId},
                      {"orgId", kOrgId},
                      {"clientType", "7"},
                      {"actionBy", "A001"},
                      {"orderNo", order},
                      {"userName", "张三"},
                      {"billNo", bill},
                      {"currentTime", 0},
                      {"revision", 1},
                      {"tableCode", table},
                      {"detailList", entries},
                      {"promotionList", Json::array()},
                      {"executeSource", 1},
                      {"operateType", "create"},
                      {"isFromPos", 1}});
}

// The order matters: the snapshot is taken before possim starts, so Restore has copies of the
// tables as they were before possim wrote anything.
void PossimTest::SetUp() {
  db_ = std::make_unique<TestDb>();
  db_->Snapshot();
  possim_ = std::make_unique<Possim>();
}

// Possim is destroyed before the tables are put back. db_ is null when the TestDb constructor
// threw during SetUp.
void PossimTest::TearDown() {
  possim_.reset();
  if (db_) db_->Restore();
}

}  // namespace possim_test
