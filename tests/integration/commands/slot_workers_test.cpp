// The slot workers against the real database and the real POS substitute: requests of
// different slots in flight at the same time, one table's requests one after another, the
// guard against requests the driver has given up on, and the stop.
#include "gateway/slot_workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "commands/eight_handhelds.h"
#include "exchange/exchange_files.h"
#include "exchange/gbk.h"
#include "gateway/core/schema.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_transport.h"
#include "possim/possim_fixture.h"
#include "support/program_folder.h"
#include "support/recording_pane.h"
#include "support/wait.h"

namespace gateway {
namespace {

using namespace std::chrono_literals;
using exchange::G;

// Free tables of the demo restaurant, one per slot.
const char* const kFreeTables[] = {"1001", "1002", "1004", "1005", "1007", "1008", "1009", "1010"};

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// An order of one dish (the handheld code 97201 of 宫保鸡丁) on `table` from handheld `hand`.
exchange::Lines Order(const std::string& hand, const std::string& table) {
  auto record = [&](const std::string& dish) {
    return Pad(table, 7) + " " + Pad(dish, 5) + " " + Pad(dish.empty() ? "" : "1", 4) + " " +
           Pad("", 12) + " " + Pad("", 2) + " 0 09:05:07 A001 04";
  };
  return {"DC   " + hand, record(""), record("97201")};
}

// One POS call as the transport saw it.
struct Call {
  std::string path;
  std::thread::id worker;
};

class SlotWorkersTest : public possim_test::PossimTest {
 protected:
  void SetUp() override {
    PossimTest::SetUp();
    ASSERT_TRUE(ConnectLocalDb(db_gateway_, config_)) << db_gateway_.last_error();
    EnsureSchema(db_gateway_);
    pos_info_ = LoadPosInfo(db_gateway_);
    identity_ = DeriveIdentity(folder_.path());
    config_.is_use_goods_code_set = 1;
    gateway_test::AddEightHandhelds(*db_);
    std::filesystem::create_directories(folder_.File("TXT"));
  }
  void TearDown() override {
    workers_.reset();
    gateway_test::RemoveEightHandhelds(*db_);
    PossimTest::TearDown();
  }

  void StartWorkers() {
    const int port = possim_->port();
    workers_ = std::make_unique<SlotWorkers>(
        folder_.path(), config_, identity_, pos_info_, log_,
        [this, port](const std::string& path, const std::string& body) {
          {
            std::lock_guard lock(mutex_);
            most_in_flight_[path] = std::max(most_in_flight_[path], ++in_flight_[path]);
            calls_.push_back({path, std::this_thread::get_id()});
          }
          struct Landed {
            SlotWorkersTest* test;
            std::string path;
            ~Landed() {
              std::lock_guard lock(test->mutex_);
              --test->in_flight_[path];
            }
          } landed{this, path};
          return PostPosJson(PosUrl("127.0.0.1", path, port), body);
        },
        [this](int64_t slot) {
          std::lock_guard lock(mutex_);
          replies_.insert(slot);
          replied_.notify_all();
        },
        5000ms);
  }

  // Writes the request file of `slot`, as the driver does, `age` before now.
  void Announce(int slot, const exchange::Lines& request,
                std::chrono::seconds age = std::chrono::seconds(0)) {
    const std::string path = folder_.File("TXT/T" + std::to_string(slot) + ".TXT");
    ASSERT_TRUE(exchange::WriteExchangeLines(path, request));
    if (age.count() != 0) {
      timespec times[2];
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec =
          std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
      times[1].tv_nsec = 0;
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    workers_->Request(slot);
  }
  bool AwaitReplies(size_t count) {
    std::unique_lock lock(mutex_);
    return replied_.wait_for(lock, 60s, [&] { return replies_.size() >= count; });
  }
  // Waits until what is queued on `slot` now has run.
  void Drain(int slot) {
    ASSERT_TRUE(workers_->RunAndWait(slot, [](SlotSession&) {}));
  }
  std::vector<std::string> Reply(int slot) {
    return folder_.ReadUtf8Lines("TXT/R" + std::to_string(slot) + ".TXT");
  }
  size_t Received(const std::string& path) {
    return possim_->Get("/possim/requests?path=" + path).json["count"].get<size_t>();
  }
  size_t Logged(const std::string& text) {
    size_t count = 0;
    for (const auto& line : pane_.lines) count += line.find(text) != std::string::npos;
    return count;
  }
  // Every call on `path` (every call when empty) waits `delay_ms` at the POS.
  void SetFault(const std::string& path, int delay_ms) {
    possim_test::Json fault{{"mode", "slow"}, {"count", 0}, {"delayMs", delay_ms}};
    if (!path.empty()) fault["path"] = path;
    ASSERT_EQ(possim_->Post("/possim/fault", fault.dump()).status, 200);
  }

  testing_support::ProgramFolder folder_;
  Config config_;
  Identity identity_;
  PosInfo pos_info_;
  Database db_gateway_;
  testing_support::RecordingPane pane_;
  Logger log_{"", &pane_};
  std::unique_ptr<SlotWorkers> workers_;

  std::mutex mutex_;
  std::condition_variable replied_;
  std::set<int64_t> replies_;                  // guarded by mutex_
  std::map<std::string, int> in_flight_;       // guarded by mutex_
  std::map<std::string, int> most_in_flight_;  // guarded by mutex_
  std::vector<Call> calls_;                    // guarded by mutex_
};

// Eight stations order at once while the POS takes 3 s for each order: all eight orders
// are at the POS together, every one is booked and answered, and each request's log lines
// stay one block.
TEST_F(SlotWorkersTest, EightSlotsOrderAtTheSameTime) {
  StartWorkers();
  SetFault("order/cjcdCreate", 3000);
  for (int slot = 1; slot <= 8; ++slot)
    Announce(slot, Order(std::to_string(900 + slot), kFreeTables[slot - 1]));
  ASSERT_TRUE(AwaitReplies(8));

  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(most_in_flight_["order/cjcdCreate"], 8);
  }
  for (int slot = 1; slot <= 8; ++slot) {
    std::vector<std::string> reply = Reply(slot);
    ASSERT_EQ(reply.size(), 2u) << slot;
    EXPECT_EQ(reply[0], "DC   " + std::to_string(900 + slot));
    EXPECT_EQ(reply[1].rfind("点菜成功！", 0), 0u) << reply[1];
  }
  EXPECT_EQ(Received("order/cjcdCreate"), 8u);
  EXPECT_EQ(Logged("请求已超过通讯程序等待时间"), 0u);

