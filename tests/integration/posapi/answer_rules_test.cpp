// The answer rules of every POS operation, over real HTTP against a small server in the
// test that answers what each case needs.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include "support/recording_pane.h"

#include <atomic>
#include <thread>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/pos_transport.h"
#include "gateway/posapi/ticket_operations.h"

namespace gateway {
namespace {

using testing_support::RecordingPane;

using exchange::G;

// A local httplib server on a free loopback port answers every POS call. Each test sets answer_,
// status_, delay_ms_, trickle_ms_ or elsewhere_ before a call, and then checks the PosResult, the
// pane lines and what the server received in received_ and content_type_.
class AnswerRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs on the server thread while the test thread sets the behaviour, which is why
    // status and timing are atomics read once on entry.
    server_.Post(R"(/vantry/(.*))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   // A call the client gave up on may still be here when the test sets
                   // the next call's behaviour: each call keeps what was set when it came.
                   int status = status_, delay_ms = delay_ms_, trickle_ms = trickle_ms_;
                   received_ = request.body;
                   content_type_ = request.get_header_value("Content-Type");
                   // A non-200 status still sends answer_ as the body, so tests can check that the
                   // gateway ignores a body that comes with an error status.
                   if (status != 200) response.status = status;
                   if (delay_ms > 0)
                     std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                   if (trickle_ms > 0) {
                     // One byte per pause, the length announced.
                     int pause = trickle_ms;
                     // With the length announced up front, the client waits for every byte. A
                     // 45-byte answer at 200 ms per byte takes 9 s to arrive.
                     response.set_content_provider(
                         answer_.size(), "application/json",
                         [this, pause](size_t offset, size_t, httplib::DataSink& sink) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                           return sink.write(answer_.data() + offset, 1);
                         });
                     return;
                   }
                   response.set_content(answer_, "application/json");
                 });
    // A 307 keeps the method and body. Its relative Location points back into this server's
    // /vantry handler, so a POST that follows it ends up answered by answer_.
    server_.Post("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.status = 307;
      response.set_header("Location", "/vantry/print/billTicket");
    });
    server_.Post("/elsewhere", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 307;
      response.set_header("Location", elsewhere_);
    });
    // bind_to_any_port picks a free port. The loop waits until the server thread is listening, so
    // the first call cannot reach a closed port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, so the join cannot hang.
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  // The context of a call through the real transport to `port`.
  PosContext Context(int port, const std::string& path_prefix = "", PosCallLimits limits = {}) {
    // With a non-empty path_prefix, every call goes to that fixed path instead of the operation's
    // own path. The tests use this to reach /moved and /elsewhere.
    return PosContext{
        config_,
        identity_,
        pos_info_,
        day_,
        log_,
        db_,
        [port, path_prefix, limits](const std::string& path, const std::string& body) {
          if (!path_prefix.empty())
            return PostPosJson("http://127.0.0.1:" + std::to_string(port) + path_prefix, body,
                               limits);
          return PostPosJson(PosUrl("127.0.0.1", path, port), body, limits);
        }};
  }
  // A pre-bill for table A1 through the real transport to `port`.
  PosResult Print(int port, const std::string& path_prefix = "", PosCallLimits limits = {}) {
    // The pane is cleared first so that NormalLines holds only this call's lines.
    PosContext context = Context(port, path_prefix, limits);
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
  // These are atomics because the handler reads them on the server thread while the test writes
  // them.
  std::atomic<int> status_ = 200;
  std::atomic<int> delay_ms_ = 0;
  std::atomic<int> trickle_ms_ = 0;
  std::string elsewhere_;
  std::string received_;
  std::string content_type_;

  Config config_;
  Identity identity_;
  PosInfo pos_info_;
  BusinessDay day_;
  RecordingPane pane_;
  // pane_ is declared before log_, so it already exists when the logger is given its address.
  Logger log_{::testing::TempDir() + "/posapi-log", &pane_};
  Database db_;
};

// Only a well-formed success answer gives code "1". A refusal gives "0" with its message, and a
// missing, empty or mistyped member gives "0" with a failure line that quotes the answer. The
// empty and blank answers write no normal line at all.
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

// The body is compared byte for byte, so member order, the empty ipAddress of an identity whose
// address was never set, and ticketType 8001 for the pre-bill are all fixed.
TEST_F(AnswerRulesTest, BodyIsUtf8JsonWithTheContentType) {
  answer_ = R"({"success":true,"msg":""})";
  identity_.identify_code = "00:1A:2B:3C:4D:5E:HD";
  Print(port_);
  EXPECT_EQ(content_type_, "application/json; charset=UTF-8");
  EXPECT_EQ(
      received_,
      R"({"reqHeader":{"identifyCode":"00:1A:2B:3C:4D:5E:HD","ipAddress":"","traceId":"e2219ba1-461a-3069-391c-05c5496b0351","version":"V1.0.20250415","accessToken":"tok"},"orderNo":"ORD1","groupId":"","orgId":"","clientType":"22","actionBy":"A001","ticketType":8001})");
}

