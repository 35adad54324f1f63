// What the possim tests share: the real possim started on a free port against the private
// MariaDB, requests posted over HTTP, and the POS tables put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/program_folder.h"

typedef struct st_mysql MYSQL;

namespace possim_test {

using Json = nlohmann::ordered_json;
using DbRow = std::map<std::string, std::string>;

// A connection to db_localserver on the private server (started when it is not running;
// possim's tables loaded when they are missing). Every failure fails the test.
class TestDb {
 public:
  TestDb();
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  std::vector<DbRow> Query(const std::string& sql);
  // The first column of the first row; "" when there is no row or it is NULL.
  std::string Value(const std::string& sql);
  void Exec(const std::string& sql);
  // Copies the tables possim changes, and puts the copies back.
  void Snapshot();
  void Restore();

 private:
  void Connect();
  MYSQL* mysql_ = nullptr;
};

struct Reply {
  bool answered = false;  // false: no HTTP answer (connection dropped, time-out)
  int status = 0;
  std::string body;
  Json json;  // discarded when the body is not JSON
};

// The real possim in a fresh program folder, listening on a free port.
class Possim {
 public:
  explicit Possim(const std::vector<std::string>& arguments = {});
  int port() const { return port_; }
  Reply Post(const std::string& path, const std::string& body,
             const std::string& content_type = "application/json; charset=UTF-8",
             int read_timeout_s = 10);
  Reply PostJson(const std::string& operation, const Json& body) {
    return Post("/vantry/" + operation, body.dump());
  }
  Reply Get(const std::string& path);
  Reply Delete(const std::string& path);
  // Logs in and returns the access token (fails the test otherwise).
  std::string Login(const std::string& login, const std::string& digest);
  // What possim printed so far.
  std::string Output() const;
  // SIGTERM, and possim's exit code once it ended; -1 when it had not ended within
  // `limit_ms` (it is killed then) or ended by a signal.
  int Terminate(int limit_ms);

 private:
  testing_support::ProgramFolder folder_{{"possim"}};
  int port_ = 0;
  pid_t pid_ = -1;
};

// The POS identity of the demo and the digest of the demo password 123456.
inline constexpr const char* kGroupId = "88001";
inline constexpr const char* kOrgId = "880011";
inline constexpr const char* kDigest123456 = "e10adc3949ba59abbe56e057f20f883e";

// A body: reqHeader (with the token unless it is empty) followed by `members` in order.
Json Body(const std::string& token, std::vector<std::pair<std::string, Json>> members);

// Well-formed bodies of the operations, as the gateway writes them.
Json LoginBody(const std::string& login, const std::string& digest);
Json KtBody(const std::string& token, const std::string& table, const std::string& person,
            const Json& emps);
Json MoveBody(const std::string& token, const std::string& type, const std::string& from,
              const std::string& to);
Json BktBody(const std::string& token, const std::string& table_id, const std::string& table,
             const std::string& booking);
Json EditBody(const std::string& token, const std::string& bill, const std::string& table,
              const std::string& person, const std::string& waiter_id);
Json TicketBody(const std::string& token, const std::string& order, int type);
Json RefundBody(const std::string& token, const std::string& bill, const std::string& sku,
                const Json& number);
Json ModifyBody(const std::string& token, const std::string& bill, const std::string& detail,
                const Json& number);
Json BatchBody(const std::string& token, const std::string& order, const Json& ids,
               const std::string& table_id);
// A dish entry of cjcdCreate for a goods row of the demo, with its 42 members.
Json DishEntry(TestDb& db, const std::string& sku_id, const Json& quantity,
               const std::string& data_id, int goods_type, const std::string& relation,
               const Json& practices, int make_status);
Json CreateBody(const std::string& token, const std::string& order, const std::string& bill,
                const std::string& table, const Json& entries);

// Tests that start possim and change the POS tables: the tables come back after each test.
class PossimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string StaffToken() { return possim_->Login("A001", kDigest123456); }

  std::unique_ptr<TestDb> db_;
  std::unique_ptr<Possim> possim_;
};

}  // namespace possim_test
