// The driver's settings file <executable>.dat: lines "[key] ==value" (GBK, CR LF) with
// every byte stored as its 256-complement, so the file is not read or edited by accident.
// Also the settings record the driver keeps from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace driver {

// Byte-wise (256 - b) mod 256; its own inverse.
std::string NegateBytes(std::string_view bytes);

class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}

  // The value of the first line that contains "[key]", after the line's first "==";
  // nothing when the file, the line or the "==" is missing (a symbolic link in the file's
  // place counts as missing: it is never followed).
  std::optional<std::string> ReadSetting(const std::string& key) const;
  // Replaces the value of the key's line, or appends "[key] ==value"; rewrites the whole
  // file (created when missing) through a temporary file and a rename, so a reader sees
  // the old file or the new one, never half of it. False when it cannot be written (errno
  // tells why).
  bool WriteSetting(const std::string& key, const std::string& value) const;
  // Removes every line of the key, keeping the others, the same way. True when the file
  // holds no line of the key afterwards (also when there was none, or no file).
  bool RemoveSetting(const std::string& key) const;

  const std::string& path() const { return path_; }

 private:
  bool Store(const std::vector<std::string>& lines) const;

  std::string path_;
};

// The settings record (TDcj_Szxx) with its defaults.
struct TDcj_Szxx {
  int wait_time_ms = 60;           // 点菜机无应答间隔时间: answer allowance, 0 to 65535
  std::string port_name = "Com1";  // 通讯端口: the selected port for test and download
  long long silence_timeout_ms = 100LL * 60000;  // 点菜机无应答超时时间, read in minutes
  bool print_order_list = false;                 // 点菜清单
  bool checkout = false;                         // 结帐操作
  bool bill = false;                             // 结帐单
  bool consumption_list = false;                 // 消费清单
  bool return_slip = false;                      // 退菜单
  bool table_change_slip = false;                // 换台单
  bool table_join_slip = false;                  // 并台单
  std::string foreman_number = "201";            // 领班机号
  std::string help_number = "201";               // 求助机号
};

// Reads every key; a missing or empty value keeps its default, and so does a wait time
// that is not a whole number of 0 to 65535.
TDcj_Szxx ReadSettings(const SettingsFile& file);

// The key of the wait time (GBK), which the driver also writes.
std::string WaitTimeKey();

// The device path of a port name from its line "[COMn] ==<path>" (the key in upper case);
// without such a line COMn is /dev/ttyS<n-1>.
std::string DevicePathOf(const SettingsFile& file, const std::string& port_name);

}  // namespace driver
