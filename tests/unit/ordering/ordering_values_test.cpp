// The values an order body computes on its own: exact set-meal amounts in ten-thousandths
// and their shortest text, and members of the POS's son_list and sons elements as text.
#include <gtest/gtest.h>

#include "gateway/mapping/set_meal_expansion.h"
#include "gateway/posapi/json_values.h"
#include "gateway/posapi/order_set_meal_entry.h"

namespace {

// Each row pairs a text with its exact value in ten-thousandths and the shortest text DecimalText
// gives back. Trailing zeros go, so "48.00" is 480000 and prints as "48". A fifth decimal rounds
// to the nearest ten-thousandth: 1.23456 gives 12346 and 1.23454 gives 12345. -0.00004 rounds to 0
// and prints without a sign.
TEST(OrderingValuesTest, DecimalsAreExact) {
  struct Case {
    const char* text;
    long long ten_thousandths;
    const char* shortest;
  } cases[] = {
      {"48.00", 480000, "48"},      {"0.1", 1000, "0.1"},
      {"-2.5", -25000, "-2.5"},     {"1.23456", 12346, "1.2346"},
      {"1.23454", 12345, "1.2345"}, {".5", 5000, "0.5"},
      {" 7 ", 70000, "7"},          {"0", 0, "0"},
      {"+3.0001", 30001, "3.0001"}, {"-0.00004", 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gateway::TenThousandths(c.text), c.ten_thousandths);
    EXPECT_EQ(gateway::DecimalText(c.ten_thousandths), c.shortest);
  }
  // 0.1 + 0.2 is 0.3 here, not 0.30000000000000004.
  EXPECT_EQ(gateway::DecimalText(gateway::TenThousandths("0.1") + gateway::TenThousandths("0.2")),
            "0.3");
  // The last text has eighteen digits, which alone fit a long long, but its ten-thousandths would
  // be about 1.2×10^21. It must still throw.
  for (const char* bad : {"", "abc", "1.2.3", "1,5", "-", ".", "12x", "123456789012345678"})
    EXPECT_THROW(gateway::TenThousandths(bad), gateway::PosValueError) << bad;
}

TEST(OrderingValuesTest, ElementMembersAsText) {
  // A found null reads as empty text and true as "1". Whole numbers lose their ".0", and an object
  // comes back as its compact dump.
  nlohmann::json element = nlohmann::json::parse(
      R"({"s":"米饭","i":3101011,"f":38.00,"h":2.5,"t":true,"n":null,"neg":-8.0,"o":{"a":1}})");
  struct Case {
    const char* key;
    bool found;
    const char* text;
  } cases[] = {{"s", true, "米饭"}, {"i", true, "3101011"},    {"f", true, "38"},
               {"h", true, "2.5"},  {"t", true, "1"},          {"n", true, ""},
               {"neg", true, "-8"}, {"o", true, R"({"a":1})"}, {"missing", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The output is set to "stale" first, so the missing-key row shows it is cleared to empty even
    // when the lookup answers false.
    std::string text = "stale";
    EXPECT_EQ(gateway::JsonMemberText(element, c.key, text), c.found);
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  // An element that is no object answers false, whatever the key.
  EXPECT_FALSE(gateway::JsonMemberText(nlohmann::json::array({1}), "0", text))
      << "an element that is no object";
}

}  // namespace
