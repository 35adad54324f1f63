/*
 * Reads an INI file's bytes into lines, refusing UTF-16 or binary content and converting UTF-8
 * with a byte-order mark to GBK, then answers lookups and edits on those lines in place. Lookups
 * scan linearly, ignore ASCII case and take the first match; Write changes or inserts one line, so
 * comments and unknown lines survive Save. Load clears the lines first, and a refused file leaves
 * them empty.
 */
#include "gateway/core/ini_file.h"

#include <charconv>

#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace gateway {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

bool IsSectionHeader(const std::string& line, std::string* name) {
  std::string trimmed = exchange::Trim(line);
  // The two brackets alone are enough: "[]" is a header with an empty name.
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  if (name) *name = exchange::Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
  return true;
}

// Takes the file's bytes as GBK text into `lines`, converting UTF-8 with a byte-order mark.
IniText Decode(std::string_view bytes, exchange::Lines& lines) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  const bool utf8 = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  // UTF-16 byte-order marks are tested before the control-byte scan, whose zero bytes in ASCII
  // characters would otherwise report such a file as binary.
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return IniText::kUtf16;
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return IniText::kBinary;
  if (!utf8) {
    lines = exchange::SplitLines(bytes);
    return IniText::kGbk;
  }
  bytes.remove_prefix(kUtf8Bom.size());
  // GBK text that came back unchanged: every byte was UTF-8 and every character GBK's. A
  // password must not change on the way.
  std::string gbk = exchange::ToGbk(bytes);
  if (exchange::ToUtf8(gbk) != bytes) return IniText::kUtf8NotConvertible;
  lines = exchange::SplitLines(gbk);
  return IniText::kUtf8WithBom;
}

}  // namespace

std::string DescribeIniText(IniText text) {
  using exchange::G;
  switch (text) {
    case IniText::kUtf8WithBom:
      return G("是带BOM的UTF-8编码（编辑器所存），已按UTF-8读取并转为GBK，下次保存设置时存为GBK");
    case IniText::kUtf16:
      return G("是UTF-16编码，不能读取：请存为GBK（ANSI）编码");
    case IniText::kBinary:
      return G("含有控制字符或二进制数据，不是文本文件，不能读取");
    case IniText::kUtf8NotConvertible:
      return G("带UTF-8的BOM，但内容不是UTF-8或含有GBK不能表示的字符，不能读取");
    case IniText::kMissing:
    case IniText::kGbk:
      break;
  }
  return "";
}

bool IniFile::Load(const std::string& path, IniText* text) {
  lines_.clear();
  std::string bytes;
  // A file that cannot be read counts as kMissing and leaves lines_ empty, as a refused one does.
  IniText found = exchange::ReadFile(path, bytes) ? Decode(bytes, lines_) : IniText::kMissing;
  if (text) *text = found;
  return found == IniText::kGbk || found == IniText::kUtf8WithBom;
}

bool IniFile::Save(const std::string& path) const {
  // A new file replaces the old one, so the mode holds also when the file existed with a
  // wider one.
  return exchange::WriteLines(path, lines_, 0600);
}

size_t IniFile::FindSection(std::string_view section) const {
  std::string name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (IsSectionHeader(lines_[i], &name) && exchange::EqualsNoCase(name, section)) return i;
  return kNone;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
  for (size_t i = header + 1; i < lines_.size(); ++i) {
    if (IsSectionHeader(lines_[i], nullptr)) break;
    size_t equals = lines_[i].find('=');
    // Lines without '=' (comments, stray text) are passed over, not taken as the end of the
    // section.
    if (equals == std::string::npos) continue;
    if (exchange::EqualsNoCase(exchange::Trim(std::string_view(lines_[i]).substr(0, equals)), key))
      return i;
  }
  return kNone;
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  size_t header = FindSection(section);
  if (header == kNone) return std::nullopt;
  size_t line = FindKey(header, key);
  if (line == kNone) return std::nullopt;
  std::string value =
      exchange::Trim(std::string_view(lines_[line]).substr(lines_[line].find('=') + 1));
  // One pair of matching quotes is removed: 'pw' gives pw, while 'pw" with mismatched quotes stays
  // as written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  auto value = Read(section, key);
  return value ? *value : std::string(fallback);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  auto value = Read(section, key);
  if (!value || value->empty()) return fallback;
  int number = 0;
  const char* begin = value->data();
  const char* end = begin + value->size();
  // from_chars takes no '+', so it is stepped over: "+12" gives 12, while "12x" or a value beyond
  // int's range gives the fallback.
  if (*begin == '+') ++begin;
  auto [rest, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || rest != end) return fallback;
  return number;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  size_t header = FindSection(section);
  if (header == kNone) {
    // A new section is kept apart from earlier text by one blank line, unless the file is empty or
    // already ends in a blank line.
    if (!lines_.empty() && !exchange::Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(line);
    return;
  }
  size_t existing = FindKey(header, key);
  if (existing != kNone) {
    // The whole line is rewritten with the key as passed, so its former spelling and anything
    // after the value are replaced.
    lines_[existing] = line;
    return;
  }
  // After the section's last key line, before blank lines that separate sections.
  size_t insert = header + 1;
  for (size_t i = header + 1; i < lines_.size() && !IsSectionHeader(lines_[i], nullptr); ++i)
    if (!exchange::Trim(lines_[i]).empty()) insert = i + 1;
  lines_.insert(lines_.begin() + static_cast<long>(insert), line);
}

}  // namespace gateway
