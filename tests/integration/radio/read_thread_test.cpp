// The polling thread against simulated handhelds on pseudo-terminals: polling in turn,
// request packets with damage and repeats, paging, duplicates, power-on and messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "integration/radio/radio_fixture.h"

namespace driver {
namespace {

using exchange::G;
using handheldsim::Received;
using handheldsim::Request;

// An order of `count` items of 40 bytes, one item per packet as handhelds send them.
Request Order(int count, const std::string& table = "A01    ") {
  Request request{kCodeOrder, {}, false};
  for (int i = 1; i <= count; ++i) {
    std::string item =
        table + "1000" + std::to_string(i) + "0001" + std::string(12, ' ') + "01" + "0";
    item += "\x0A\x0B\x0C";
    item +=
        "A001"
        "01";
    request.packets.push_back(item);
  }
  return request;
}

std::vector<Received> Screens(const std::vector<Received>& received) {
  std::vector<Received> out;
  for (const Received& got : received)
    if (got.kind == Received::kScreen) out.push_back(got);
  return out;
}

int CountFrames(const std::vector<Bytes>& frames, const Bytes& frame) {
  return static_cast<int>(std::count(frames.begin(), frames.end(), frame));
}

// The gateway answers with `lines` text lines of 20 bytes each.
exchange::Lines Lines20(const exchange::Lines& request, int lines) {
  exchange::Lines reply{request.front()};
  for (int i = 1; i <= lines; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(20, '.');
    reply.push_back(line);
  }
  return reply;
}

using ReadThreadTest = RadioFixture;

TEST_F(ReadThreadTest, PollsEveryHandheldInTurnAndSkipsAStationWithout) {
  StartStations({{"COM1", {1, 2}}, {"COM2", {}}});
  ASSERT_TRUE(WaitFor([&] {
    auto frames = Station("COM1").DriverFrames();
    return CountFrames(frames, ControlFrame(1, 0)) >= 3 &&
           CountFrames(frames, ControlFrame(2, 0)) >= 3;
  }));
  auto frames = Station("COM1").DriverFrames();
  // Handhelds that have nothing to send are polled alternately.
  for (size_t i = 1; i < 6; ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;
  EXPECT_TRUE(Station("COM2").DriverFrames().empty());
}

TEST_F(ReadThreadTest, PowerOnIsAnsweredAtOnceAndTheGatewayIsTold) {
  StartStations({{"COM1", {7}}});
  Send("COM1", 7, Request{kCodePowerOn, {""}, false});
  ASSERT_TRUE(WaitFor([&] { return !Got("COM1", 7).empty(); }));
  Received answer = Got("COM1", 7).front();
  EXPECT_EQ(answer.kind, Received::kPowerOn);
  EXPECT_EQ(answer.data.size(), 33u);
  EXPECT_EQ(answer.data.substr(13), "      " + G("湖畔酒家") + "      ");
  ASSERT_TRUE(WaitFor([&] { return !Requests().empty(); }));
  EXPECT_EQ(Requests().front(), exchange::Lines{"KJ   007"});
}

TEST_F(ReadThreadTest, ADamagedMiddlePacketIsAskedForAgain) {
  StartStations({{"COM1", {1, 2}}});
  Station("COM1").With(1, [](handheldsim::SimHandheld& handheld) { handheld.DamagePacket(1, 1); });
  Send("COM1", 1, Order(3));
  ASSERT_TRUE(WaitFor([&] { return !Screens(Got("COM1", 1)).empty(); }));
  ASSERT_EQ(Requests().size(), 1u);
  exchange::Lines request = Requests().front();
  ASSERT_EQ(request.size(), 4u);
  EXPECT_EQ(request[0], "DC   001");
  EXPECT_EQ(request[2], "A01     10002 0001              01 0 09:10:11 A001 01");
  EXPECT_EQ(CountFrames(Station("COM1").DriverFrames(), ControlFrame(1, kCodeResend)), 1);
}

TEST_F(ReadThreadTest, ThreeDamagedPacketsInARowDropTheRequest) {
  StartStations({{"COM1", {1, 2}}});
  Station("COM1").With(1, [](handheldsim::SimHandheld& handheld) { handheld.DamagePacket(1, 3); });
  Send("COM1", 1, Order(3));
  // The partial request is dropped and the next handheld polled; the handheld sends the
  // whole order again when its turn comes, and only that arrives at the gateway.
  ASSERT_TRUE(WaitFor([&] { return !Screens(Got("COM1", 1)).empty(); }));
  auto frames = Station("COM1").DriverFrames();
  EXPECT_EQ(CountFrames(frames, ControlFrame(1, kCodeResend)), 2);
  auto second_resend = std::find(frames.begin(), frames.end(), ControlFrame(1, kCodeResend)) + 1;
  second_resend = std::find(second_resend, frames.end(), ControlFrame(1, kCodeResend));
  ASSERT_NE(second_resend, frames.end());
  EXPECT_EQ(*(second_resend + 1), ControlFrame(2, 0));
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests().front().size(), 4u);
}

TEST_F(ReadThreadTest, RepeatedPacketsAreNotKeptTwice) {
  StartStations({{"COM1", {1}}});
  Station("COM1").With(1, [](handheldsim::SimHandheld& handheld) {
    handheld.RepeatNextMiddlePacket();
    handheld.RepeatLastPacket();
  });
  Send("COM1", 1, Order(3));
  ASSERT_TRUE(WaitFor([&] { return !Screens(Got("COM1", 1)).empty(); }));
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests().front().size(), 4u);
  // The repeated middle packet was acknowledged again.
  EXPECT_EQ(CountFrames(Station("COM1").DriverFrames(), ControlFrame(1, kCodeAck)), 3);
}

TEST_F(ReadThreadTest, LongRepliesArePagedFourScreensAtATime) {
  StartStations({{"COM1", {1, 2}}});
  struct Row {
    int lines;
    std::vector<size_t> after_each_page;
  };
  // 22 rows of 20 bytes are 9 screens (4, 4, 1); 20 rows are 8 (4, 4, and then nothing).
  for (Row row : {Row{22, {4, 8, 9}}, Row{20, {4, 8, 8}}}) {
    SCOPED_TRACE(row.lines);
    // The gateway thread keeps the answer; it holds its own copy of the row count, not the
    // loop's row, which the next round overwrites.
    SetAnswer(
        [lines = row.lines](const exchange::Lines& request) { return Lines20(request, lines); });
    size_t before = Screens(Got("COM1", 1)).size();
    // A different table each time: the same query within 30 s would be a duplicate.
    Send("COM1", 1, Request{26, {"A" + std::to_string(row.lines) + "    0001"}, false});
    for (size_t page = 0; page < row.after_each_page.size(); ++page) {
      if (page > 0) Send("COM1", 1, Request{kCodeNextPage, {}, true});
      ASSERT_TRUE(WaitFor(
          [&] { return Screens(Got("COM1", 1)).size() >= before + row.after_each_page[page]; }));
      // The page is delivered when the driver turns to the next handheld.
      size_t polls = CountFrames(Station("COM1").DriverFrames(), ControlFrame(2, 0));
      ASSERT_TRUE(WaitFor([&] {
        return CountFrames(Station("COM1").DriverFrames(), ControlFrame(2, 0)) > int(polls);
      }));
      EXPECT_EQ(Screens(Got("COM1", 1)).size(), before + row.after_each_page[page]);
    }
    auto screens = Screens(Got("COM1", 1));
    for (size_t i = before; i < screens.size(); ++i) {
      EXPECT_EQ(screens[i].number, int(i - before + 1));
      EXPECT_EQ(screens[i].total, int(row.after_each_page.back()));
    }
  }
}

TEST_F(ReadThreadTest, AReplyTooLongForTheScreenCountEndsWithTheCutNotice) {
  StartStations({{"COM1", {1}}});
  // 1 100 rows are 440 screens; a frame counts 254 at most (0xFF would end it).
  SetAnswer([](const exchange::Lines& request) { return Lines20(request, 1100); });
  Send("COM1", 1, Request{26, {"A01    0001"}, false});
  for (int page = 2; page <= 64; ++page) Send("COM1", 1, Request{kCodeNextPage, {}, true});
  ASSERT_TRUE(WaitFor([&] { return Screens(Got("COM1", 1)).size() >= 254; }))
      << Screens(Got("COM1", 1)).size() << " screens";
  auto screens = Screens(Got("COM1", 1));
  ASSERT_EQ(screens.size(), 254u);
  for (size_t i = 0; i < screens.size(); ++i) {
    EXPECT_EQ(screens[i].total, 254) << i;
    EXPECT_EQ(screens[i].number, int(i + 1)) << i;
  }
  // The last page's rows: the reply up to row 634, then the notice.
  auto rows = handheldsim::DisplayRows({screens[252], screens[253]});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3], Lines20({"h"}, 634).back());
  EXPECT_EQ(rows[4], "内容过长,其余未显示 ");
}

