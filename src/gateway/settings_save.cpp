/*
 * Saves the console's settings page: blank texts get their fallback values, the result is checked,
 * and only a passing set is written to the site's config file. After a successful write the values
 * are copied into `running` and the logger, then the autostart entry and the driver data files are
 * redone. A failure before the write returns with `saved` false and changes nothing; any failure
 * after it returns `saved` true with `ok` false.
 */
#include "gateway/settings_save.h"

#include <cerrno>

#include "exchange/gbk.h"
#include "exchange/safe_file.h"
#include "gateway/core/autostart.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

using exchange::G;

// Every byte at or below the space character counts as blank, control bytes included, so empty
// text is blank too; GBK bytes compare above it as unsigned.
bool IsBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

void ReplaceBlank(std::string& text, const char* replacement) {
  if (IsBlank(text)) text = replacement;
}

// "1,2,5": numbers, each between commas; spaces around a number are allowed.
bool IsNumberList(const std::string& text) {
  // Empty or blank text is a valid list.
  if (IsBlank(text)) return true;
  size_t start = 0;
  while (true) {
    size_t end = text.find(',', start);
    std::string item =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = item.find_first_not_of(' ');
    size_t last = item.find_last_not_of(' ');
    // An item with no non-space character fails, so "1,,2" and a trailing comma as in "1," are
    // refused, while "1, 2" passes as "1" and "2".
    if (first == std::string::npos) return false;
    // Only spaces are trimmed: a tab or an inner space, as in "1 2", is not a digit and fails.
    for (size_t i = first; i <= last; ++i)
      if (item[i] < '0' || item[i] > '9') return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

SettingsSaveResult Failure(std::string error) {
  SettingsSaveResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

Config WithBlankReplacements(Config settings) {
  ReplaceBlank(settings.server_ip, "127.0.0.1");
  ReplaceBlank(settings.server_name, "root");
  ReplaceBlank(settings.hand_type, "ZR-09-6.03A");
  ReplaceBlank(settings.orvex_file_name, "Orvex");
  return settings;
}

std::vector<std::string> SettingsFaults(const Config& settings) {
  std::vector<std::string> faults;
  if (!IsNumberList(settings.hand_set_def_code))
    faults.push_back(G("站点基站信道号只能是数字，多个信道号中间用逗号隔开：") +
                     settings.hand_set_def_code);
  if (!IsPlainFileName(settings.orvex_file_name))
    faults.push_back(G("无线接收程序名只能是文件名，不能含路径：") + settings.orvex_file_name);
  return faults;
}

std::string CheckSettings(const Config& settings) {
  const std::vector<std::string> faults = SettingsFaults(settings);
  // Only the first fault is reported, so a caller needing every wrong field uses SettingsFaults.
  return faults.empty() ? "" : faults.front();
}

SettingsSaveResult SaveSettings(const Config& wanted, Config& running,
                                const std::string& site_folder, const std::string& executable,
                                Database& db, const std::vector<std::string>& checked_categories,
                                Logger& log, StationlessDeviceFiles without_station) {
  // The check runs on the replaced copy, so a blank OrvexFileName is judged as "Orvex".
  const Config settings = WithBlankReplacements(wanted);
  std::string error = CheckSettings(settings);
  if (!error.empty()) return Failure(error);

  if (!SaveConfig(site_folder, settings))
    return Failure(G("保存配置文件失败：") +
                   exchange::DescribeFileWrite(ConfigPath(site_folder), errno));
  // `running` changes only after the file was written, so a refused or unwritten save leaves the
  // gateway on its old values.
  running = settings;
  log.SetShowAllLogs(running.show_all_logs == 1);
  log.ChangeRetention(RetentionFromSettings(running.log_keep_days, running.log_max_mb));

  // From here on the file holds the new settings: a failed step must not hide that.
  log.WriteLog(Logger::kNormal, G("系统配置信息已保存：") + ConfigPath(site_folder));
  // Each later failure keeps `saved` true and `ok` false, and is logged as well as returned.
  auto failed_after_save = [&](const std::string& step_error) {
    SettingsSaveResult result;
    result.saved = true;
    result.error = G("系统配置信息已保存，但") + step_error;
    log.WriteLog(Logger::kNormal, result.error);
    return result;
  };
  // SetAutoRun reports through the same `error` text, which is converted to GBK for the message.
  if (!SetAutoRun(running.auto_run_orvex == 1, executable, &error))
    return failed_after_save(G("设置开机自动启动失败：") + exchange::ToGbk(error));

  DriverFilesResult files =
      WriteDeviceAndDataFiles(db, running, site_folder, checked_categories, log, without_station);
  if (!files.ok) return failed_after_save(G("生成手持机数据文件失败：") + files.error);
  SettingsSaveResult result;
  // Warnings from the data-file run travel with a successful result.
  result.ok = result.saved = true;
  result.warnings = std::move(files.warnings);
  return result;
}

}  // namespace gateway
