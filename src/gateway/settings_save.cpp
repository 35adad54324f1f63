#include "gateway/settings_save.h"

#include "exchange/gbk.h"
#include "gateway/core/autostart.h"
#include "gateway/core/log.h"
#include "gateway/mapping/data_files.h"

namespace gateway {
namespace {

using exchange::G;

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
  if (IsBlank(text)) return true;
  size_t start = 0;
  while (true) {
    size_t end = text.find(',', start);
    std::string item =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = item.find_first_not_of(' ');
    size_t last = item.find_last_not_of(' ');
    if (first == std::string::npos) return false;
    for (size_t i = first; i <= last; ++i)
      if (item[i] < '0' || item[i] > '9') return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

SettingsSaveResult Failure(std::string error) {
  return {false, std::move(error)};
}

}  // namespace

Config WithBlankReplacements(Config settings) {
  ReplaceBlank(settings.server_ip, "127.0.0.1");
  ReplaceBlank(settings.server_name, "root");
  ReplaceBlank(settings.hand_type, "ZR-09-6.03A");
  ReplaceBlank(settings.orvex_file_name, "Orvex");
  return settings;
}

std::string CheckSettings(const Config& settings) {
  if (!IsNumberList(settings.hand_set_def_code))
    return G("站点基站信道号只能是数字，多个信道号中间用逗号隔开：") + settings.hand_set_def_code;
  if (!IsPlainFileName(settings.orvex_file_name))
    return G("无线接收程序名只能是文件名，不能含路径：") + settings.orvex_file_name;
  return "";
}

SettingsSaveResult SaveSettings(const Config& wanted, Config& running,
                                const std::string& program_folder, const std::string& executable,
                                Database& db, const std::vector<std::string>& checked_categories,
                                Logger& log) {
  const Config settings = WithBlankReplacements(wanted);
  std::string error = CheckSettings(settings);
  if (!error.empty()) return Failure(error);

  if (!SaveConfig(program_folder, settings))
    return Failure(G("保存配置文件失败：") + ConfigPath(program_folder));
  running = settings;
  log.SetShowAllLogs(running.show_all_logs == 1);

  if (!SetAutoRun(running.auto_run_orvex == 1, executable, &error))
    return Failure(G("设置开机自动启动失败：") + exchange::ToGbk(error));

  HandDataFilesResult files =
      WriteHandDataFiles(db, running, program_folder, checked_categories, log);
  if (!files.ok) return Failure(G("生成手持机数据文件失败：") + files.error);
  log.WriteLog(Logger::kNormal, G("系统配置信息已保存：") + ConfigPath(program_folder));
  return {true, ""};
}

}  // namespace gateway
