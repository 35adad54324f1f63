// The request translation against a stand-in gateway on the real link: request files,
// the reply wait, the login answers, the busy text.
#include "driver/translate/trans_txt_tjst.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "driver/translate/reply_screens.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"

namespace driver {
namespace {

using exchange::G;

// Records what the translation asks of the polling thread.
struct RecordedActions : PollingActions {
  void SendAwaitingAck(TMComDcj&, const Bytes& frame) override { sent.push_back(frame); }
  void SendNextScreen(TMComDcj&, TDcjXx& handheld) override {
    if (handheld.NextScreen < handheld.Screens.size())
      sent.push_back(handheld.Screens[handheld.NextScreen++]);
  }
  void SetLogin(const std::string& number, const std::string& code,
                const std::string& name) override {
    logins.push_back(number + "|" + code + "|" + name);
  }
  std::vector<Bytes> sent;
  std::vector<std::string> logins;
};

class TransTxtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/trans-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
    std::string error;
    gateway_endpoint_ = exchange::LinkEndpoint::Bind(folder_, "77", &error);
    ASSERT_TRUE(gateway_endpoint_) << error;
    operate_ = std::make_unique<TOperateFile>(folder_, gateway_, queue_);
    trans_ = std::make_unique<TTransTxt_Tjst>(*operate_, exchange::ExchangeFolder(folder_),
                                              std::chrono::milliseconds(400));
    port_.PortName = "COM1";
    handheld_.Number = "001";
  }
  void TearDown() override {
    if (gateway_thread_.joinable()) gateway_thread_.join();
    std::filesystem::remove_all(folder_);
  }

  // The gateway: answers the next announced request with `lines` (a header of "" repeats
  // the request's header) and forwards the reply notice to the thread queue as the main
  // window would.
  void GatewayAnswers(exchange::Lines lines) {
    gateway_thread_ = std::thread([this, lines]() mutable {
      auto message = gateway_endpoint_->Wait(2000);
      if (!message) return;
      announced_.push_back(message->lparam);
      exchange::Lines request;
      exchange::ReadLines(Txt(exchange::RequestFileName(message->lparam)), request);
      if (!lines.empty() && lines[0].empty() && !request.empty()) lines[0] = request[0];
      exchange::WriteLines(Txt(exchange::ReplyFileName(message->lparam)), lines);
      queue_.Post({exchange::kThreadReply, 0, message->lparam});
    });
  }

  void Translate(uint8_t code, const std::string& data) {
    handheld_.LastCode = code;
    handheld_.ItemLength = data.size();
    port_.Request = data;
    trans_->Translate(port_, handheld_, actions_);
    if (gateway_thread_.joinable()) gateway_thread_.join();
  }

  std::string Txt(const std::string& name) {
    return exchange::JoinPath(exchange::ExchangeFolder(folder_), name);
  }

  std::string folder_;
  std::atomic<int64_t> gateway_{77};
  exchange::ThreadQueue queue_;
  std::unique_ptr<exchange::LinkEndpoint> gateway_endpoint_;
  std::unique_ptr<TOperateFile> operate_;
  std::unique_ptr<TTransTxt_Tjst> trans_;
  std::thread gateway_thread_;
  std::vector<int64_t> announced_;
  TMComDcj port_;
  TDcjXx handheld_;
  RecordedActions actions_;
};

