// The log's earlier days gzipped: a day's file comes back from zcat byte for byte, what an
// interrupted pass left is mended by the next one, and a logger that goes away in the
// middle of a pass leaves every day whole.
#include "gateway/core/log_compression.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "exchange/gbk.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;

const std::atomic<bool> kGoOn{false};

// A day of log lines as the gateway writes them (GBK, CR LF), varied so that it does not
// shrink to nothing: stamps, request lines, JSON bodies with Chinese names.
std::string LogDay(const std::string& date, size_t bytes, unsigned seed) {
  std::mt19937 engine(seed);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  const std::string dishes[] = {exchange::G("宫保鸡丁"), exchange::G("鱼香肉丝"),
                                exchange::G("清蒸鲈鱼"), exchange::G("米饭")};
  std::string day;
  while (day.size() < bytes) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %02u:%02u:%02u    ", date.c_str(), random() % 24,
                  random() % 60, random() % 60);
    const unsigned slot = random() % 8 + 1;
    day += stamp + ("T" + std::to_string(slot) + "-BEGIN---\r\n");
    day +=
        stamp + ("DC," + std::to_string(random() % 240) + "," + std::to_string(random()) + "\r\n");
    day += stamp + ("{\"goodsName\":\"" + dishes[random() % 4] +
                    "\",\"qty\":" + std::to_string(random() % 9) + ",\"traceId\":\"" +
                    std::to_string(random()) + "\"}\r\n");
    day += stamp + exchange::G("下单成功") + "\r\n";
  }
  day.resize(bytes);  // the last line may be cut: the bytes come back whatever they are
  return day;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the system's zcat reads from `path`.
std::string Zcat(const fs::path& path) {
  std::string content;
  FILE* pipe = ::popen(("zcat -- '" + path.string() + "'").c_str(), "r");
  if (pipe == nullptr) return content;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) content.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << "zcat " << path;
  return content;
}

class LogCompressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("compression-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    log_ = root_ / "Log";
    fs::remove_all(root_);
    fs::create_directories(log_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(log_))
      names.insert(entry.path().filename().string());
    return names;
  }
  static std::string Raw(const std::string& date) { return "ErrorLog" + date + ".TXT"; }
  static std::string Packed(const std::string& date) { return Raw(date) + ".gz"; }
  static std::string Temporary(const std::string& date) { return "." + Packed(date) + ".tmp"; }

  fs::path root_;
  fs::path log_;
};

TEST_F(LogCompressionTest, EarlierDaysBecomeGzipFilesThatReadBackByteForByte) {
  const std::string busy = LogDay("2025-04-13", 3 * 1024 * 1024, 1);
  WriteFile(log_ / Raw("2025-04-13"), busy);
  WriteFile(log_ / Raw("2025-04-14"), "");  // a day without a line
  WriteFile(log_ / Raw("2025-04-15"), "today\r\n");
  WriteFile(log_ / Raw("2025-04-16"), "a day after today: the clock was wrong\r\n");
  WriteFile(log_ / "notes.TXT", "not the log's\r\n");

  CompressionOutcome outcome = CompressOldLogs(log_.string() + "/", "2025-04-15", kGoOn);
  EXPECT_EQ(outcome.compressed, 2);
  EXPECT_TRUE(outcome.failure.empty()) << outcome.failure;
  EXPECT_EQ(Names(), (std::set<std::string>{Packed("2025-04-13"), Packed("2025-04-14"),
                                            Raw("2025-04-15"), Raw("2025-04-16"), "notes.TXT"}));
  EXPECT_EQ(Zcat(log_ / Packed("2025-04-13")), busy);
  EXPECT_EQ(Zcat(log_ / Packed("2025-04-14")), "");
  EXPECT_LT(fs::file_size(log_ / Packed("2025-04-13")), busy.size() / 4);
  EXPECT_EQ(ReadFile(log_ / Raw("2025-04-15")), "today\r\n");

  // A second pass finds nothing to do.
  outcome = CompressOldLogs(log_.string(), "2025-04-15", kGoOn);
  EXPECT_EQ(outcome.compressed, 0);
}

