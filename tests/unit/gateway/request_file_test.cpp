// A request file's version and age as the slot workers judge them.
#include "gateway/core/request_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "exchange/exchange_files.h"

namespace gateway {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

TEST(RequestAge, CommandStartsOnlyWhileTwoPosCallsStillFitTheDriversWait) {
  // 20 s of the driver's wait, two calls of 5 s, 3 s for the rest.
  EXPECT_EQ(LatestStartAge(5000ms), 7000ms);
  const Clock::time_point written = Clock::now();
  struct Case {
    const char* name;
    std::chrono::milliseconds age;
    bool too_old;
  } cases[] = {
      {"just announced", 0ms, false},      {"at the limit", 7000ms, false},
      {"past the limit", 7001ms, true},    {"after the driver gave up", 25000ms, true},
      {"clock set back", -60000ms, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TooOldToStart(written, written + c.age, 5000ms), c.too_old) << c.name;
}

TEST(RequestFile, EachWriteIsANewVersionWithItsTime) {
  const std::string path = ::testing::TempDir() + "/request-file-T1.TXT";
  ASSERT_TRUE(exchange::WriteExchangeLines(path, {"DC   001", "1001"}));
  // The driver wrote it ten seconds ago.
  const auto ten_ago = Clock::now() - 10s;
  timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = Clock::to_time_t(ten_ago);
  times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  RequestFile first;
  ASSERT_EQ(ReadRequestFile(path, first), exchange::FileRead::kOk);
  EXPECT_EQ(first.lines, (exchange::Lines{"DC   001", "1001"}));
  EXPECT_EQ(Clock::to_time_t(first.written), Clock::to_time_t(ten_ago));
  RequestFile again;
  ASSERT_EQ(ReadRequestFile(path, again), exchange::FileRead::kOk);
  EXPECT_EQ(again.stamp, first.stamp);  // a second notice of the same file

  // The waiter keys the same order again: same bytes, another version.
  ASSERT_TRUE(exchange::WriteExchangeLines(path, {"DC   001", "1001"}));
  RequestFile repeat;
  ASSERT_EQ(ReadRequestFile(path, repeat), exchange::FileRead::kOk);
  EXPECT_FALSE(repeat.stamp == first.stamp);
  EXPECT_GT(repeat.written, first.written);

  std::filesystem::remove(path);
  RequestFile missing;
  EXPECT_EQ(ReadRequestFile(path, missing), exchange::FileRead::kMissing);
}

}  // namespace
}  // namespace gateway
