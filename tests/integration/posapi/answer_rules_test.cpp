// The answer rules of every POS operation, over real HTTP against a small server in the
// test that answers what each case needs.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "support/recording_pane.h"
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_transport.h"
#include "gateway/posapi/ticket_operations.h"

namespace gateway {
namespace {

using testing_support::RecordingPane;

using exchange::G;

class AnswerRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post(R"(/vantry/(.*))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   received_ = request.body;
                   content_type_ = request.get_header_value("Content-Type");
                   if (status_ != 200) response.status = status_;
                   if (delay_ms_ > 0)
                     std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
                   response.set_content(answer_, "application/json");
                 });
    server_.Post("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.status = 307;
      response.set_header("Location", "/vantry/print/billTicket");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  // A pre-bill for table A1 through the real transport to `port`.
  PosResult Print(int port, const std::string& path_prefix = "") {
    PosContext context{config_,
                       identity_,
                       pos_info_,
                       day_,
                       log_,
                       db_,
                       [port, path_prefix](const std::string& path, const std::string& body) {
                         if (!path_prefix.empty())
                           return PostPosJson(
                               "http://127.0.0.1:" + std::to_string(port) + path_prefix, body);
                         return PostPosJson(PosUrl("127.0.0.1", path, port), body);
                       }};
    pane_.lines.clear();
    return BillTicket(context, kPreBill, "A1", "ORD1", "A001", "tok");
  }

  // The normal (pane) lines the call wrote, without the pane's opening line.
  std::vector<std::string> NormalLines() {
    std::vector<std::string> lines;
    for (const auto& line : pane_.lines)
      if (line != "开始-------------------") lines.push_back(line);
    return lines;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string answer_;
  int status_ = 200;
  int delay_ms_ = 0;
  std::string received_;
  std::string content_type_;

  Config config_;
  Identity identity_;
  PosInfo pos_info_;
  BusinessDay day_;
  RecordingPane pane_;
  Logger log_{::testing::TempDir() + "/posapi-log", &pane_};
  Database db_;
};

TEST_F(AnswerRulesTest, AnswersDecideResultAndLogLine) {
  struct Case {
    const char* name;
    std::string answer;
    std::string code;
    std::string message;
    std::vector<std::string> lines;  // normal lines; detail lines stay in the file
  } cases[] = {
      {"success",
       R"({"success":true,"msg":"打印成功"})",
       "1",
       "打印成功",
       {"打印预结单接口返回成功: 台号：A1"}},
      {"refused",
       R"({"success":false,"msg":"桌台未开台"})",
       "0",
       "桌台未开台",
       {"打印预结单接口返回失败: 台号：A1  失败原因:桌台未开台"}},
      {"empty object", "{}", "0", "", {}},
      {"blank answer", "  \r\n", "0", "", {}},
      {"success only inside msg",
       R"({"msg":"not a success"})",
       "0",
       "not a success",
       {"打印预结单失败：返回内容缺少 success 返回json:{\"msg\":\"not a success\"}"}},
      {"no msg",
       R"({"success":true})",
       "0",
       "",
       {"打印预结单失败：返回内容缺少 msg 返回json:{\"success\":true}"}},
      {"success not a boolean",
       R"({"success":"true","msg":"ok"})",
       "0",
       "ok",
       {"打印预结单失败：返回内容的 success 不是布尔值 "
        "返回json:{\"success\":\"true\",\"msg\":\"ok\"}"}},
  };
  for (const auto& c : cases) {
    answer_ = c.answer;
    PosResult result = Print(port_);
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(exchange::ToUtf8(result.message), c.message) << c.name;
    EXPECT_EQ(NormalLines(), c.lines) << c.name;
  }
}

TEST_F(AnswerRulesTest, BodyIsUtf8JsonWithTheContentType) {
  answer_ = R"({"success":true,"msg":""})";
  identity_.identify_code = "00:1A:2B:3C:4D:5E:HD";
  Print(port_);
  EXPECT_EQ(content_type_, "application/json; charset=UTF-8");
  EXPECT_EQ(
      received_,
      R"({"reqHeader":{"identifyCode":"00:1A:2B:3C:4D:5E:HD","ipAddress":"","traceId":"e2219ba1-461a-3069-391c-05c5496b0351","version":"V1.0.20250415","accessToken":"tok"},"orderNo":"ORD1","groupId":"","orgId":"","clientType":"22","actionBy":"A001","ticketType":8001})");
}

TEST_F(AnswerRulesTest, NotJsonIsAnErrorOfTheCall) {
  answer_ = "<html>success</html>";
  PosResult result = Print(port_);
  EXPECT_EQ(result.code, "0");
  ASSERT_EQ(NormalLines().size(), 1u);
  EXPECT_EQ(NormalLines()[0].rfind("打印预结单失败：", 0), 0u);
  EXPECT_NE(NormalLines()[0].find(" 返回json:<html>success</html>"), std::string::npos);
}

TEST_F(AnswerRulesTest, HttpErrorStatusIsAnErrorWithoutAnswer) {
  status_ = 500;
  answer_ = R"({"success":true,"msg":"ignored"})";
  PosResult result = Print(port_);
  EXPECT_EQ(result.code, "0");
  EXPECT_EQ(NormalLines(), (std::vector<std::string>{"打印预结单失败：HTTP 500 返回json:"}));
}

TEST_F(AnswerRulesTest, ServerDownIsAnErrorWithoutAnswer) {
  // A port that was free a moment ago: nobody listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  PosResult result = Print(ntohs(address.sin_port));
  EXPECT_EQ(result.code, "0");
  ASSERT_EQ(NormalLines().size(), 1u);
  const std::string line = NormalLines()[0];
  EXPECT_EQ(line.rfind("打印预结单失败：", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with(" 返回json:")) << line;
}

TEST_F(AnswerRulesTest, RedirectKeepsThePost) {
  answer_ = R"({"success":true,"msg":"ok"})";
  PosResult result = Print(port_, "/moved");
  EXPECT_EQ(result.code, "1");
  EXPECT_NE(received_.find("\"ticketType\":8001"), std::string::npos);
}

TEST_F(AnswerRulesTest, SilentServerEndsTheCallAfterFiveSeconds) {
  answer_ = R"({"success":true,"msg":"late"})";
  delay_ms_ = 6500;
  PosResult result = Print(port_);
  EXPECT_EQ(result.code, "0");  // the late success never counted
  EXPECT_EQ(NormalLines(), (std::vector<std::string>{"打印预结单失败：Read timed out 返回json:"}));
}

}  // namespace
}  // namespace gateway
