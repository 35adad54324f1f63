/*
 * Reads and rewrites the driver's byte-negated settings file and builds the settings record from
 * it. Each call reads the whole file again through ReadPlainLines, which undoes the negation and
 * splits the text into lines. Any change rewrites the whole file through Store, which joins the
 * lines and negates them again. ReadSettings turns the GBK keys into a TDcj_Szxx, keeping each
 * default when a value is missing, empty or out of range. DevicePathOf maps a port name to the
 * device path stored for it.
 */
#include "driver/admin/settings_file.h"

#include <charconv>
#include <cstdio>

#include "driver/radio/port_layer.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"

namespace driver {
namespace {

using exchange::G;

// Only the regular file at the path is read, never one a symbolic link points to: the port
// commands run as root read and rewrite the file in a folder another user owns.
bool ReadPlainLines(const std::string& path, exchange::Lines& lines) {
  std::string stored;
  if (exchange::ReadRegularFile(path, stored, exchange::kReadLimit, false) !=
      exchange::FileRead::kOk)
    return false;
  // NegateBytes is its own inverse, so the same function decodes here what Store encodes.
  lines = exchange::SplitLines(NegateBytes(stored));
  return true;
}

// An empty value counts as absent, so ReadSettings keeps the field's default for "[key] ==" with
// nothing after it.
std::optional<std::string> NonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string NegateBytes(std::string_view bytes) {
  std::string out(bytes);
  // Example: 0x41 becomes 0xBF and back to 0x41; a 0 byte gives 256, which the cast wraps back to
  // 0.
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(256 - static_cast<uint8_t>(c)));
  return out;
}

std::optional<std::string> SettingsFile::ReadSetting(const std::string& key) const {
  exchange::Lines lines;
  if (!ReadPlainLines(path_, lines)) return std::nullopt;
  const std::string marker = "[" + key + "]";
  for (const std::string& line : lines) {
    // The marker may sit anywhere in the line, and the first line holding it decides, even when
    // that line has no "==".
    if (line.find(marker) == std::string::npos) continue;
    size_t equals = line.find("==");
    if (equals == std::string::npos) return std::nullopt;
    // Everything after the first "==" is kept, spaces included, so callers trim: "[COM1]
    // ==/dev/ttyUSB0" gives "/dev/ttyUSB0".
    return line.substr(equals + 2);
  }
  return std::nullopt;
}

bool SettingsFile::WriteSetting(const std::string& key, const std::string& value) const {
  exchange::Lines lines;
  // A failed read leaves `lines` empty, so a missing file is created holding only the new line.
  ReadPlainLines(path_, lines);
  const std::string marker = "[" + key + "]";
  bool replaced = false;
  for (std::string& line : lines) {
    size_t equals = line.find("==");
    // Unlike ReadSetting, a marker line without "==" is passed over and the search goes on to
    // later lines.
    if (line.find(marker) == std::string::npos || equals == std::string::npos) continue;
    line = line.substr(0, equals + 2) + value;
    replaced = true;
    break;
  }
  // Appended in the same "[key] ==value" form that ReadSetting parses.
  if (!replaced) lines.push_back(marker + " ==" + value);
  return Store(lines);
}

bool SettingsFile::RemoveSetting(const std::string& key) const {
  exchange::Lines lines;
  // Without a readable file there is no line of the key, so removal counts as done.
  if (!ReadPlainLines(path_, lines)) return true;
  const std::string marker = "[" + key + "]";
  const size_t before = lines.size();
  std::erase_if(lines,
                [&](const std::string& line) { return line.find(marker) != std::string::npos; });
  // The file is rewritten only when a line was removed.
  return lines.size() == before || Store(lines);
}

bool SettingsFile::Store(const std::vector<std::string>& lines) const {
  // Written as raw bytes: the negated text has no line structure of its own.
  return exchange::ReplaceFile(path_, NegateBytes(exchange::JoinLines(lines)), 0644);
}

std::string WaitTimeKey() {
  return G("点菜机无应答间隔时间");
}

TDcj_Szxx ReadSettings(const SettingsFile& file) {
  TDcj_Szxx settings;
  if (auto value = NonEmpty(file.ReadSetting(WaitTimeKey()))) {
    std::string digits = exchange::Trim(*value);
    int ms = 0;
    // The whole trimmed text must parse and lie within 0 to 65535, so "60ms" or "70000" keep the
    // default of 60.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (error == std::errc() && end == digits.data() + digits.size() && ms >= 0 && ms <= 65535)
      settings.wait_time_ms = ms;
  }
  if (auto value = NonEmpty(file.ReadSetting(G("通讯端口"))))
    settings.port_name = exchange::Trim(*value);
  if (auto value = NonEmpty(file.ReadSetting(G("点菜机无应答超时时间")))) {
    std::string digits = exchange::Trim(*value);
    long long minutes = 0;
    // Unlike the wait time, trailing text is allowed: "5 min" parses as 5, giving 300000 ms; the
    // bound keeps the product within long long.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), minutes);
    if (error == std::errc() && minutes >= 0 && minutes < 1000000)
      settings.silence_timeout_ms = minutes * 60000;
  }
  struct Flag {
    const char* key;
    bool TDcj_Szxx::*field;
  };
  const Flag flags[] = {{"点菜清单", &TDcj_Szxx::print_order_list},
                        {"结帐操作", &TDcj_Szxx::checkout},
                        {"结帐单", &TDcj_Szxx::bill},
                        {"消费清单", &TDcj_Szxx::consumption_list},
                        {"退菜单", &TDcj_Szxx::return_slip},
                        {"换台单", &TDcj_Szxx::table_change_slip},
                        {"并台单", &TDcj_Szxx::table_join_slip}};
  // A flag is true only for the exact trimmed value "-1"; any other non-empty value sets it false.
  for (const Flag& flag : flags)
    if (auto value = NonEmpty(file.ReadSetting(G(flag.key))))
      settings.*flag.field = exchange::Trim(*value) == "-1";
  if (auto value = NonEmpty(file.ReadSetting(G("领班机号"))))
    settings.foreman_number = exchange::Trim(*value);
  if (auto value = NonEmpty(file.ReadSetting(G("求助机号"))))
    settings.help_number = exchange::Trim(*value);
  return settings;
}

std::string DevicePathOf(const SettingsFile& file, const std::string& port_name) {
  // The key is the port name trimmed and upper-cased, so " com2" reads "[COM2]"; the fallback gets
  // the name as passed.
  if (auto path = NonEmpty(file.ReadSetting(exchange::UpperAscii(exchange::Trim(port_name)))))
    return exchange::Trim(*path);
  return DefaultDevicePath(port_name);
}

}  // namespace driver