// Text that is not JSON fails the call even though it contains the word success. The line quotes
// the raw answer after 返回json:.
TEST_F(AnswerRulesTest, NotJsonIsAnErrorOfTheCall) {
  answer_ = "<html>success</html>";
  PosResult result = Print(port_);
  EXPECT_EQ(result.code, "0");
  ASSERT_EQ(NormalLines().size(), 1u);
  EXPECT_EQ(NormalLines()[0].rfind("打印预结单失败：", 0), 0u);
  EXPECT_NE(NormalLines()[0].find(" 返回json:<html>success</html>"), std::string::npos);
}

// The body sent with a 500 status is never read: the line shows HTTP 500 and an empty answer.
TEST_F(AnswerRulesTest, HttpErrorStatusIsAnErrorWithoutAnswer) {
  status_ = 500;
  answer_ = R"({"success":true,"msg":"ignored"})";
  PosResult result = Print(port_);
  EXPECT_EQ(result.code, "0");
  EXPECT_EQ(NormalLines(), (std::vector<std::string>{"打印预结单失败：HTTP 500 返回json:"}));
}

// Binding to port 0 and reading the port back finds a free port. Closing the socket leaves nobody
// there, so the connection is refused before anything is sent, and the outcome is a failure rather
// than unknown.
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
  EXPECT_FALSE(result.outcome_unknown) << "nothing was sent";
  ASSERT_EQ(NormalLines().size(), 1u);
  const std::string line = NormalLines()[0];
  EXPECT_EQ(line.rfind("打印预结单失败：", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with(" 返回json:")) << line;
}

// The request body reaches /vantry/print/billTicket only by following the 307 from /moved, which
// shows the POST and its body were kept.
TEST_F(AnswerRulesTest, RedirectKeepsThePost) {
  answer_ = R"({"success":true,"msg":"ok"})";
  PosResult result = Print(port_, "/moved");
  EXPECT_EQ(result.code, "1");
  EXPECT_NE(received_.find("\"ticketType\":8001"), std::string::npos);
}

// A request that went out without an answer coming back: the POS may have printed, so the
// call is not a failure but of unknown outcome, whether the server says nothing or
// trickles its answer; the whole call ends at its deadline either way.
TEST_F(AnswerRulesTest, NoAnswerWithinTheDeadlineIsAnUnknownOutcome) {
  answer_ = R"({"success":true,"msg":"late but carried out"})";
  PosCallLimits limits;
  limits.deadline = std::chrono::milliseconds(1000);
  for (bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "trickle" : "silent");
    // In the silent mode the answer comes 1500 ms late against a 1000 ms deadline. In the trickle
    // mode, 45 bytes at 200 ms each would take 9 s.
    delay_ms_ = trickle ? 0 : 1500;
    trickle_ms_ = trickle ? 200 : 0;
    auto start = std::chrono::steady_clock::now();
    PosResult result = Print(port_, "", limits);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.outcome_unknown);
    EXPECT_EQ(result.code, "0");
    // The 1400 ms bound shows that the deadline covers the whole call. In trickle mode a byte
    // arrives every 200 ms, so a per-read timeout alone would never fire.
    EXPECT_LT(took, std::chrono::milliseconds(1400));
    EXPECT_EQ(NormalLines(),
              (std::vector<std::string>{
                  "打印预结单结果未知：台号：A1 Call timed out 请求已发出,未收到应答,请查单确认"}));
  }
}

// A query that gets no answer by its deadline is logged as a plain failure; there is no
// unknown-outcome line, unlike the print call.
TEST_F(AnswerRulesTest, ReadOnlyCallWithoutAnswerStaysAFailure) {
  answer_ = R"({"success":true,"msg":"","data":{}})";
  delay_ms_ = 1500;
  PosCallLimits limits;
  limits.deadline = std::chrono::milliseconds(500);
  PosContext context = Context(port_, "", limits);
  pane_.lines.clear();
  QueryDateAndShift(context);
  EXPECT_EQ(NormalLines(),
            (std::vector<std::string>{"获取营业日及班次失败：Call timed out 返回json:"}));
}

