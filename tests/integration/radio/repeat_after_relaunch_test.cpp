// The whole chain with the real programs and the POS substitute: a handheld's order is
// carried out while its driver is killed, the gateway's watchdog relaunches the driver, and
// the handheld, having read nothing, sends the order again to the new driver.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "driver/admin/settings_file.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/process_identity.h"
#include "possim/possim_fixture.h"
#include "sim_station.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

using namespace std::chrono_literals;
using handheldsim::Received;
using handheldsim::Request;
using handheldsim::SimStation;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The order as handheld 1 keys it: the table's record, then one portion of 宫保鸡丁 (the
// handheld code 97201), each a 40-byte item in a packet of its own, keyed at 09:05:07.
Request Order(const std::string& table) {
  auto item = [&](const std::string& dish) {
    return Pad(table, 7) + Pad(dish, 5) + Pad(dish.empty() ? "" : "1", 4) + Pad("", 12) +
           Pad("", 2) + "0" + "\x0A\x06\x08" + "A001" + "04";
  };
  return Request{kCodeOrder, {item(""), item("97201")}, false};
}

std::string WithoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

class RepeatAfterRelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Snapshot();
    CleanUp();
    db_.Exec(
        "INSERT INTO tbl_handzr_code (group_type, group_oldid, group_oldcode, group_oldname, "
        "handzr_code) VALUES ('GD', 100201, 'SKU100201', '宫保鸡丁', '97201')");
    const std::string token =
        db_.Value("SELECT local_field FROM tbl_local_cache WHERE local_key='accessToken'");
    db_.Exec(
        "INSERT INTO tbl_handzr_set (hand_type, hand_code, account_id, account_code, "
        "account_name, account_token) VALUES ('ZR', '001', 10001, 'A001', '张三', '" +
        token + "')");
    const char* db_port = std::getenv("KELMAR_DB_PORT");
    possim_ = folder_.Start("possim", {"--port", "8091", "--db-port", db_port ? db_port : "3308"});
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(Possim().Get("/possim/fault")); }))
        << "possim did not start";

    std::string error;
    station_ = SimStation::Create("COM1", &error);
    ASSERT_TRUE(station_) << error;
    station_->AddHandheld(1);
    station_->Start();
    ASSERT_TRUE(SettingsFile(folder_.File("Orvex.dat")).WriteSetting("COM1", station_->device()));
    folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
    folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1"});
    folder_.WriteUtf8Lines("TXT/酒店名称.TXT", {"湖畔酒家"});
    folder_.WriteConfig({"AutoOpenOrvex=1", "IsUseGoodsCodeSet=1"});
    gateway_ = folder_.Start("KelmarHand", {"--headless"});
    ASSERT_TRUE(WaitUntil([&] { return !station_->DriverFrames().empty(); }, 20s))
        << "Orvex did not poll COM1";
  }
  void TearDown() override {
    if (gateway_ > 0) folder_.Stop(gateway_);
    if (station_) station_->Stop();
    if (possim_ > 0) folder_.Stop(possim_);
    CleanUp();
    db_.Restore();
  }
  void CleanUp() {
    db_.Exec("DELETE FROM tbl_handzr_set WHERE hand_code = '001'");
    db_.Exec("DELETE FROM tbl_handzr_code WHERE handzr_code = '97201'");
  }

  httplib::Client Possim() { return httplib::Client("127.0.0.1", 8091); }
  size_t PosRequests(const std::string& path) {
    auto answer = Possim().Get(("/possim/requests?path=" + path).c_str());
    if (!answer) return 0;
    return possim_test::Json::parse(answer->body)["count"].get<size_t>();
  }
  std::vector<Received> Got() {
    std::vector<Received> out;
    station_->With(1, [&](handheldsim::SimHandheld& handheld) { out = handheld.received(); });
    return out;
  }
  // The driver the gateway bound last, from its log line "…端点:<pid>".
  pid_t BoundDriver() {
    const std::string log = folder_.GatewayLogUtf8();
    const std::string mark = "端点:";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return -1;
    return static_cast<pid_t>(std::strtol(log.c_str() + at + mark.size(), nullptr, 10));
  }
  size_t Logged(const std::string& text) {
    const std::string log = folder_.GatewayLogUtf8();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  possim_test::TestDb db_;
  ProgramFolder folder_{{"KelmarHand", "Orvex", "possim"}};
  std::unique_ptr<SimStation> station_;
  pid_t possim_ = -1;
  pid_t gateway_ = -1;
};

TEST_F(RepeatAfterRelaunchTest, TheOrderIsBookedOnceAndTheRepeatReadsTheOriginalReply) {
  // The POS takes its time over the order, long enough to kill the driver meanwhile.
  ASSERT_EQ(Possim()
                .Post("/possim/fault",
                      R"({"mode":"slow","count":1,"path":"order/cjcdCreate","delayMs":3000})",
                      "application/json")
                ->status,
            200);
  station_->With(1, [&](handheldsim::SimHandheld& handheld) { handheld.Queue(Order("1001")); });
  ASSERT_TRUE(WaitUntil([&] { return PosRequests("order/cjcdCreate") == 1; }, 20s));
  const pid_t first_driver = BoundDriver();
  ASSERT_TRUE(exchange::RunsExecutable(first_driver, folder_.File("Orvex")));
  ASSERT_EQ(::kill(first_driver, SIGKILL), 0);

  // The gateway finishes the order; its reply has no driver to read it.
  ASSERT_TRUE(WaitUntil(
      [&] { return Logged("点菜成功") >= 1 && folder_.ReadUtf8Lines("TXT/R1.TXT").size() == 2; },
      20s));
  const std::string reply = folder_.ReadUtf8Lines("TXT/R1.TXT").at(1);
  EXPECT_TRUE(Got().empty());

  // The watchdog relaunches the driver; the handheld's order goes to it again.
  ASSERT_TRUE(WaitUntil([&] { return !Got().empty(); }, 60s)) << "the repeat got no answer";
  EXPECT_NE(BoundDriver(), first_driver);
  // The screens hold the reply's text, cut into rows of 20 bytes.
  std::string screens;
  for (const Received& got : Got()) screens += exchange::ToUtf8(got.data);
  EXPECT_EQ(WithoutSpaces(screens), WithoutSpaces(reply));
  EXPECT_EQ(Logged("重复请求(通讯程序重启前已执行),重发原回复: DC   001"), 1u);
  EXPECT_EQ(PosRequests("order/cjcdCreate"), 1u);
  const std::string order =
      db_.Value("SELECT order_key FROM tbl_table_info WHERE table_code='1001'");
  EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM tbl_order_detail WHERE order_no='" + order +
                      "' AND sku_code='SKU100201'"),
            "1");
}

}  // namespace
}  // namespace driver
