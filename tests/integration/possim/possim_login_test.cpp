// Staff login against possim's password table: the three ways to name an account, the
// digest over GBK bytes, and the refusals.
#include "possim_fixture.h"

namespace possim_test {
namespace {

class LoginTest : public PossimTest {};

// One row of the login table. An empty account_id means the server must refuse the login, and msg
// is the exact text the reply must carry.
struct LoginCase {
  const char* name;
  std::string login;
  std::string digest;
  std::string account_id;  // empty: refused
  std::string msg;
};

TEST_F(LoginTest, AcceptsLoginNameAccountCodeAndShortNameWithTheRightDigest) {
  // 钱六's demo password 密码88: its digest over GBK bytes, and over UTF-8 bytes.
  const std::string gbk_digest = "551fb5ec9647e15b01327dfe11985668";
  // The database computes its own MD5 of the same password literal. This gives the digest of the
  // bytes as this SQL connection sends them, which the comment above calls UTF-8.
  const std::string utf8_digest = db_->Value("SELECT MD5('密码88')");
  // If the two digests were equal, the "GBK digest" and "UTF-8 digest" rows would send the same
  // input yet expect opposite results.
  ASSERT_NE(utf8_digest, gbk_digest);
  // Five rows carry an account_id: login name, account code, short name, manager and GBK digest.
  // That is the 5 new tokens counted at the end.
  const LoginCase cases[] = {
      {"login name", "zhangsan", kDigest123456, "10001", "登录成功"},
      {"account code", "A001", kDigest123456, "10001", "登录成功"},
      {"short login name", "01", kDigest123456, "10001", "登录成功"},
      {"manager by short name", "88", kDigest123456, "10004", "登录成功"},
      {"GBK digest", "A005", gbk_digest, "10005", "登录成功"},
      {"UTF-8 digest", "A005", utf8_digest, "", "账号或密码错误"},
      {"wrong password", "A001", "e128ad21e312686f82f7e6b83ee49cb9", "", "账号或密码错误"},
      {"unknown account", "A999", kDigest123456, "", "账号或密码错误"},
      {"deleted short name", "05", gbk_digest, "", "账号或密码错误"},
      {"inactive account", "A003", kDigest123456, "", "账号已停用"},
      {"upper-case digest", "A001", "E10ADC3949BA59ABBE56E057F20F883E", "",
       "密码格式错误：loginPwd应为32位小写十六进制MD5摘要"},
      {"empty account", "", kDigest123456, "", "账号不能为空"},
  };
  // Other programs may log in on the same server meanwhile: count only this test's tokens.
  const std::string before = db_->Value("SELECT COUNT(*) FROM possim_token");
  // SCOPED_TRACE tags every failure inside the loop with the case name, so a failing row can be
  // found in the table.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Reply reply = possim_->PostJson("login", LoginBody(test.login, test.digest));
    ASSERT_TRUE(reply.json.is_object()) << reply.body;
    // success must be true exactly for the rows that name an account.
    EXPECT_EQ(reply.json["success"], !test.account_id.empty());
    EXPECT_EQ(reply.json["msg"], test.msg);
    // A refused login must answer without a data member, so the checks on userInfo below are
    // skipped for it.
    if (test.account_id.empty()) {
      EXPECT_FALSE(reply.json.contains("data"));
      continue;
    }
    const Json& user = reply.json["data"]["userInfo"];
    EXPECT_EQ(user["accountId"], test.account_id);
    // The names are compared against the account row itself rather than literals, so the test
    // follows whatever the fixture seeded.
    EXPECT_EQ(
        user["userName"],
        db_->Value("SELECT user_name FROM tbl_user_account WHERE account_id = " + test.account_id));
    EXPECT_EQ(user["loginName"],
              db_->Value("SELECT login_name FROM tbl_user_account WHERE account_id = " +
                         test.account_id));
    // The returned token must be stored in possim_token and bound to the account that logged in.
    EXPECT_EQ(db_->Value("SELECT account_id FROM possim_token WHERE token = '" +
                         user["accessToken"].get<std::string>() + "'"),
              test.account_id);
  }
  // Only the five accepted rows may add a token; refusals must write none.
  EXPECT_EQ(std::stoi(db_->Value("SELECT COUNT(*) FROM possim_token")) - std::stoi(before), 5);
}

TEST_F(LoginTest, AnswerMembersComeInTheDocumentedOrderAndEachLoginHasItsOwnToken) {
  Reply first = possim_->PostJson("login", LoginBody("A001", kDigest123456));
  Reply second = possim_->PostJson("login", LoginBody("A001", kDigest123456));
  const Json& user = first.json["data"]["userInfo"];
  std::vector<std::string> names;
  // Collects the member names of userInfo in the order the Json iteration yields them.
  for (const auto& item : user.items()) names.push_back(item.key());
  // Checked first so that begin() + 4 below stays inside the vector.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"accountId", "userName", "loginName", "accessToken"}));
  std::string token = user["accessToken"];
  EXPECT_EQ(token.size(), 32u);
  // Two logins of the same account in a row must not share a token.
  EXPECT_NE(token, second.json["data"]["userInfo"]["accessToken"].get<std::string>());
}

}  // namespace
}  // namespace possim_test
