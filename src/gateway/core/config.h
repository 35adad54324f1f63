// The gateway's settings, read from KelmarHand.ini (section "Configs", GBK) in the program
// folder, and the identity values it derives from the machine at start-up.
#pragma once

#include <optional>
#include <string>

#include "exchange/site_folders.h"
#include "exchange/version.h"

namespace gateway {

inline constexpr const char* kConfigFileName = "KelmarHand.ini";
inline constexpr const char* kConfigSection = "Configs";

struct Config {
  // Text keys (GBK).
  std::string server_ip = "127.0.0.1";      // ServerIP: MariaDB host and POS server host
  std::string server_name = "root";         // ServerName: database user
  std::string server_password = "fjordex";  // ServerPassword: database password
  std::string hand_type = "ZR-09-6.03A";    // HandType: handheld model
  std::string orvex_file_name = "Orvex";    // OrvexFileName: the driver's file name
  std::string hand_set_def_code;            // HandSetDefCode: this site's station channels
  // Integer keys.
  int is_use_goods_code_set = 0;      // IsUseGoodsCodeSet
  int is_use_tc_code_set = 0;         // IsUseTCCodeSet
  int is_use_goods_typ_code_set = 0;  // IsUseGoodsTypCodeSet
  int is_use_tbl_code_set = 0;        // IsUseTblCodeSet
  int is_use_back_code_set = 0;       // IsUseBackCodeSet
  int is_use_gift_code_set = 0;       // IsUseGiftCodeSet: a missing key keeps the held value
  int auto_run_orvex = 0;             // AutoRunOrvex
  int auto_open_orvex = 0;            // AutoOpenOrvex
  int show_all_logs = 0;              // ShowAllLogs
  int form_show_mode = 0;             // FormShowMode
  int add_goods_must_kt = 0;          // AddGoodsMustKT
  int prn_def_ticket = 0;             // PrnDefTicket
  int log_keep_days = 90;             // LogKeepDays: days of logs and test records kept; 0 all
  int log_max_mb = 1024;              // LogMaxMB: cap of those files together; 0 none
};

// True when `name` is a plain file name, as OrvexFileName must be: the driver is a file of
// the site folder. Not empty, not "." or "..", without '/', '\\' or control characters.
bool IsPlainFileName(const std::string& name);

// Path of KelmarHand.ini in a site folder.
std::string ConfigPath(const std::string& site_folder);

// How KelmarHand.ini was read; true when its keys were taken.
struct ConfigRead {
  enum class Status { kRead, kMissing, kRefused };
  Status status = Status::kMissing;
  // GBK, naming the file: why it was refused, or that it was converted from UTF-8 (for the
  // log); empty otherwise.
  std::string note;
  explicit operator bool() const { return status == Status::kRead; }
};

// Reads KelmarHand.ini into `config`. Every key that is missing or not a number takes its
// default, except IsUseGiftCodeSet, which keeps the value `config` holds. When the file
// does not exist `config` holds the defaults; when it is not text the system can read
// (UTF-16, binary; see IniFile) it is refused and `config` is left as it was.
ConfigRead LoadConfig(const std::string& site_folder, Config& config);

// Writes every key back into KelmarHand.ini (other lines of the file are kept) as GBK; the
// file is readable by its owner only, since it holds the database password. False, with
// the file left alone, when the existing file is not text the system can read.
bool SaveConfig(const std::string& site_folder, const Config& config);

// KelmarHand.ini holds the database password: when it does and others may read it (group
// or other permission bits), restricts it to 0600. Returns the mode it had when it was
// tightened; nothing when it was private already, holds no password, is not a regular
// file of this user (a symbolic link is left alone) or cannot be changed.
std::optional<unsigned> TightenConfigFile(const std::string& site_folder);

// Values derived at start-up.
struct Identity {
  std::string site_folder;           // the site's data, with a trailing '/'
  std::string programs_folder;       // the programs, with a trailing '/' (the site folder's
                                     // own unless the site is installed apart from them)
  bool hand_site_to_driver = false;  // the driver is told the site folder (--folder)
  std::string log_folder;            // site folder + "Log/"
  std::string ip_address;            // first IPv4 of the host name
  std::string device_name;           // host name in lower case
  std::string identify_code;         // MAC of the first non-loopback interface + ":HD"
  std::string version = exchange::kVersion;
  std::string trace_id = "e2219ba1-461a-3069-391c-05c5496b0351";
  std::string client_type = "22";
};

// Derives the identity for a site folder (with or without a trailing '/') that holds its
// programs too, or for the folders of a run.
Identity DeriveIdentity(const std::string& site_folder);
Identity DeriveIdentity(const exchange::SiteFolders& folders);

}  // namespace gateway
