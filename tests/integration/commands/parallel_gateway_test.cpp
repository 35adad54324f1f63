// The real gateway, headless, with the driver's real link code (driverprobe) and the real
// POS substitute on the gateway's POS port: requests posted on eight slots at once, and a
// gateway held up while requests wait.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "commands/eight_handhelds.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "possim/possim_fixture.h"
#include "support/driver_side.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using testing_support::DriverSide;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

const char* const kFreeTables[] = {"1001", "1002", "1004", "1005", "1007", "1008", "1009", "1010"};

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// An order of one dish (the handheld code 97201 of 宫保鸡丁) on `table` from handheld `hand`,
// GBK as the driver writes it.
exchange::Lines Order(int hand, const std::string& table) {
  auto record = [&](const std::string& dish) {
    return Pad(table, 7) + " " + Pad(dish, 5) + " " + Pad(dish.empty() ? "" : "1", 4) + " " +
           Pad("", 12) + " " + Pad("", 2) + " 0 09:05:07 A001 04";
  };
  return {"DC   " + std::to_string(hand), record(""), record("97201")};
}

class ParallelGatewayTest : public ::testing::Test {
 protected:
  ParallelGatewayTest() : folder_({"KelmarHand", "possim"}) {}

  void SetUp() override {
    db_ = std::make_unique<possim_test::TestDb>();
    db_->Snapshot();
    const char* db_port = std::getenv("KELMAR_DB_PORT");
    possim_ = folder_.Start("possim", {"--port", "8091", "--db-port", db_port ? db_port : "3308"});
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(Possim().Get("/possim/fault")); }))
        << "possim did not start";
    folder_.WriteConfig({"AutoOpenOrvex=0", "IsUseGoodsCodeSet=1"});
    gateway_ = folder_.Start("KelmarHand", {"--headless"});
    ASSERT_TRUE(WaitUntil(
        [&] { return exchange::IsEndpointAlive(folder_.path(), std::to_string(gateway_)); }));
    // The gateway's own tables exist once it says it has started (a fresh database has none
    // of them).
    ASSERT_TRUE(WaitUntil(
        [&] { return folder_.GatewayLogUtf8().find("已启动，通讯端点") != std::string::npos; }));
    gateway_test::AddEightHandhelds(*db_);

    driver_ = std::make_unique<DriverSide>(folder_, gateway_);
    driver_->Announce();
    ASSERT_TRUE(WaitUntil([&] {
      return folder_.GatewayLogUtf8().find("端点:" + std::to_string(driver_->endpoint())) !=
             std::string::npos;
    }));
  }
  void TearDown() override {
    driver_.reset();
    if (gateway_ > 0) folder_.Stop(gateway_);
    if (possim_ > 0) folder_.Stop(possim_);
    gateway_test::RemoveEightHandhelds(*db_);
    db_->Restore();
  }

  httplib::Client Possim() { return httplib::Client("127.0.0.1", 8091); }
  // POS requests possim received on `path` (on any path when empty).
  size_t Received(const std::string& path) {
    auto answer = Possim().Get(
        ("/possim/requests" + (path.empty() ? std::string() : "?path=" + path)).c_str());
    if (!answer) return 0;
    return possim_test::Json::parse(answer->body)["count"].get<size_t>();
  }
  // The slots the gateway has posted a reply for.
  std::map<int64_t, int> Replies() {
    std::map<int64_t, int> slots;
    for (const auto& message : driver_->Received())
      if (message.msg == exchange::kWmLink && message.lparam >= 1 && message.lparam <= 8)
        ++slots[message.lparam];
    return slots;
  }
  size_t Logged(const std::string& text) {
    const std::string log = folder_.GatewayLogUtf8();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  ProgramFolder folder_;
  std::unique_ptr<possim_test::TestDb> db_;
  pid_t possim_ = -1;
  pid_t gateway_ = -1;
  std::unique_ptr<DriverSide> driver_;
};

// Eight stations post an order at the same moment and the POS takes 3 s for each: every
// request is carried out and answered (one after another, the later ones would start too
// late and be refused as too old), each about one POS call after its post.
TEST_F(ParallelGatewayTest, EightSlotsPostedAtOnceAreAllAnswered) {
  ASSERT_TRUE(Possim()
                  .Post("/possim/fault",
                        R"({"mode":"slow","count":0,"path":"order/cjcdCreate","delayMs":3000})",
                        "application/json")
                  ->status == 200);
  const auto posted = std::chrono::steady_clock::now();
  for (int slot = 1; slot <= 8; ++slot)
    driver_->Send(slot, Order(900 + slot, kFreeTables[slot - 1]));
  std::map<int64_t, double> seconds;  // when each slot's reply came, from the first post
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& [slot, count] : Replies())
          if (seconds.count(slot) == 0)
            seconds[slot] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - posted).count();
        return seconds.size() == 8;
      },
      60s));
  for (const auto& [slot, at] : seconds)
    RecordProperty("reply_slot_" + std::to_string(slot) + "_ms", static_cast<int>(at * 1000));

  for (int slot = 1; slot <= 8; ++slot) {
    std::vector<std::string> reply = folder_.ReadUtf8Lines("TXT/R" + std::to_string(slot) + ".TXT");
    ASSERT_EQ(reply.size(), 2u) << slot;
    EXPECT_EQ(reply[1].rfind("点菜成功！", 0), 0u) << reply[1];
  }
  EXPECT_EQ(Received("order/cjcdCreate"), 8u);
  EXPECT_EQ(Logged("请求已超过通讯程序等待时间"), 0u);
}

