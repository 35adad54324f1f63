/*
 * Converts handheld codes between plain numbers and the stored three-digit form, and rewrites
 * stored codes of older forms. Requests are matched through RegisteredHandCode. The start-up
 * rewrite collects the rows to change, updates them under the device lock and logs the outcome.
 */
#include "gateway/mapping/handheld_numbers.h"

#include <cstdio>
#include <map>
#include <vector>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/device_lock.h"

namespace gateway {

using exchange::G;

int HandheldNumber(std::string_view code) {
  const std::string digits = exchange::Trim(code);
  // At most nine digits keeps std::stoi within int range. "007" gives 7, while "0" and "241" give
  // 0.
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int number = std::stoi(digits);
  return number >= 1 && number <= kLastHandheldNumber ? number : 0;
}

std::string HandheldCode(int number) {
  char three[16];
  std::snprintf(three, sizeof three, "%03d", number);
  return three;
}

std::string RegisteredHandCode(std::string_view code) {
  const int number = HandheldNumber(code);
  // "7" and "07" both become "007"; a code that holds no number in range is only trimmed.
  return number != 0 ? HandheldCode(number) : exchange::Trim(code);
}

namespace {

// The log lines of the rewrite (GBK). Throws DatabaseError.
std::vector<std::string> Rewrite(Database& db) {
  struct OldCode {
    std::string id;
    std::string code;
    std::string wanted;
  };
  DeviceLock lock(db);
  // Filled first with the rows already in three-digit form, so those rows keep their code. When
  // two rows hold the same code, the one with the lower id stays as the holder.
  std::map<std::string, std::string> holders;  // three-digit code -> id of its row
  std::vector<OldCode> old_codes;
  {
    Query rows(db);
    rows.Open(Sql(" select id,hand_code from tbl_handzr_set where hand_type='ZR' order by id "));
    // Only ZR rows are read, in id order, and codes that hold no number are skipped.
    for (; !rows.Eof(); rows.Next()) {
      const std::string code = rows.Field("hand_code");
      const int number = HandheldNumber(code);
      if (number == 0) continue;
      const std::string wanted = HandheldCode(number);
      if (code == wanted)
        holders.emplace(wanted, rows.Field("id"));
      else
        old_codes.push_back({rows.Field("id"), code, wanted});
    }
  }
  std::vector<std::string> lines;
  std::string changed;
  for (const OldCode& row : old_codes) {
    // Old codes claim their three-digit form in id order. With "7" at ID 3, "07" at ID 5 and no
    // "007", ID 3 becomes "007" and ID 5 is reported and left as it is.
    auto [holder, free] = holders.emplace(row.wanted, row.id);
    if (!free) {
      lines.push_back(G("手持机编码") + row.code + "(ID " + row.id + G(")未改为") + row.wanted +
                      G("：手持机") + row.wanted + "(ID " + holder->second +
                      G(")已登记，请在基站手持机设置中删除多余的一个"));
      continue;
    }
    // Putting the old code in the condition leaves a row untouched if its code changed after it
    // was read.
    db.Execute(Sql(" update tbl_handzr_set set hand_code='{}' where id={#} and hand_code='{}'",
                   {row.wanted, row.id, row.code}));
    changed +=
        (changed.empty() ? "" : G("、")) + row.code + G("→") + row.wanted + "(ID " + row.id + ")";
  }
  // The summary line of changed codes goes before the lines about the rows that were left.
  if (!changed.empty()) lines.insert(lines.begin(), G("手持机编码已改为三位数字：") + changed);
  return lines;
}

}  // namespace

void RewriteOldHandCodes(Database& db, Logger& log) {
  try {
    for (const std::string& line : Rewrite(db)) log.WriteLog(Logger::kNormal, line);
  } catch (const std::exception& error) {
    log.WriteLog(Logger::kError, G("手持机编码改为三位数字失败：") + error.what());
  }
}

}  // namespace gateway
