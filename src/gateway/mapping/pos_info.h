// The POS identity of this restaurant (group and organisation), read once at start-up from
// the POS_INFO record of tbl_local_cache; every POS request carries groupId and orgId.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

class Database;

struct PosInfo {
  std::string group_id;
  std::string group_name;
  std::string org_id;
  std::string org_name;
  std::string org_code;
};

// The five values of the "orgInfo" object of a POS_INFO text (GBK). A text without
// "orgInfo", one that is not valid JSON, or a missing member gives empty values. A number
// is taken as its decimal text.
PosInfo ParsePosInfo(std::string_view local_value);

// Reads the POS_INFO record (on the shared query) and parses it. A failing statement, a
// missing or blank record all give empty values; never raises.
PosInfo LoadPosInfo(Database& db);

}  // namespace gateway
