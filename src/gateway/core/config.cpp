/*
 * Reads and writes the Config keys of KelmarHand.ini through two tables pairing key names with
 * Config members, so loading and saving visit the same keys in the same order. LoadConfig
 * classifies how the file was read before taking any key, and stops with `config` untouched when
 * the file is refused. SaveConfig loads the existing file first so its other lines survive, and
 * refuses to overwrite a file it could not read. DeriveIdentity normalises folders to a trailing
 * '/' and fills in host details.
 */
#include "gateway/core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/host_info.h"
#include "gateway/core/ini_file.h"

namespace gateway {
namespace {

struct TextKey {
  const char* name;
  std::string Config::*field;
};
struct IntegerKey {
  const char* name;
  int Config::*field;
};

// In the order the keys are read and written.
constexpr TextKey kTextKeys[] = {
    {"ServerIP", &Config::server_ip},
    {"ServerName", &Config::server_name},
    {"ServerPassword", &Config::server_password},
    {"HandType", &Config::hand_type},
    {"OrvexFileName", &Config::orvex_file_name},
    {"HandSetDefCode", &Config::hand_set_def_code},
};
constexpr IntegerKey kIntegerKeys[] = {
    {"IsUseGoodsCodeSet", &Config::is_use_goods_code_set},
    {"IsUseTCCodeSet", &Config::is_use_tc_code_set},
    {"IsUseGoodsTypCodeSet", &Config::is_use_goods_typ_code_set},
    {"IsUseTblCodeSet", &Config::is_use_tbl_code_set},
    {"IsUseBackCodeSet", &Config::is_use_back_code_set},
    {"IsUseGiftCodeSet", &Config::is_use_gift_code_set},
    {"AutoRunOrvex", &Config::auto_run_orvex},
    {"AutoOpenOrvex", &Config::auto_open_orvex},
    {"ShowAllLogs", &Config::show_all_logs},
    {"FormShowMode", &Config::form_show_mode},
    {"AddGoodsMustKT", &Config::add_goods_must_kt},
    {"PrnDefTicket", &Config::prn_def_ticket},
    {"LogKeepDays", &Config::log_keep_days},
    {"LogMaxMB", &Config::log_max_mb},
};

// Adds '/' only when missing: "a" gives "a/", "a/" stays as it is, "" gives "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  // "." and ".." would name folders rather than files.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::string ConfigPath(const std::string& site_folder) {
  return exchange::JoinPath(site_folder, kConfigFileName);
}

ConfigRead LoadConfig(const std::string& site_folder, Config& config) {
  IniFile ini;
  IniText text = IniText::kMissing;
  ini.Load(ConfigPath(site_folder), &text);
  ConfigRead read;
  // A missing file is classed first; otherwise IsRefused decides between refused and read.
  read.status = text == IniText::kMissing ? ConfigRead::Status::kMissing
                : IsRefused(text)         ? ConfigRead::Status::kRefused
                                          : ConfigRead::Status::kRead;
  const std::string description = DescribeIniText(text);
  if (!description.empty())
    read.note = exchange::G("配置文件") + exchange::ToGbk(ConfigPath(site_folder)) + description;
  // Only a refused file returns here; a missing one goes on, so every key takes its fallback.
  if (read.status == ConfigRead::Status::kRefused) return read;
  const Config defaults;
  for (const auto& key : kTextKeys)
    config.*key.field = ini.ReadString(kConfigSection, key.name, defaults.*key.field);
  for (const auto& key : kIntegerKeys) {
    // The gift-code switch falls back to what the gateway already holds, not to 0.
    int fallback =
        key.field == &Config::is_use_gift_code_set ? config.*key.field : defaults.*key.field;
    config.*key.field = ini.ReadInteger(kConfigSection, key.name, fallback);
  }
  return read;
}

bool SaveConfig(const std::string& site_folder, const Config& config) {
  IniFile ini;
  std::string path = ConfigPath(site_folder);
  IniText text = IniText::kMissing;
  ini.Load(path, &text);
  // A missing file passes this check, so SaveConfig then writes a new one.
  if (IsRefused(text)) return false;  // what it holds is not ours to overwrite
  for (const auto& key : kTextKeys) ini.Write(kConfigSection, key.name, config.*key.field);
  for (const auto& key : kIntegerKeys)
    ini.Write(kConfigSection, key.name, std::to_string(config.*key.field));
  return ini.Save(path);
}

std::optional<unsigned> TightenConfigFile(const std::string& site_folder) {
  std::string path = ConfigPath(site_folder);
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link is left alone; O_NONBLOCK keeps
  // the open from waiting on a FIFO, which S_ISREG then rejects. Working through one descriptor
  // keeps the stat and the chmod on the same file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<unsigned> widened;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0) {
    IniFile ini;
    // The file is loaded again by path only to check that it has a ServerPassword key; `widened`
    // keeps the earlier permission bits, for example 0644.
    if (ini.Load(path) && ini.Read(kConfigSection, "ServerPassword") && ::fchmod(fd, 0600) == 0)
      widened = info.st_mode & 07777;
  }
  ::close(fd);
  return widened;
}

Identity DeriveIdentity(const std::string& site_folder) {
  exchange::SiteFolders folders;
  // A single folder serves as both the site and the programs folder.
  folders.site = folders.programs = WithSlash(site_folder);
  return DeriveIdentity(folders);
}

Identity DeriveIdentity(const exchange::SiteFolders& folders) {
  Identity identity;
  identity.site_folder = WithSlash(folders.site);
  identity.programs_folder = WithSlash(folders.programs);
  identity.hand_site_to_driver = folders.HandToDriver();
  // site_folder already ends in '/', so "Log/" is appended directly.
  identity.log_folder = identity.site_folder + "Log/";
  identity.ip_address = GetLocalIp();
  identity.device_name = GetDeviceName();
  identity.identify_code = GetMacAddress() + ":HD";
  return identity;
}

}  // namespace gateway
