// Values placed into statements: quotes, backslashes, GBK characters and byte pairs that
// only look like the start of a GBK character (0xBF 0x27) arrive as data and never change
// what a statement does, with and without backslash escapes on the server.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/lookups.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using gateway::Query;
using gateway::Sql;

struct TrickyValue {
  const char* name;
  std::string bytes;  // GBK
};

std::vector<TrickyValue> TrickyValues() {
  return {
      {"plain", "A001"},
      {"quote", "O'Brien"},
      {"quote pair", "''"},
      {"backslash", "a\\b"},
      {"trailing backslash", "ab\\"},
      {"backslash quote", "\\'"},
      {"injection", "x' or '1'='1"},
      {"comment", "x'-- "},
      {"GBK text", G("老王's 卤猪蹄")},
      {"GBK char with 0x5C trail", "\x81\x5C"},
      {"0xBF 0x27", "\xBF\x27"},
      {"0xBF 0x27 injection", "\xBF\x27 or 1=1 -- "},
      {"0xBF 0x5C 0x27", "\xBF\x5C\x27"},
      {"lone lead byte at the end", "abc\xBF"},
      {"NUL byte", std::string("a\0b", 3)},
      {"braces", "{}{#}"},
  };
}

class EscapingTest : public testing_support::DatabaseTest,
                     public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (GetParam()) Exec("set session sql_mode=concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  }
};

// A literal comes back as exactly one row with the value's bytes; the marker column shows
// that the rest of the statement was not swallowed.
TEST_P(EscapingTest, ALiteralComesBackAsSent) {
  for (const TrickyValue& value : TrickyValues()) {
    SCOPED_TRACE(value.name);
    Query query(db_);
    ASSERT_NO_THROW(query.Open(Sql("select '{}' as v, 'end' as marker", {value.bytes})));
    ASSERT_EQ(query.RowCount(), 1u);
    ASSERT_EQ(query.ColumnCount(), 2u);
    EXPECT_EQ(query.Field("marker"), "end");
    // A byte pair that is no GBK character cannot be kept by the server; it must still be
    // data of the one value.
    if (value.bytes.find('\xBF') == std::string::npos) {
      EXPECT_EQ(query.Field("v"), value.bytes);
    }
  }
}

// Stored through a mapping row and found again by the lookups: each value matches itself
// and nothing else.
TEST_P(EscapingTest, LookupsMatchOnlyTheValueItself) {
  for (const TrickyValue& value : TrickyValues()) {
    SCOPED_TRACE(value.name);
    Exec("delete from tbl_handzr_code where group_type='GD'");
    try {
      db_.Execute(
          Sql(" insert into "
              "tbl_handzr_code(group_type,group_oldid,group_oldcode,group_oldname,handzr_code) "
              "values('GD',1,'OLD1','{}','{}')",
              {value.bytes, value.bytes}));
    } catch (const gateway::DatabaseError&) {
      // Bytes that are no GBK text are refused by the server as a whole statement.
      EXPECT_NE(value.bytes.find('\xBF'), std::string::npos);
      EXPECT_EQ(Value("select count(*) from tbl_handzr_code where group_type='GD'"), "0");
      continue;
    }
    Exec(
        "insert into tbl_handzr_code(group_type,group_oldid,group_oldcode,handzr_code) "
        "values('GD',2,'OLD2','other')");
    std::string stored = Value("select handzr_code from tbl_handzr_code where group_oldid=1");
    if (exchange::G(stored) != value.bytes) continue;  // not representable; covered above
    EXPECT_EQ(gateway::GetMapOldCode(db_, "GD", value.bytes), "OLD1");
    EXPECT_EQ(gateway::GetMapOldName(db_, "GD", value.bytes), value.bytes);
  }
  EXPECT_EQ(gateway::GetMapOldCode(db_, "GD", "x' or '1'='1"), "");
  // Not GBK text: the server refuses to compare it at all, or finds nothing.
  try {
    EXPECT_EQ(gateway::GetMapOldCode(db_, "GD", "\xBF' or 1=1 -- "), "");
  } catch (const gateway::DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("collation"), std::string::npos) << error.what();
  }
  gateway::Config config;
  EXPECT_FALSE(gateway::IsTableFree(db_, config, "x' or table_status=0 or '1'='2"));
  EXPECT_EQ(gateway::GetUserAccount(db_, "' or 1=1 or '").account_id, "");
}

INSTANTIATE_TEST_SUITE_P(ServerModes, EscapingTest, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "NoBackslashEscapes" : "Default";
                         });

}  // namespace
