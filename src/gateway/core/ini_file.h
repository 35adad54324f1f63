// A small INI file of GBK bytes: sections of "key=value" lines, looked up without regard
// to ASCII letter case as Windows does. Unknown lines and comments are kept when saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchange/text_lines.h"

namespace gateway {

class IniFile {
 public:
  // Loads the file; false when it does not exist or cannot be read (the file is empty then).
  bool Load(const std::string& path);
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