TEST_F(ReadThreadTest, APowerOnWithoutTheNameFileIsToldToTheGatewayOncePerTurn) {
  std::filesystem::remove(exchange::JoinPath(txt_, exchange::kHotelNameFile));
  StartStations({{"COM1", {7, 8}}});
  // A power-on packet with data: were it taken for a packet of a request under way, the
  // driver would ask for it again twice and hand it to the gateway each time.
  Send("COM1", 7, Request{kCodePowerOn, {"1"}, false});
  ASSERT_TRUE(WaitFor(
      [&] {
        return !Requests().empty() &&
               CountFrames(Station("COM1").DriverFrames(), ControlFrame(8, kCodePoll)) >= 4;
      },
      10000));
  thread_->Stop();
  auto frames = Station("COM1").DriverFrames();
  EXPECT_EQ(CountFrames(frames, ControlFrame(7, kCodeResend)), 0);
  // The simulated handheld sends its power-on again on every poll; the gateway hears of it
  // once in each turn of handheld 7 at most, and turns alternate with handheld 8's.
  int power_ons = 0;
  for (const exchange::Lines& request : Requests()) power_ons += request.front() == "KJ   007";
  EXPECT_GE(power_ons, 1);
  EXPECT_LE(power_ons, CountFrames(frames, ControlFrame(8, kCodePoll)) + 1);
  EXPECT_TRUE(Got("COM1", 7).empty());  // no answer without the name
}

