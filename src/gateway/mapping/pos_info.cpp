/*
 * Reads the restaurant's POS identity from one cache record and turns it into five GBK strings.
 * LoadPosInfo selects the record on the database's shared query and hands its local_value to
 * ParsePosInfo. ParsePosInfo converts the text to UTF-8, parses it without exceptions and copies
 * the members of orgInfo back as GBK through MemberText. Every failure along the way gives an
 * empty PosInfo.
 */
#include "gateway/mapping/pos_info.h"

#include <nlohmann/json.hpp>

#include "exchange/gbk.h"
#include "gateway/core/database.h"

namespace gateway {
namespace {

// A member of the object as GBK text: strings as they are, other scalars as JSON text.
std::string MemberText(const nlohmann::json& object, const char* name) {
  auto member = object.find(name);
  // A missing, null, object or array member gives empty text, so a nested value never lands in a
  // field.
  if (member == object.end() || member->is_null() || member->is_structured()) return {};
  if (member->is_string()) return exchange::ToGbk(member->get<std::string>());
  // Numbers and booleans keep their JSON text: 1234 gives "1234" and true gives "true".
  return exchange::ToGbk(member->dump());
}

}  // namespace

PosInfo ParsePosInfo(std::string_view local_value) {
  PosInfo info;
  // Blank text, or text without orgInfo, cannot yield values, so it is turned away before any
  // conversion or parse.
  if (local_value.find_first_not_of(" \t\r\n") == std::string_view::npos) return info;
  if (local_value.find("orgInfo") == std::string_view::npos) return info;
  // Passing false makes the parser return a discarded value instead of throwing on bad JSON; the
  // next line tests for it.
  nlohmann::json root = nlohmann::json::parse(exchange::ToUtf8(local_value), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return info;
  auto org = root.find("orgInfo");
  if (org == root.end() || !org->is_object()) return info;
  info.group_id = MemberText(*org, "groupId");
  info.group_name = MemberText(*org, "groupName");
  info.org_id = MemberText(*org, "orgId");
  info.org_name = MemberText(*org, "orgName");
  info.org_code = MemberText(*org, "orgCode");
  return info;
}

PosInfo LoadPosInfo(Database& db) {
  if (!db.OpenQuery(" select local_value from tbl_local_cache where local_key='POS_INFO' and "
                    "local_field='POS_INFO' "))
    return {};
  Query& query = db.query();
  // No record gives an empty PosInfo; otherwise the value comes from the row the query stands on
  // after opening.
  if (query.IsEmpty()) return {};
  return ParsePosInfo(query.Field("local_value"));
}

}  // namespace gateway
