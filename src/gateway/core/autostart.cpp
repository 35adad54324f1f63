/*
 * Writes or removes the current user's XDG autostart desktop entry for the gateway.
 * AutostartFolder picks the folder from the environment, and DesktopExecValue turns the
 * executable's path into a quoted, escaped Exec value. SetAutoRun combines the two, creating the
 * folder when needed and replacing the entry file whole.
 */
#include "gateway/core/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "exchange/file_names.h"
#include "exchange/safe_file.h"

namespace gateway {

std::string AutostartFolder() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and is to be ignored.
  if (config_home != nullptr && config_home[0] == '/')
    return exchange::JoinPath(config_home, "autostart");
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return exchange::JoinPath(exchange::JoinPath(home, ".config"), "autostart");
}

std::string DesktopExecValue(const std::string& executable) {
  // Only absolute paths are accepted; a control character below, such as a newline, would end the
  // Exec line early and is refused too.
  if (executable.empty() || executable[0] != '/') return "";
  // Quoting of the argument: inside double quotes these four take a backslash.
  std::string quoted = "\"";
  for (char c : executable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "";
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The value is a desktop-file string: a backslash is written twice; a field code starts
  // with '%', so a literal '%' is doubled.
  std::string value;
  // Example: /opt/a$b becomes "/opt/a\$b" after quoting, then "/opt/a\\$b" as written in the file.
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    if (c == '%') value += '%';
    value += c;
  }
  return value;
}

bool SetAutoRun(bool flag, const std::string& executable, std::string* error) {
  const std::string folder = AutostartFolder();
  if (folder.empty()) {
    *error = "找不到自启动文件夹（HOME 与 XDG_CONFIG_HOME 均未设置）";
    return false;
  }
  const std::string path = exchange::JoinPath(folder, std::string(kAutoRunName) + ".desktop");
  if (!flag) {
    // A missing entry (ENOENT) counts as already removed.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *error = "删除自启动项失败：" + path + "：" + std::strerror(errno);
    return false;
  }
  const std::string exec = DesktopExecValue(executable);
  if (exec.empty()) {
    *error = "程序路径不能写入自启动项：" + executable;
    return false;
  }
  std::error_code failure;
  // create_directories reports no error when the folder already exists.
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = "创建自启动文件夹失败：" + folder + "：" + failure.message();
    return false;
  }
  const std::string entry = std::string("[Desktop Entry]\n") +
                            "Type=Application\n"
                            "Name=" +
                            kAutoRunName +
                            "\n"
                            "Exec=" +
                            exec +
                            "\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n";
  // The entry is written with mode 0644.
  if (!exchange::ReplaceFile(path, entry, 0644)) {
    *error = "写入自启动项失败：" + path + "：" + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace gateway