TEST_F(ReadThreadTest, AnUnacknowledgedOrderIsAnsweredFromTheStoredReply) {
  StartStations({{"COM1", {1, 2}}});
  // The first answer never reaches the person: three screens lost in a row.
  Station("COM1").With(1, [](handheldsim::SimHandheld& handheld) { handheld.IgnoreFrames(3); });
  Send("COM1", 1, Order(2));
  ASSERT_TRUE(WaitFor([&] { return !Screens(Got("COM1", 1)).empty(); }));
  EXPECT_EQ(Requests().size(), 1u);  // the repeat was answered from the stored screens

  // Once acknowledged, the same order is a new one.
  Send("COM1", 1, Order(2));
  ASSERT_TRUE(WaitFor([&] { return Screens(Got("COM1", 1)).size() >= 2; }));
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(ReadThreadTest, QueuedMessagesAreAnnouncedAndDelivered) {
  StartStations({{"COM1", {1, 2}}});
  thread_->QueueMessage("100 002 " + G("请到前台"));
  thread_->QueueMessage("bad");
  ASSERT_TRUE(WaitFor([&] { return !Got("COM1", 2).empty(); }));
  Received message = Got("COM1", 2).front();
  EXPECT_EQ(message.kind, Received::kMessage);
  EXPECT_EQ(message.data, "100" + G("请到前台"));
  EXPECT_TRUE(CountFrames(Station("COM1").DriverFrames(), ControlFrame(2, kCodeMessagesWaiting)) >=
              1);
  std::lock_guard lock(errors_mutex_);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("bad"), std::string::npos);
}

TEST_F(ReadThreadTest, AnErrorInAStepIsLoggedAndPollingGoesOn) {
  StartStations({{"COM1", {1, 2}}});
  FailTranslationOf(13);
  Send("COM1", 1, Request{13, {"A01 04B0001"}, false});
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(errors_mutex_);
    return !errors_.empty();
  }));
  {
    std::lock_guard lock(errors_mutex_);
    EXPECT_EQ(errors_[0].substr(0, 33), "translation failed U_LessThread--");
  }
  // The thread lives on: the handheld's repeat and its next request are served.
  FailTranslationOf(0);
  Send("COM1", 1, Request{26, {"A01    0001"}, false});
  ASSERT_TRUE(WaitFor([&] { return Screens(Got("COM1", 1)).size() >= 2; }));
  ASSERT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Requests()[0].front(), "KT   001");
  EXPECT_EQ(Requests()[1].front(), "ZDCX 001");
}

}  // namespace
}  // namespace driver
