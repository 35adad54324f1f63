/*
 * Holds the table of download contents and turns check-box tags or operator names into content
 * flags. Before a download, it checks the chosen contents' data files for two faults: files that
 * cannot be read, and files holding too many records or a frame byte within the part of a record
 * that goes on the air. ContentFile keeps one content's lines so that records can be fetched by
 * number while the content is sent.
 */
#include "driver/download/download_contents.h"

#include <algorithm>
#include <cstdio>

#include "driver/radio/frame.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"

namespace driver {

const std::vector<DownloadContent>& DownloadContents() {
  // Built once on the first call and shared by every caller; the second halves of the pairs
  // (indexes 6 and 8) carry their first half's tag, so tag != index + 500 marks them.
  static const std::vector<DownloadContent> contents = {
      {2, "菜品", 100, 502, 10000, 10000, 250, 200},
      {3, "菜品类别", 12, 503, 1000, 500, 100, 100},
      {4, "包房名称", 14, 504, 1000, 500, 100, 100},
      {5, "菜品套餐", 22, 505, 1000, 500, 100, 100},
      {6, "菜品套餐内容", 32, 505, 1500, 1500, 100, 100},
      {7, "推荐菜品", 22, 507, 1000, 500, 100, 100},
      {8, "推荐菜品内容", 29, 507, 1500, 1500, 100, 100},
      {9, "客户要求", 23, 509, 2000, 2000, 100, 100},
      {10, "退菜理由", 22, 510, 1000, 500, 100, 100},
      {11, "短信息", 22, 511, 1000, 500, 100, 100},
      {12, "新改菜品", 100, 512, 1000, 500, 1000, 500},
  };
  return contents;
}

const DownloadContent* ContentAt(int index) {
  for (const DownloadContent& content : DownloadContents())
    if (content.index == index) return &content;
  return nullptr;
}

void ChooseByTag(ContentFlags& flags, int tag) {
  // Example: tag 505 sets index 5 and, as a pair's first half, index 6 too; tag 512 sets only 12;
  // tags below 500 or from 513 on change nothing.
  int index = tag - 500;
  if (index < 0 || index >= kContentSlots) return;
  flags[static_cast<size_t>(index)] = true;
  if ((tag == 505 || tag == 507) && index + 1 < kContentSlots)
    flags[static_cast<size_t>(index + 1)] = true;
}

std::optional<ContentFlags> FlagsFromNames(const std::vector<std::string>& names,
                                           std::string* unknown) {
  ContentFlags flags{};
  for (const std::string& name : names) {
    const DownloadContent* found = nullptr;
    for (const DownloadContent& content : DownloadContents()) {
      // The second half of a pair has no box of its own: it comes with the first.
      if (content.name == name && content.tag == content.index + 500) found = &content;
    }
    if (found == nullptr) {
      if (unknown != nullptr) *unknown = name;
      // One unknown name rejects the whole list, even when the earlier names matched.
      return std::nullopt;
    }
    ChooseByTag(flags, found->tag);
  }
  return flags;
}

ContentFlags GatewayContents() {
  ContentFlags flags{};
  // Tag 505 also brings index 6, so seven flags end up set.
  for (int tag : {502, 503, 504, 505, 509, 510}) ChooseByTag(flags, tag);
  return flags;
}

bool AnyChosen(const ContentFlags& flags) {
  for (bool chosen : flags)
    if (chosen) return true;
  return false;
}

std::string ContentPath(const std::string& exchange_folder, const DownloadContent& content) {
  return exchange::FindNoCase(exchange_folder, exchange::DataFileName(content.name));
}

int ContentFile::LoadContent(const std::string& exchange_folder, const DownloadContent& content) {
  lines_.clear();
  // After a failed read the lines are cleared again, so the count reported is 0.
  if (!exchange::ReadLines(ContentPath(exchange_folder, content), lines_)) lines_.clear();
  return static_cast<int>(lines_.size());
}

std::string ContentFile::ContentLine(int r) const {
  // An out-of-range r, 0 included, gives an empty string, which SendRecord pads to a blank record.
  if (r < 1 || static_cast<size_t>(r) > lines_.size()) return {};
  return lines_[static_cast<size_t>(r - 1)];
}

std::vector<std::string> UnreadableContentFiles(const std::string& exchange_folder,
                                                const ContentFlags& flags) {
  std::vector<std::string> missing;
  for (const DownloadContent& content : DownloadContents()) {
    if (!flags[static_cast<size_t>(content.index)]) continue;
    std::string data;
    if (!exchange::ReadFile(ContentPath(exchange_folder, content), data))
      missing.push_back(exchange::DataFileName(content.name));
  }
  return missing;
}

std::vector<std::string> UnsendableContents(const std::string& exchange_folder,
                                            const ContentFlags& flags) {
  using exchange::G;
  std::vector<std::string> faults;
  for (const DownloadContent& content : DownloadContents()) {
    if (!flags[static_cast<size_t>(content.index)]) continue;
    exchange::Lines lines;
    // An unreadable file is skipped here; UnreadableContentFiles reports it.
    if (!exchange::ReadLines(ContentPath(exchange_folder, content), lines)) continue;
    const std::string name =
        G(content.name) + "(" + exchange::ToGbk(exchange::DataFileName(content.name)) + ")";
    if (lines.size() > exchange::kMaxDataFileRecords) {
      faults.push_back(name + G("有") + std::to_string(lines.size()) +
                       G("条记录，一次下载最多能传") +
                       std::to_string(exchange::kMaxDataFileRecords) +
                       G("条，请按类别分次写出和下载(KelmarHand --write-files 类别...)"));
      continue;
    }
    for (size_t r = 1; r <= lines.size(); ++r) {
      const std::string& line = lines[r - 1];
      const size_t sent = std::min(line.size(), static_cast<size_t>(content.width));
      // Only the first frame byte in the line matters: beyond the sent width it is cut off and the
      // record passes. Example: width 22 with a frame byte at offset 30 passes; at offset 5 it is
      // reported as byte 6.
      const size_t at = line.find_first_of(
          std::string{static_cast<char>(kFrameStart), static_cast<char>(kFrameEnd)});
      if (at == std::string::npos || at >= sent) continue;
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(line[at]));
      faults.push_back(name + G("第") + std::to_string(r) + G("条记录第") + std::to_string(at + 1) +
                       G("个字节是帧字节") + byte +
                       G("，手持机收不到这条记录，请重新写出数据文件(例如 KelmarHand "
                         "--write-files)"));
      // Only the first faulty record of each content is reported.
      break;
    }
  }
  return faults;
}

}  // namespace driver
