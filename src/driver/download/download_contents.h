// The contents of a data download: which data file each one comes from, the code its
// records carry on the air, the width of a record, the check box that chooses it and the
// pauses after a record; and the reading of a content's data file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/text_lines.h"

namespace driver {

// One flag per content index; indexes 2 to 12 are used.
inline constexpr int kContentSlots = 13;
using ContentFlags = std::array<bool, kContentSlots>;

struct DownloadContent {
  int index;              // 2 to 12, the order of sending
  std::string_view name;  // UTF-8; the data file is DataFileName(name)
  int width;              // bytes of one record
  int tag;                // check box tag: flag index + 500 (the pairs share the first one's)
  int first_pause_ms;     // after the first record is broadcast
  int first_resend_ms;    // after the first record is broadcast again
  int later_pause_ms;     // after a later record is broadcast
  int later_resend_ms;    // after a later record is broadcast again
  int code() const { return index + 1; }
};

// The contents in the order of sending (index 2 to 12).
const std::vector<DownloadContent>& DownloadContents();
// The content of an index, or null.
const DownloadContent* ContentAt(int index);

// Sets the flags a check box of `tag` (above 500) chooses: tag - 500, and for the two set
// contents (505, 507) also their second half, tag - 499.
void ChooseByTag(ContentFlags& flags, int tag);
// Flags from content names (UTF-8) as an operator names them: each name is a content of the
// table and chooses what its check box chooses (菜品套餐 brings 菜品套餐内容, 推荐菜品 brings
// 推荐菜品内容). Nothing, with the unknown name in `unknown`, when a name is not a content.
std::optional<ContentFlags> FlagsFromNames(const std::vector<std::string>& names,
                                           std::string* unknown);
// What the gateway writes: 菜品, 菜品类别, 包房名称, 菜品套餐 with its contents, 客户要求 and
// 退菜理由.
ContentFlags GatewayContents();
bool AnyChosen(const ContentFlags& flags);

// Path of a content's data file in the exchange folder (an existing file whose name differs
// only in the letter case of its extension is taken).
std::string ContentPath(const std::string& exchange_folder, const DownloadContent& content);

// The lines of one content's data file, read once for the whole content.
class ContentFile {
 public:
  // LoadContent: reads the file; the number of its lines (0 when it cannot be read).
  int LoadContent(const std::string& exchange_folder, const DownloadContent& content);
  // ContentLine: line r (from 1); empty when the content has fewer lines.
  std::string ContentLine(int r) const;

 private:
  exchange::Lines lines_;
};

// The data files of the chosen contents that are missing or cannot be read (their file
// names, UTF-8). A download over such a file would replace the handhelds' list by a blank
// record, so it is refused.
std::vector<std::string> UnreadableContentFiles(const std::string& exchange_folder,
                                                const ContentFlags& flags);

// Why the chosen contents cannot go on the air (GBK, one line per content at fault), or
// empty: a data file of more records than a record frame can count
// (exchange::kMaxDataFileRecords), or a record whose bytes as sent (cut or padded to the
// content's width) hold a frame byte, 0x00 or 0xFF, which no handheld would take for part
// of the record. Each line names the content, its file, the record number and the reason.
std::vector<std::string> UnsendableContents(const std::string& exchange_folder,
                                            const ContentFlags& flags);

}  // namespace driver
