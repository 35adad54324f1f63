/*
 * Tests ThreadQueue. Post adds a message. Take returns the first message whose msg lies in the
 * given range, waiting up to the timeout, and leaves the other messages in place. Quit makes every
 * wait end with kWmQuit.
 */
#include "exchange/thread_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace exchange {
namespace {

using namespace std::chrono_literals;

TEST(ThreadQueue, TakesFirstMessageInRangeAndLeavesOthers) {
  ThreadQueue queue;
  queue.Post({kThreadPing, 0, 11});
  queue.Post({kThreadReply, 0, 1});
  queue.Post({kThreadReply, 0, 2});
  // The ping posted first is passed over, so it lies outside this range, and the earlier of the
  // two replies comes out.
  auto reply = queue.Take(0, kThreadReply, 0ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->lparam, 1);
  auto ping = queue.Take(kThreadPing, kThreadPing, 0ms);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->lparam, 11);
  // Only the second reply is left, and a zero timeout returns at once when nothing matches.
  EXPECT_EQ(queue.Size(), 1u);
  EXPECT_FALSE(queue.Take(kThreadPing, kThreadPing, 0ms));
}

TEST(ThreadQueue, WaitsForAMessageFromAnotherThread) {
  ThreadQueue queue;
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    queue.Post({kThreadReply, 0, 5});
  });
  auto message = queue.Take(0, kThreadReply, 5000ms);
  poster.join();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->lparam, 5);
}

TEST(ThreadQueue, TimesOutNotBefore) {
  ThreadQueue queue;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.Take(0, kThreadReply, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(ThreadQueue, QuitEndsEveryWait) {
  ThreadQueue queue;
  std::thread quitter([&] {
    std::this_thread::sleep_for(20ms);
    queue.Quit();
  });
  // The quit message ends a wait on a range it does not fall in. A later zero-wait Take still
  // returns it, so Quit stays in effect.
  auto message = queue.Take(kThreadPing, kThreadPing, 10000ms);
  quitter.join();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->msg, kWmQuit);
  EXPECT_EQ(queue.Take(0, kThreadReply, 0ms)->msg, kWmQuit);
}

}  // namespace
}  // namespace exchange