// The three redirect targets are another port, another host name on the same port, and another
// scheme. Each is refused before any body is sent, which received_ staying empty and `reached`
// staying false both confirm.
TEST_F(AnswerRulesTest, RedirectToAnotherPortIsRefusedAndNothingGoesThere) {
  httplib::Server other;
  bool reached = false;
  other.Post(R"(/.*)", [&](const httplib::Request&, httplib::Response& response) {
    reached = true;
    response.set_content(R"({"success":true,"msg":"stolen"})", "application/json");
  });
  int other_port = other.bind_to_any_port("127.0.0.1");
  std::thread other_thread([&] { other.listen_after_bind(); });
  while (!other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  struct Case {
    std::string location;
  } cases[] = {{"http://127.0.0.1:" + std::to_string(other_port) + "/vantry/print/billTicket"},
               {"http://localhost:" + std::to_string(port_) + "/vantry/print/billTicket"},
               {"https://127.0.0.1:" + std::to_string(port_) + "/vantry/print/billTicket"}};
  for (const auto& c : cases) {
    elsewhere_ = c.location;
    received_.clear();
    PosResult result = Print(port_, "/elsewhere");
    EXPECT_EQ(result.code, "0") << c.location;
    EXPECT_FALSE(result.outcome_unknown) << c.location;
    EXPECT_EQ(NormalLines(),
              (std::vector<std::string>{"打印预结单失败：Redirect to another server refused: " +
                                        c.location + " 返回json:"}));
    EXPECT_TRUE(received_.empty()) << c.location;
  }
  // `reached` is checked only after the other server has stopped and its thread has joined.
  other.stop();
  other_thread.join();
  EXPECT_FALSE(reached) << "the body went to another server";
}

// Hostile answers are an error of the call: nothing crashes, the reply is a failure.
TEST_F(AnswerRulesTest, TooDeepOrTooLargeAnswerIsAnErrorOfTheCall) {
  // The answer object counts as one level, so 64 brackets make 65 levels. The 5 MiB case holds
  // 5242880 bytes of x, above the 4194304-byte limit.
  struct Case {
    const char* name;
    std::string answer;
    std::string line_start;
  } cases[] = {
      {"two million levels",
       R"({"success":true,"msg":"ok","data":)" + std::string(2000000, '[') +
           std::string(2000000, ']') + "}",
       "打印预结单失败：返回内容嵌套超过64层 返回json:{\"success\":true"},
      {"65 levels",
       R"({"success":true,"msg":"ok","data":)" + std::string(64, '[') + std::string(64, ']') + "}",
       "打印预结单失败：返回内容嵌套超过64层"},
      {"5 MiB", R"({"success":true,"msg":")" + std::string(5u << 20, 'x') + R"("})",
       "打印预结单失败：Answer larger than 4194304 bytes 返回json:"},
  };
  for (const auto& c : cases) {
    answer_ = c.answer;
    PosResult result = Print(port_);
    EXPECT_EQ(result.code, "0") << c.name;
    ASSERT_EQ(NormalLines().size(), 1u) << c.name;
    EXPECT_EQ(NormalLines()[0].rfind(c.line_start, 0), 0u) << c.name;
  }
  // 64 levels (data and 63 arrays inside the answer object) are still read.
  answer_ =
      R"({"success":true,"msg":"ok","data":)" + std::string(63, '[') + std::string(63, ']') + "}";
  // The answer object plus 63 arrays makes 64 levels, the deepest that still reads as a success.
  EXPECT_EQ(Print(port_).code, "1");
}

// register and queryDateAndShift read "msg" only when "success" is false.
TEST_F(AnswerRulesTest, DeviceCallsReadTheMessageOnlyOnFailure) {
  // The device calls write into the fixture's day_ through the context, as the shift name checked
  // below shows.
  PosContext context = Context(port_);
  answer_ =
      R"({"success":true,"data":{"businessDate":"2026-12-13","shiftName":"午市","shiftStartTime":"2026-12-13 10:00:00"}})";
  pane_.lines.clear();
  QueryDateAndShift(context);
  EXPECT_EQ(exchange::ToUtf8(day_.shift_name), "午市");
  EXPECT_EQ(NormalLines(), (std::vector<std::string>{"营业日期: 2026-12-13    班次: 午市"}));

  answer_ = R"({"success":true})";
  pane_.lines.clear();
  Register(context);
  EXPECT_EQ(NormalLines(), (std::vector<std::string>{"设备注册成功"}));

  answer_ = R"({"success":false,"msg":"设备已停用"})";
  pane_.lines.clear();
  Register(context);
  EXPECT_EQ(NormalLines(), (std::vector<std::string>{"设备注册失败：设备已停用"}));

  // A failure without a message: the member that is read is missing.
  answer_ = R"({"success":false})";
  pane_.lines.clear();
  QueryDateAndShift(context);
  EXPECT_EQ(NormalLines(),
            (std::vector<std::string>{
                "获取营业日及班次失败：返回内容缺少 msg 返回json:{\"success\":false}"}));
}

}  // namespace
}  // namespace gateway
