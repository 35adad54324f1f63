// The simulator's script lines: what each command parses to, and the lines it refuses.
#include "sim_script.h"

#include <gtest/gtest.h>

#include "exchange/gbk.h"

namespace handheldsim {
namespace {

TEST(SimScriptTest, Table) {
  struct Row {
    const char* line;
    std::string verb;
    int handheld, number;
    std::vector<std::string> parts;
  };
  // A line is an optional three-digit handheld number, a verb, an optional number and the rest as
  // parts. "say" keeps its text after the first run of spaces.
  const Row rows[] = {
      {"001 power", "power", 1, 0, {}},
      {"wait 250", "wait", 0, 250, {}},
      {"say  张三 opens a table", "say", 0, 0, {"张三 opens a table"}},
      {"002 send 13 A01 04B0001", "send", 2, 13, {"A01 04B0001"}},
      {"003 order A|B\\x0A", "order", 3, 18, {"A", "B\n"}},
      {"004 send 30 密码", "send", 4, 30, {exchange::G("密码")}},
      {"005 damage 2 3", "damage", 5, 2, {}},
      {"006 next", "next", 6, 0, {}},
      {"007 send 0 x", "error", 0, 0, {"a request code of 1 to 200 is needed"}},
      {"241 power", "error", 0, 0, {"not a handheld number: 241"}},
      {"001 fly", "error", 0, 0, {"unknown command: fly"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    auto command = ParseScriptLine(row.line);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->verb, row.verb);
    EXPECT_EQ(command->handheld, row.handheld);
    EXPECT_EQ(command->number, row.number);
    EXPECT_EQ(command->parts, row.parts);
  }
  // Only blank lines and '#' comments give no command at all.
  EXPECT_FALSE(ParseScriptLine("   "));
  EXPECT_FALSE(ParseScriptLine("# comment"));
}

}  // namespace
}  // namespace handheldsim
