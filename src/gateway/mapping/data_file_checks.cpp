#include "gateway/mapping/data_file_checks.h"

#include <unordered_map>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/mapping/group_types.h"

namespace gateway {
namespace {

using exchange::G;

// The code field of a file the handhelds pick items from by code.
struct CodeField {
  HandDataFile file;
  const char* group;
  size_t width;            // bytes of the field, at the start of the record
  const char* no_code;     // the field of an item without a code that the file may repeat
  const char* switch_key;  // the group's switch in KelmarHand.ini; null: mapping codes always
};

constexpr CodeField kCodeFields[] = {
    {HandDataFile::kCategories, kGroupCategories, 2, "", "IsUseGoodsTypCodeSet"},
    {HandDataFile::kDishes, kGroupDishes, 5, "", "IsUseGoodsCodeSet"},
    {HandDataFile::kSetMeals, kGroupSetMeals, 2, "", "IsUseTCCodeSet"},
    {HandDataFile::kRequests, kGroupRequests, 3, "000", nullptr},
    {HandDataFile::kTables, kGroupTables, 4, "", "IsUseTblCodeSet"},
    {HandDataFile::kReturnReasons, kGroupReturnReasons, 2, "", "IsUseBackCodeSet"},
};

// The way out first and the codes last, so that a window that shows only the beginning of
// a long list still says what to do.
std::string SharedCodesWarning(const Config& config, const CodeField& field,
                               const std::vector<SharedCode>& shared) {
  const std::string label = G(FindGroup(field.group)->label);
  std::string text = exchange::ToGbk(HandDataFileName(field.file)) + G("：多个") + label +
                     G("共用手持机编码，手持机分不清它们。");
  if (!UsesMappingCode(config, field.group)) {
    text += G("请在系统设置中启用") + label + G("的编码映射(") + field.switch_key +
            G("=1)，再为没有映射编码的") + label +
            G("生成编码(基础数据编码映射的“批量生成映射编码”，或 KelmarHand "
              "--generate-map-codes ") +
            field.group + G(")。");
  } else {
    text += G("请给这些") + label + G("各不相同的映射编码，手持机只收前") +
            std::to_string(field.width) + G("位(基础数据编码映射，或 KelmarHand --set-map-code ") +
            field.group + G(")。");
  }
  text += G("共用的编码：");
  for (size_t i = 0; i < shared.size(); ++i)
    text += (i ? G("、") : "") + shared[i].code + "(" + std::to_string(shared[i].items) + G("个)");
  return text;
}

}  // namespace

std::vector<SharedCode> FindSharedCodes(const std::vector<std::string>& records, size_t width,
                                        std::string_view no_code) {
  std::vector<SharedCode> codes;  // every code, in the order of first appearance
  std::unordered_map<std::string_view, size_t> position;
  for (const std::string& record : records) {
    std::string_view field = std::string_view(record).substr(0, width);
    if (field.find_first_not_of(' ') == std::string_view::npos) continue;
    if (!no_code.empty() && field == no_code) continue;
    auto [at, added] = position.try_emplace(field, codes.size());
    if (added) codes.push_back({std::string(field.substr(0, field.find_last_not_of(' ') + 1)), 0});
    ++codes[at->second].items;
  }
  std::vector<SharedCode> shared;
  for (SharedCode& code : codes)
    if (code.items > 1) shared.push_back(std::move(code));
  return shared;
}

std::vector<std::string> CheckHandDataFile(const Config& config, HandDataFile file,
                                           const std::vector<std::string>& records) {
  std::vector<std::string> warnings;
  for (const CodeField& field : kCodeFields) {
    if (field.file != file) continue;
    std::vector<SharedCode> shared = FindSharedCodes(records, field.width, field.no_code);
    if (!shared.empty()) warnings.push_back(SharedCodesWarning(config, field, shared));
  }
  // The gift reasons stay with the gateway: the driver does not download them.
  if (file != HandDataFile::kGiftReasons && records.size() > exchange::kMaxDataFileRecords)
    warnings.push_back(exchange::ToGbk(HandDataFileName(file)) + G("有") +
                       std::to_string(records.size()) + G("条记录，一次下载最多能传") +
                       std::to_string(exchange::kMaxDataFileRecords) +
                       G("条，通讯程序将拒绝下载这个文件。"));
  return warnings;
}

}  // namespace gateway