TEST_F(TransTxtTest, LoginAnswersFollowTheReplysResultLine) {
  struct Row {
    const char* legend;
    exchange::Lines reply;
    std::string login;
    int result;
    std::string name;
  };
  const Row rows[] = {
      {"accepted", {"", "1 Zhang San"}, "001|8001|Zhang Sa", 1, "Zhang Sa"},
      {"refused", {"", "0 wrong"}, "001||", 2, "wrong"},
      {"no result line", {""}, "001||", 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    actions_ = {};
    GatewayAnswers(row.reply);
    Translate(kCodeLogin,
              "0000000001"
              "8001"
              "pass    ");
    EXPECT_EQ(actions_.logins, std::vector<std::string>{row.login});
    EXPECT_EQ(actions_.sent,
              std::vector<Bytes>{LoginAnswerFrame(1, kCodeLogin, row.result, row.name)});
  }
  EXPECT_EQ(announced_, (std::vector<int64_t>{1, 1, 1}));
}

TEST_F(TransTxtTest, ReplyWithHeaderInOtherCaseBecomesScreens) {
  GatewayAnswers({"xgmm 001", G("不允许修改密码！")});
  Translate(kCodePassword, "old     new     ");
  ASSERT_EQ(actions_.sent.size(), 1u);
  // Not "1": refused; the name field is columns 3 to 10 of the result line whatever it says.
  EXPECT_EQ(actions_.sent[0],
            LoginAnswerFrame(1, kCodePassword, 2, G("不允许修改密码！").substr(2, 8)));

  GatewayAnswers({"dc   001", "OK"});
  Translate(13, "A01 02B0001");
  EXPECT_EQ(handheld_.Header, "KT   001");
  // Header "dc" does not match "KT": the reply is not accepted and the busy text follows.
  ASSERT_EQ(actions_.sent.size(), 2u);
  EXPECT_EQ(actions_.sent[1], BusyText());

  GatewayAnswers({"kt   001", "OK"});
  Translate(13, "A01 02B0001");
  ASSERT_EQ(actions_.sent.size(), 3u);
  EXPECT_EQ(actions_.sent[2], "OK" + std::string(18, ' '));
  exchange::Lines request;
  ASSERT_TRUE(exchange::ReadLines(Txt("T1.TXT"), request));
  EXPECT_EQ(request, (exchange::Lines{"KT   001", "A01  02 B0001"}));
}

TEST_F(TransTxtTest, SilentGatewayGivesTheBusyTextAndForgetsTheRequest) {
  handheld_.LastRequest =
      "\x0D"
      "A01";
  Translate(13, "A01");
  EXPECT_EQ(actions_.sent, std::vector<Bytes>{BusyText()});
  EXPECT_TRUE(handheld_.LastRequest.empty());
}

TEST_F(TransTxtTest, OnlySlotsOneToEightAreAnnouncedHigherOnesGetTheBusyTextAtOnce) {
  port_.PortName = "COM8";
  GatewayAnswers({"", "OK"});
  Translate(13, "A01");
  EXPECT_EQ(announced_, std::vector<int64_t>{8});
  EXPECT_EQ(actions_.sent, std::vector<Bytes>{"OK" + std::string(18, ' ')});

  // The reply wait never takes slot 9 or above: their requests are written for the record
  // but not handed to the gateway, which would carry out an order the waiter is told failed.
  for (const char* name : {"COM9", "COM12"}) {
    SCOPED_TRACE(name);
    port_.PortName = name;
    actions_.sent.clear();
    auto start = std::chrono::steady_clock::now();
    Translate(13, "A01");
    // Nothing to wait for: the answer does not take the reply wait (400 ms here).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(actions_.sent, std::vector<Bytes>{BusyText()});
    exchange::Lines request;
    EXPECT_TRUE(exchange::ReadLines(Txt(exchange::RequestFileName(SlotOf(name))), request));
    EXPECT_EQ(request.front(), "KT   001");
    EXPECT_FALSE(gateway_endpoint_->Wait(50));
  }
}

TEST_F(TransTxtTest, PowerOnAndMessagesAreOnlyAnnounced) {
  Translate(kCodePowerOn, "");
  EXPECT_TRUE(actions_.sent.empty());
  auto message = gateway_endpoint_->Wait(1000);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->lparam, 1);

  Translate(kCodeMessage, std::string("200hello") + "\x01");
  EXPECT_EQ(actions_.sent, std::vector<Bytes>{ControlFrame(1, kCodeAck)});
  exchange::Lines request;
  ASSERT_TRUE(exchange::ReadLines(Txt("T1.TXT"), request));
  EXPECT_EQ(request, (exchange::Lines{"DX   001", "200 01"}));
}

TEST_F(TransTxtTest, HotelNameIsFoundWithoutRegardToCase) {
  EXPECT_FALSE(trans_->ReadHotelName());
  std::filesystem::create_directories(exchange::ExchangeFolder(folder_));
  exchange::WriteLines(Txt("酒店名称.txt"), {G("湖畔酒家"), "second"});
  EXPECT_EQ(trans_->ReadHotelName(), G("湖畔酒家"));
}

}  // namespace
}  // namespace driver
