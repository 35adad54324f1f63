// The POS identity: read from the demo restaurant's POS_INFO record, and the texts that
// leave it empty (no "orgInfo", invalid JSON, missing members, no record).
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/mapping/pos_info.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using gateway::ParsePosInfo;
using gateway::PosInfo;

// Joins the five fields with | and converts them from GBK to UTF-8, so the result can be compared
// with UTF-8 literals; an empty PosInfo gives "||||".
std::string Joined(const PosInfo& info) {
  return exchange::ToUtf8(info.group_id + "|" + info.group_name + "|" + info.org_id + "|" +
                          info.org_name + "|" + info.org_code);
}

class PosInfoTest : public testing_support::DatabaseTest {};

TEST_F(PosInfoTest, LoadsTheDemoRestaurant) {
  EXPECT_EQ(Joined(gateway::LoadPosInfo(db_)), "88001|凯尔玛餐饮集团|880011|凯尔玛旗舰店|KM001");
}

// Each step removes one thing the loader needs: an orgInfo member in the value, a non-null value,
// the row itself, and finally a local_field of POS_INFO.
TEST_F(PosInfoTest, AMissingOrForeignRecordLeavesEverythingEmpty) {
  Exec("update tbl_local_cache set local_value='{\"posNo\":\"01\"}' where local_key='POS_INFO'");
  EXPECT_EQ(Joined(gateway::LoadPosInfo(db_)), "||||");
  Exec("update tbl_local_cache set local_value=null where local_key='POS_INFO'");
  EXPECT_EQ(Joined(gateway::LoadPosInfo(db_)), "||||");
  Exec("delete from tbl_local_cache where local_key='POS_INFO'");
  EXPECT_EQ(Joined(gateway::LoadPosInfo(db_)), "||||");
  Exec(
      "insert into tbl_local_cache(local_key,local_field,local_value) values('POS_INFO','OTHER',"
      "'{\"orgInfo\":{\"orgId\":\"1\"}}')");
  EXPECT_EQ(Joined(gateway::LoadPosInfo(db_)), "||||") << "the field must be POS_INFO too";
}

// Unlike the lookups, which throw DatabaseError, LoadPosInfo returns an empty PosInfo when its
// statement fails.
TEST_F(PosInfoTest, AFailingStatementDoesNotRaise) {
  db_.Close();
  EXPECT_EQ(Joined(gateway::LoadPosInfo(db_)), "||||");
}

// The texts are converted to GBK before parsing. Numbers become their text (7.5 gives "7.5"),
// while null and object members stay empty. orgInfo must be a top-level key holding an object;
// otherwise every field stays empty.
TEST(ParsePosInfoTest, Texts) {
  struct Case {
    const char* name;
    const char* text;  // UTF-8
    const char* expected;
  };
  const Case cases[] = {
      {"complete",
       R"({"orgInfo":{"groupId":"1","groupName":"集团","orgId":"2","orgName":"店","orgCode":"C"}})",
       "1|集团|2|店|C"},
      {"numbers as text", R"({"orgInfo":{"groupId":88001,"orgId":880011,"orgCode":7.5}})",
       "88001||880011||7.5"},
      {"missing members", R"({"orgInfo":{"orgName":"店"}})", "|||店|"},
      {"null and object members", R"({"orgInfo":{"groupId":null,"orgId":{"a":1}}})", "||||"},
      {"no orgInfo", R"({"groupId":"1","orgId":"2"})", "||||"},
      {"orgInfo only in a value", R"({"note":"orgInfo","orgId":"2"})", "||||"},
      {"orgInfo not an object", R"({"orgInfo":"x"})", "||||"},
      {"invalid JSON", R"({"orgInfo":{"groupId":"1",)", "||||"},
      {"blank", "   ", "||||"},
  };
  for (const Case& c : cases) EXPECT_EQ(Joined(ParsePosInfo(G(c.text))), c.expected) << c.name;
}

}  // namespace
