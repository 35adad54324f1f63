// The handheld lists of the one-shot commands: numbers, ranges, order and repeats kept
// as an installer writes them, and every malformed list refused with a reason.
#include "driver/admin/one_shot_command.h"

#include <gtest/gtest.h>

namespace driver {
namespace {

TEST(HandheldListTest, NumbersAndRangesInTheOrderGiven) {
  struct Case {
    const char* text;
    std::vector<int> numbers;
  } cases[] = {
      {"1", {1}},   {"1,2,5-8", {1, 2, 5, 6, 7, 8}}, {"8,3-4,3", {8, 3, 4}}, {"001,240", {1, 240}},
      {"7-7", {7}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto numbers = ParseHandheldList(c.text, &error);
    ASSERT_TRUE(numbers) << c.text << ": " << error;
    EXPECT_EQ(*numbers, c.numbers) << c.text;
  }
}

TEST(HandheldListTest, MalformedListsAreRefused) {
  for (const char* text : {"", "0", "241", "1,,2", "5-2", "a", "1-", "-3", "1 2", "2,", "1000"}) {
    std::string error;
    EXPECT_FALSE(ParseHandheldList(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace driver
