// The tables a request acts on, read as its command's handler reads them.
#include "gateway/commands/request_tables.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

// Each case gives a request's lines, a header and then the data line, and the tables expected from
// it. The lower-case order expects "A12", and the booking arrival's "X1005" yields "1005". A blank
// table field, a missing data line, a login, a query or an unknown command yields no tables.
TEST(RequestTables, AsEachCommandKeysThem) {
  using Tables = std::vector<std::string>;
  struct Case {
    const char* name;
    exchange::Lines request;
    Tables tables;
  } cases[] = {
      {"open", {"KT   001", "1001 4  02"}, {"1001"}},
      {"order, code in lower case", {"dc   001", "a12     10201"}, {"A12"}},
      {"move", {"HT   001", "1001    1002"}, {"1001", "1002"}},
      {"join", {"BT   001", "1003    1002"}, {"1003", "1002"}},
      {"booking arrival", {"CT   001", "X1005   "}, {"1005"}},
      {"print", {"DJZD 001", "1003XXX"}, {"1003"}},
      {"urge a dish", {"CPCC 001", "1003    10201"}, {"1003"}},
      {"blank table", {"GT   001", "        10601"}, {}},
      {"line missing", {"DC   001"}, {}},
      {"login", {"DL   001", "SN00000001 A001 123456"}, {}},
      {"query", {"ZDCX 001", "1003"}, {}},
      {"no handler", {"ABCD 001", "1003"}, {}},
  };
  // Streaming the case name into the expectation makes a failure say which request it was.
  for (const auto& c : cases) EXPECT_EQ(RequestTables(c.request), c.tables) << c.name;
}

}  // namespace
}  // namespace gateway