// What a crash (or another process's pass at work) can leave, one day each.
TEST_F(LogCompressionTest, WhatAnInterruptedPassLeftIsMendedByTheNextOne) {
  // 04-11: the whole .gz beside its raw day: a pass died between its rename and the
  // removal. 04-12: lines written to a day after its .gz was made (the clock was set back).
  const std::string day11 = LogDay("2025-04-11", 200 * 1024, 11);
  const std::string day12 = LogDay("2025-04-12", 100 * 1024, 12);
  const std::string late12 = LogDay("2025-04-12", 50 * 1024, 13);
  WriteFile(log_ / Raw("2025-04-11"), day11);
  WriteFile(log_ / Raw("2025-04-12"), day12);
  ASSERT_EQ(CompressOldLogs(log_.string(), "2025-04-13", kGoOn).compressed, 2);
  const std::string packed11 = ReadFile(log_ / Packed("2025-04-11"));
  WriteFile(log_ / Raw("2025-04-11"), day11);
  WriteFile(log_ / Raw("2025-04-12"), late12);
  // 04-10: a temporary nobody holds: the pass that wrote it died.
  const std::string day10 = LogDay("2025-04-10", 200 * 1024, 10);
  WriteFile(log_ / Raw("2025-04-10"), day10);
  WriteFile(log_ / Temporary("2025-04-10"), "\x1f\x8b half a file");
  // 04-09: a temporary another process is writing right now: its lock says so.
  WriteFile(log_ / Raw("2025-04-09"), "held\r\n");
  WriteFile(log_ / Temporary("2025-04-09"), "being written");
  const int held = ::open((log_ / Temporary("2025-04-09")).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // 04-08: a leftover whose raw day is gone.
  WriteFile(log_ / Temporary("2025-04-08"), "\x1f\x8b");

  const CompressionOutcome outcome = CompressOldLogs(log_.string(), "2025-04-13", kGoOn);
  ::close(held);
  EXPECT_EQ(outcome.leftovers_removed, 2);  // 04-08 and 04-10, not the one held
  EXPECT_EQ(outcome.compressed, 3);         // 04-10, 04-11 (its raw removed) and 04-12
  EXPECT_EQ(Names(),
            (std::set<std::string>{Raw("2025-04-09"), Temporary("2025-04-09"), Packed("2025-04-10"),
                                   Packed("2025-04-11"), Packed("2025-04-12")}));
  EXPECT_EQ(Zcat(log_ / Packed("2025-04-10")), day10);
  EXPECT_EQ(ReadFile(log_ / Packed("2025-04-11")), packed11);  // not added twice
  EXPECT_EQ(Zcat(log_ / Packed("2025-04-12")), day12 + late12);
}

// The housekeeping thread is still compressing when the logger goes away (a service that
// stops): it ends after the day under way, and every day is whole, raw or compressed.
// Lines are written while it works.
TEST_F(LogCompressionTest, ALoggerThatGoesAwayMidPassLeavesEveryDayWhole) {
  auto now = std::chrono::system_clock::now();
  std::vector<std::pair<std::string, std::string>> days;
  for (int age = 1; age <= 8; ++age) {
    const std::string date = DateText(now - std::chrono::hours(24) * age);
    days.emplace_back(date, LogDay(date, 2 * 1024 * 1024, age));
    WriteFile(log_ / Raw(date), days.back().second);
  }
  {
    Logger log(log_.string(), nullptr);
    log.SetRetention({0, 0}, "");
    for (int i = 0; i < 200; ++i) log.WriteLog(Logger::kNormal, "serving " + std::to_string(i));
  }
  auto check = [&] {
    for (const auto& [date, content] : days) {
      const bool raw = fs::exists(log_ / Raw(date));
      const bool packed = fs::exists(log_ / Packed(date));
      EXPECT_NE(raw, packed) << date;
      EXPECT_EQ(raw ? ReadFile(log_ / Raw(date)) : Zcat(log_ / Packed(date)), content) << date;
      EXPECT_FALSE(fs::exists(log_ / Temporary(date))) << date;
    }
  };
  check();
  Logger log(log_.string(), nullptr);
  log.SetRetention({0, 0}, "");
  log.WaitForHousekeeping();
  check();
  for (const auto& day : days) EXPECT_TRUE(fs::exists(log_ / Packed(day.first))) << day.first;
}

}  // namespace
}  // namespace gateway
