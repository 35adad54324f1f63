// The simulated station keeps in step with the driver: a frame the driver has already
// followed with another gets no answer, as on the air, where the late answer would meet the
// next frame. Answering it would leave the station one frame behind the driver for good,
// every answer from a handheld the driver had already given up on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "driver/radio/frame.h"
#include "driver/radio/framer.h"
#include "sim_station.h"

namespace driver {
namespace {

// The frames the station sends within `span`, read from the driver's side of the line.
std::vector<Bytes> Answers(int line, std::chrono::milliseconds span) {
  std::vector<Bytes> frames;
  Framer framer;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    pollfd wait{line, POLLIN, 0};
    if (::poll(&wait, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(line, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i)
      if (framer.Push(static_cast<uint8_t>(buffer[i])) == Framer::Result::kFrame)
        frames.push_back(framer.frame());
  }
  return frames;
}

TEST(SimStationTest, OnlyTheDriversLatestFrameIsAnswered) {
  std::string error;
  auto station = handheldsim::SimStation::Create("COM1", &error);
  ASSERT_TRUE(station) << error;
  station->AddHandheld(1);
  station->AddHandheld(2);
  const int line = ::open(station->device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(line, 0);
  // Both polls reach the line before the station reads it: the driver gave up on the first.
  const Bytes polls = ControlFrame(1, kCodePoll) + ControlFrame(2, kCodePoll);
  ASSERT_EQ(::write(line, polls.data(), polls.size()), static_cast<ssize_t>(polls.size()));
  station->Start();
  const std::vector<Bytes> answers = Answers(line, std::chrono::milliseconds(500));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(ParseFrame(2, answers[0]).valid) << "the answer comes from handheld 2";
  // Alone on the line, a poll is answered as ever.
  const Bytes poll = ControlFrame(1, kCodePoll);
  ASSERT_EQ(::write(line, poll.data(), poll.size()), static_cast<ssize_t>(poll.size()));
  const std::vector<Bytes> again = Answers(line, std::chrono::milliseconds(500));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(ParseFrame(1, again[0]).valid);
  station->Stop();
  ::close(line);
}

}  // namespace
}  // namespace driver
