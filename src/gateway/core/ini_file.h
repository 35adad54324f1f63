// A small INI file of GBK bytes: sections of "key=value" lines, looked up without regard
// to ASCII letter case as Windows does. Unknown lines and comments are kept when saved.
//
// The file is GBK text. An editor may have saved it as UTF-8 with a byte-order mark: such a
// file is read as UTF-8 and held (and saved again) as GBK. Anything else that is not GBK
// text (UTF-16, binary data) is not read at all, since every key would silently take its
// default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchange/text_lines.h"

namespace gateway {

// What the bytes of an INI file were found to be.
enum class IniText {
  kMissing,             // no file, or it cannot be read
  kGbk,                 // GBK text, as the system writes it
  kUtf8WithBom,         // UTF-8 with a byte-order mark: converted to GBK
  kUtf16,               // UTF-16 (byte-order mark FF FE or FE FF): not read
  kBinary,              // NUL or other control bytes: not read
  kUtf8NotConvertible,  // a UTF-8 byte-order mark, but not UTF-8 or not GBK's: not read
};

// Why the file was not read, or that it was converted (GBK, for the log and the operator);
// "" for kGbk and kMissing.
std::string DescribeIniText(IniText text);

// True for the kinds of file that are not read.
inline bool IsRefused(IniText text) {
  return text == IniText::kUtf16 || text == IniText::kBinary ||
         text == IniText::kUtf8NotConvertible;
}

class IniFile {
 public:
  // Loads the file; false when it does not exist, cannot be read or is not text (the file
  // is empty then). `text`, when given, says what the bytes were.
  bool Load(const std::string& path, IniText* text = nullptr);
  // Writes the file with mode 0600: it may hold the database password.
  bool Save(const std::string& path) const;

  // The value of `key` in `section`, trimmed; nothing when the key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // A missing key or a value that is not a whole number gives `fallback`.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

  void Write(std::string_view section, std::string_view key, std::string_view value);

  const exchange::Lines& lines() const { return lines_; }

 private:
  // Index of the section header line, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the key's line within the section starting after `header`, or npos.
  size_t FindKey(size_t header, std::string_view key) const;

  exchange::Lines lines_;
};

}  // namespace gateway