  // Each block runs from the request's first line to its end line without another's.
  size_t blocks = 0;
  bool inside = false;
  for (const auto& line : pane_.lines) {
    if (line == "T1-BEGIN---") {
      EXPECT_FALSE(inside) << "a block began inside another";
      inside = true;
      ++blocks;
    } else if (line == "=========================") {
      inside = false;
    }
  }
  EXPECT_EQ(blocks, 8u);
}

// Two stations order on the same free table at once: the second waits until the first has
// opened the table and booked its dish, then books onto the same order.
TEST_F(SlotWorkersTest, OneTableServesOneRequestAtATime) {
  StartWorkers();
  SetFault("", 700);  // every call takes a while, so the two would overlap
  Announce(1, Order("901", "1001"));
  Announce(2, Order("902", "1001"));
  ASSERT_TRUE(AwaitReplies(2));

  EXPECT_EQ(Reply(1).at(1).rfind("点菜成功！", 0), 0u);
  EXPECT_EQ(Reply(2).at(1).rfind("点菜成功！", 0), 0u);
  EXPECT_EQ(Received("table/tableOperate"), 1u) << "the table is opened once";
  EXPECT_EQ(db_->Value("SELECT COUNT(*) FROM tbl_order_detail d JOIN tbl_table_info t ON "
                       "t.order_key = d.order_no WHERE t.table_code = '1001'"),
            "2");
  // The calls of one request are not interleaved with the other's.
  std::lock_guard lock(mutex_);
  size_t changes = 0;
  for (size_t i = 1; i < calls_.size(); ++i) changes += calls_[i].worker != calls_[i - 1].worker;
  EXPECT_EQ(changes, 1u);
}

// A request announced longer ago than a command can still be answered in is not carried
// out and gets no reply; a second notice of that file neither; the waiter's repeat is.
TEST_F(SlotWorkersTest, RequestTheDriverGaveUpOnIsNotCarriedOut) {
  StartWorkers();
  Announce(3, Order("903", "1004"), 25s);
  Drain(3);
  EXPECT_EQ(Logged("请求已超过通讯程序等待时间,未执行: DC   903"), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("TXT/R3.TXT")));
  EXPECT_EQ(possim_->Get("/possim/requests").json["count"], 0) << "nothing reached the POS";

  Announce(3, Order("903", "1004"));
  ASSERT_TRUE(AwaitReplies(1));
  EXPECT_EQ(Reply(3).at(1).rfind("点菜成功！", 0), 0u);
  workers_->Request(3);  // the same file announced once more
  Drain(3);
  EXPECT_EQ(Received("order/cjcdCreate"), 1u);
}

// Stopped while an order opens its table, the worker ends with that call: the order is not
// sent, its failure is logged and answered, and what waited on the slot is not started.
TEST_F(SlotWorkersTest, StopEndsWithTheCallUnderWay) {
  StartWorkers();
  SetFault("table/tableOperate", 1500);
  Announce(5, Order("905", "1005"));
  workers_->Run(5, [&](SlotSession&) { ADD_FAILURE() << "started after the stop"; });
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    std::lock_guard lock(mutex_);
    return in_flight_["table/tableOperate"] == 1;
  }));
  workers_->Stop();

  EXPECT_EQ(Received("table/tableOperate"), 1u);
  EXPECT_EQ(Received("order/cjcdCreate"), 0u);
  EXPECT_EQ(Logged("网关正在关闭，请求未发送"), 1u);
  EXPECT_EQ(Logged("网关正在关闭，通道5排队的1项工作未执行"), 1u);
  EXPECT_EQ(pane_.lines.back(), "=========================");
  EXPECT_EQ(Reply(5).at(1).rfind("点菜失败！", 0), 0u);
  EXPECT_FALSE(workers_->Run(5, [](SlotSession&) {}));
}

}  // namespace
}  // namespace gateway