// The gateway is held up for longer than the driver waits while two requests are pending:
// neither is carried out nor answered, the log says so, and the waiter's repeat is served.
TEST_F(ParallelGatewayTest, RequestsPendingWhileTheGatewayWasHeldUpAreNotCarriedOut) {
  ASSERT_EQ(::kill(gateway_, SIGSTOP), 0);
  driver_->Send(1, Order(901, "1001"));
  driver_->Send(2, Order(902, "1002"));
  // The hold itself: the driver's 20 s wait runs out meanwhile.
  std::this_thread::sleep_for(25s);
  ASSERT_EQ(::kill(gateway_, SIGCONT), 0);

  ASSERT_TRUE(WaitUntil([&] {
    return Logged("请求已超过通讯程序等待时间,未执行: DC   901") == 1 &&
           Logged("请求已超过通讯程序等待时间,未执行: DC   902") == 1;
  }));
  EXPECT_EQ(Received(""), 0u) << "nothing reached the POS";
  EXPECT_FALSE(std::filesystem::exists(folder_.File("TXT/R1.TXT")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("TXT/R2.TXT")));
  EXPECT_TRUE(Replies().empty());

  // The waiter on station 1 keys the order again.
  exchange::Lines reply = driver_->Exchange(1, Order(901, "1001"));
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(exchange::ToUtf8(reply[0]).rfind("点菜成功！", 0), 0u) << exchange::ToUtf8(reply[0]);
  EXPECT_EQ(Received("order/cjcdCreate"), 1u);
  EXPECT_EQ(db_->Value("SELECT table_status FROM tbl_table_info WHERE table_code='1002'"), "0");
}

// A handheld that read no reply sends its request again. A relaunched driver, or the driver
// of a restarted gateway, no longer knows the original: the gateway answers the repeat
// with the reply it wrote then, and the POS books the order once. A login is always
// carried out, and a driver that got the reply judges its own repeats.
TEST_F(ParallelGatewayTest, ARepeatToANewDriverGetsTheOriginalReplyAndIsBookedOnce) {
  const exchange::Lines login = {"DL   903", "SN00000903 A001 123456"};
  const exchange::Lines first = driver_->Exchange(1, Order(901, "1001"));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(exchange::ToUtf8(first[0]).rfind("点菜成功！", 0), 0u) << exchange::ToUtf8(first[0]);
  ASSERT_EQ(driver_->Exchange(3, login).size(), 1u);
  EXPECT_EQ(Received("login"), 1u);

  // The driver dies before the handheld read its screens; its relaunch gets the repeats.
  driver_->Kill();
  auto relaunched = std::make_unique<DriverSide>(folder_, gateway_);
  relaunched->Announce();
  ASSERT_TRUE(WaitUntil([&] { return Logged("端点:" + std::to_string(relaunched->pid())) == 1; }));
  EXPECT_EQ(relaunched->Exchange(1, Order(901, "1001")), first);
  EXPECT_EQ(Received("order/cjcdCreate"), 1u);
  EXPECT_EQ(Logged("重复请求(通讯程序重启前已执行),重发原回复: DC   901"), 1u);
  EXPECT_EQ(relaunched->Exchange(3, login).size(), 1u);
  EXPECT_EQ(Received("login"), 2u) << "a login is never answered from memory";

  // The new driver had the reply: the same order it announces again is a new one to it
  // (its reply was delivered), and is booked.
  exchange::Lines again = relaunched->Exchange(1, Order(901, "1001"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(exchange::ToUtf8(again[0]).rfind("点菜成功！", 0), 0u);
  EXPECT_EQ(Received("order/cjcdCreate"), 2u);

  // The reply of station 2 is written, then the service manager restarts the gateway and
  // its driver before the handheld read it.
  relaunched->Send(2, Order(902, "1002"));
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& message : relaunched->Received())
      if (message.msg == exchange::kWmLink && message.lparam == 2) return true;
    return false;
  }));
  const std::vector<std::string> written = folder_.ReadUtf8Lines("TXT/R2.TXT");
  ASSERT_EQ(folder_.Stop(gateway_), 0);
  relaunched.reset();
  driver_.reset();
  gateway_ = folder_.Start("KelmarHand", {"--headless"});
  ASSERT_TRUE(WaitUntil(
      [&] { return exchange::IsEndpointAlive(folder_.path(), std::to_string(gateway_)); }));
  driver_ = std::make_unique<DriverSide>(folder_, gateway_);
  driver_->Announce();
  ASSERT_TRUE(WaitUntil([&] { return Logged("端点:" + std::to_string(driver_->pid())) >= 1; }));
  exchange::Lines repeat = driver_->Exchange(2, Order(902, "1002"));
  ASSERT_EQ(repeat.size(), 1u);
  EXPECT_EQ(exchange::ToUtf8(repeat[0]), written.at(1));
  EXPECT_EQ(Received("order/cjcdCreate"), 3u);
  EXPECT_EQ(Logged("重复请求(通讯程序重启前已执行),重发原回复: DC   902"), 1u);
}

}  // namespace
