// Waiting for something another process does, with a generous limit so that a slow
// machine does not fail a test while a broken program still does.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Polls `condition` every 10 ms until it holds (true) or `limit` passes (false).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testing_support
