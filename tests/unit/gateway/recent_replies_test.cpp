// The gateway's memory of each handheld's last request and reply: which repeats it answers
// in place of the relaunched driver, and that it survives in its file.
#include "gateway/core/recent_replies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"

namespace gateway {
namespace {

using namespace std::chrono_literals;
using Clock = RecentReplies::Clock;
using exchange::G;
using exchange::Lines;

const Lines kOrder = {"DC   001", "1001    10201 1    09:05:07 A001 04"};
const Lines kOrderReply = {"DC   001", G("点菜成功！台号:1001")};

class RecentRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "/recent-replies-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::string path_;
  const Clock::time_point start_ = Clock::now();
};

TEST_F(RecentRepliesTest, ARepeatIsAnsweredOnlyForAnotherDriverRunInsideTheDriversWindow) {
  struct Case {
    const char* name;
    Lines request;
    std::string repeat_run;
    std::chrono::seconds age;
    bool replayed;
  } cases[] = {
      {"order, driver relaunched", kOrder, "B", 5s, true},
      {"order, same driver", kOrder, "A", 5s, false},
      {"order, driver unknown", kOrder, "", 5s, false},
      {"order, inside ten minutes", kOrder, "B", 599s, true},
      {"order, after ten minutes", kOrder, "B", 600s, false},
      {"set meal, inside ten minutes", {"TC   001", "1003    10201    1"}, "B", 300s, true},
      {"query, inside 30 s", {"ZDCX 001", "1003    0001"}, "B", 29s, true},
      {"query, after 30 s", {"ZDCX 001", "1003    0001"}, "B", 30s, false},
      {"request older than the original", kOrder, "B", -1s, false},
      {"login", {"DL   001", "SN00000001 A001 123456"}, "B", 1s, false},
      {"password change", {"XGMM 001", "old      new     "}, "B", 1s, false},
      {"message to the front desk", {"DX   001", "200 01"}, "B", 1s, false},
  };
  for (const auto& c : cases) {
    RecentReplies replies(path_);
    const Lines reply = {c.request.front(), "reply"};
    replies.Remember(1, c.request, reply, start_, "A");
    std::optional<Lines> got = replies.Replay(1, c.request, start_ + c.age, c.repeat_run);
    EXPECT_EQ(got.has_value(), c.replayed) << c.name;
    if (got) {
      EXPECT_EQ(*got, reply) << c.name;
    }
  }
}

TEST_F(RecentRepliesTest, EachHandheldOfEachSlotHasItsOwnMemoryAndMovesOn) {
  RecentReplies replies(path_);
  replies.Remember(1, kOrder, kOrderReply, start_, "A");
  Lines other_hand = kOrder;
  other_hand[0] = "DC   002";
  EXPECT_FALSE(replies.Replay(1, other_hand, start_ + 1s, "B"));
  EXPECT_FALSE(replies.Replay(2, kOrder, start_ + 1s, "B")) << "another slot";
  // A login or a power-on leaves the driver's memory as it is, so they leave this one too.
  EXPECT_FALSE(replies.Replay(1, {"DL   001", "SN00000001 A001 123456"}, start_ + 2s, "B"));
  EXPECT_FALSE(replies.Replay(1, {"KJ   001"}, start_ + 2s, "B"));
  ASSERT_TRUE(replies.Replay(1, kOrder, start_ + 3s, "B"));
  // Another request of the handheld ends the memory of the order, carried out or not.
  EXPECT_FALSE(replies.Replay(1, {"ZDCX 001", "1001    0001"}, start_ + 4s, "C"));
  EXPECT_FALSE(replies.Replay(1, kOrder, start_ + 5s, "C"));
}

TEST_F(RecentRepliesTest, TheDriverThatGotTheReplyRulesItsOwnRepeatsAndAnOrdersWindowMoves) {
  RecentReplies replies(path_);
  replies.Remember(1, kOrder, kOrderReply, start_, "A");
  ASSERT_TRUE(replies.Replay(1, kOrder, start_ + 500s, "B"));
  // B had the reply: what B announces again is B's to judge (a new identical order after
  // the reply was delivered, or a repeat after a busy text).
  EXPECT_FALSE(replies.Replay(1, kOrder, start_ + 510s, "B"));
  // Ten minutes from the last repeat, as the driver counts an order's window.
  EXPECT_TRUE(replies.Replay(1, kOrder, start_ + 1000s, "C"));
}

TEST_F(RecentRepliesTest, TheMemoryOutlivesTheGatewayInItsFile) {
  {
    RecentReplies replies(path_);
    EXPECT_EQ(replies.Load(), "");  // no file yet
    replies.Remember(1, kOrder, kOrderReply, start_, "A");
    replies.Remember(3, {"ZDCX 007", "1003    0001"}, {"ZDCX 007", "", G("合计: 88.00")}, start_,
                     "A");
    EXPECT_EQ(replies.TakeSaveProblem(), "");
  }
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  RecentReplies restarted(path_);
  EXPECT_EQ(restarted.Load(), "");
  EXPECT_EQ(restarted.Replay(1, kOrder, start_ + 1s, "B"), kOrderReply);
  EXPECT_EQ(restarted.Replay(3, {"ZDCX 007", "1003    0001"}, start_ + 1s, "B"),
            (Lines{"ZDCX 007", "", G("合计: 88.00")}))
      << "an empty reply line is kept";
}

TEST_F(RecentRepliesTest, TheFileStaysBoundedDroppingTheOldestFirst) {
  RecentReplies replies(path_);
  // Replies of 30 000 bytes (the longest a handheld shows is 12 700): over a hundred of them
  // fill the file, so the first ones must go.
  const Lines big = {"ZDCX 000", std::string(30000, 'x')};
  auto request = [](int hand) {
    std::string number = std::to_string(hand);
    return Lines{"ZDCX " + std::string(3 - number.size(), '0') + number, "1001    0001"};
  };
  for (int hand = 1; hand <= 160; ++hand)
    replies.Remember(1 + hand % 8, request(hand), big, start_ + std::chrono::seconds(hand) / 10,
                     "A");
  EXPECT_LE(std::filesystem::file_size(path_), RecentReplies::kMaxFileBytes);
  EXPECT_FALSE(replies.Replay(1 + 1 % 8, request(1), start_ + 20s, "B")) << "the oldest";
  EXPECT_TRUE(replies.Replay(1 + 160 % 8, request(160), start_ + 20s, "B")) << "the newest";
  // Too big to be remembered at all: the handheld's previous entry goes as well.
  replies.Remember(1 + 159 % 8, request(159), {"ZDCX 159", std::string(40000, 'x')}, start_, "A");
  EXPECT_FALSE(replies.Replay(1 + 159 % 8, request(159), start_ + 20s, "B"));
  RecentReplies restarted(path_);
  EXPECT_EQ(restarted.Load(), "");
}

TEST_F(RecentRepliesTest, ADamagedOrForeignFileIsDroppedWhole) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"another file", "[Setup]\r\nServerIp=1\r\n"},
      {"a count beyond the end", "KelmarHand recent replies 1\r\n1 001 0 A 2 1\r\nDC   001\r\n"},
      {"a field missing", "KelmarHand recent replies 1\r\n1 001 0 A 1\r\nDC   001\r\n"},
      {"a number that is none", "KelmarHand recent replies 1\r\n1 001 x A 1 0\r\nDC   001\r\n"},
      {"counts that overflow",
       "KelmarHand recent replies 1\r\n1 001 0 A 9223372036854775807 9223372036854775807\r\n"},
      {"slot 9", "KelmarHand recent replies 1\r\n9 001 0 A 1 0\r\nDC   001\r\n"},
      {"another handheld's lines", "KelmarHand recent replies 1\r\n1 001 0 A 1 0\r\nDC   002\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(exchange::WriteLines(path_, exchange::SplitLines(c.content)));
    RecentReplies replies(path_);
    EXPECT_NE(replies.Load(), "") << c.name;
    EXPECT_FALSE(replies.Replay(1, {"DC   001"}, Clock::now(), "B")) << c.name;
  }
  // A link in the file's place is not followed.
  std::filesystem::remove(path_);
  const std::string elsewhere = path_ + "-elsewhere";
  {
    RecentReplies replies(elsewhere);
    replies.Remember(1, kOrder, kOrderReply, start_, "A");
  }
  std::filesystem::create_symlink(elsewhere, path_);
  RecentReplies linked(path_);
  EXPECT_NE(linked.Load(), "");
  EXPECT_FALSE(linked.Replay(1, kOrder, start_ + 1s, "B"));
  std::filesystem::remove(elsewhere);
}

}  // namespace
}  // namespace gateway
