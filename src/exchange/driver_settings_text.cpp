#include "exchange/driver_settings_text.h"

#include <cerrno>
#include <cstdint>

#include "exchange/safe_file.h"

namespace exchange {
namespace {

// The driver's settings are a few hundred bytes; a larger file is not its settings.
constexpr size_t kSettingsLimit = size_t{1} << 20;

std::string Negated(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(256 - static_cast<uint8_t>(c)));
  return out;
}

// "[key] ==value": a key in brackets without control characters, blanks, "==", any value
// (a device's name may hold anything but a line break).
bool SettingLine(const std::string& line) {
  if (line.empty() || line[0] != '[') return false;
  size_t at = line.find(']');
  if (at == std::string::npos || at == 1) return false;
  for (size_t i = 1; i < at; ++i)
    if (static_cast<uint8_t>(line[i]) < 0x20 || line[i] == 0x7F) return false;
  at = line.find_first_not_of(" \t", at + 1);
  return at != std::string::npos && line.compare(at, 2, "==") == 0;
}

// The first line that is neither empty nor a setting, from 1; 0 when there is none.
size_t FirstStrangeLine(const Lines& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && !SettingLine(lines[i])) return i + 1;
  return 0;
}

}  // namespace

DriverSettingsText ReadDriverSettings(const std::string& path) {
  DriverSettingsText text;
  std::string stored;
  using Fault = DriverSettingsText::Fault;
  switch (ReadRegularFile(path, stored, kSettingsLimit, false)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      text.fault = Fault::kMissing;
      return text;
    case FileRead::kSymlink:
      text.fault = Fault::kSymlink;
      return text;
    case FileRead::kNotRegular:
      text.fault = Fault::kNotRegular;
      return text;
    case FileRead::kTooLarge:
      text.fault = Fault::kTooLarge;
      return text;
    case FileRead::kError:
      text.fault = Fault::kUnreadable;
      text.error = errno;
      return text;
  }
  Lines lines = SplitLines(Negated(stored));
  if (size_t bad = FirstStrangeLine(lines); bad != 0) {
    text.fault = Fault::kNotSettings;
    text.bad_line = bad;
    text.plain = FirstStrangeLine(SplitLines(stored)) == 0;
    return text;
  }
  text.fault = Fault::kNone;
  text.lines = std::move(lines);
  return text;
}

std::optional<std::string> DriverSetting(const DriverSettingsText& text, const std::string& key) {
  if (text.fault != DriverSettingsText::Fault::kNone) return std::nullopt;
  const std::string marker = "[" + key + "]";
  for (const std::string& line : text.lines) {
    if (line.find(marker) == std::string::npos) continue;
    const size_t equals = line.find("==");
    if (equals == std::string::npos) return std::nullopt;
    return line.substr(equals + 2);
  }
  return std::nullopt;
}

}  // namespace exchange
