#include "gateway/site_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/driver_process.h"
#include "gateway/core/ini_file.h"
#include "gateway/core/log.h"
#include "gateway/core/schema.h"
#include "gateway/mapping/data_file_checks.h"
#include "gateway/mapping/data_files.h"
#include "gateway/mapping/device_registry.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/pos_context.h"
#include "gateway/posapi/pos_transport.h"
#include "gateway/settings_save.h"
#include "gateway/station_port_check.h"

namespace gateway {
namespace {

using exchange::ToUtf8;

// The folder itself: this user's, and no other user may put files into it.
void CheckFolder(CheckReport& report, const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    report.Fail("站点目录" + folder + "无法读取");
    return;
  }
  const uid_t me = ::geteuid();
  if (info.st_uid != me) {
    report.Fail("站点目录" + folder + "属于用户" + UserName(info.st_uid) + "，不是当前用户" +
                UserName(me) + "；请以root（代目录的所有者运行）或" + UserName(info.st_uid) +
                "运行 KelmarHand --check");
  } else if (info.st_mode & 022) {
    report.Fail("站点目录" + folder + "其他用户可写（" + Octal(info.st_mode) +
                "）；运行 chmod go-w " + folder);
  } else {
    report.Ok("站点目录" + folder + "：属于" + UserName(me) + "，其他用户不可写");
  }

  // The folders the programs write while they serve: a command once run as another user
  // (root) may have left them to that user.
  for (const char* name : {"TXT", "Log"}) {
    const std::string path = folder + name;
    if (::lstat(path.c_str(), &info) != 0) continue;  // made when first needed
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
      report.Fail(path + "不是目录（或是符号链接），程序不会使用它；删除它，程序会重建");
    else if (info.st_uid != me || ::access(path.c_str(), W_OK | X_OK) != 0)
      report.Fail(path + "属于用户" + UserName(info.st_uid) + "，当前用户" + UserName(me) +
                  "不能写入；运行 chown -R " + UserName(me) + ": " + path);
  }

  const std::string link = folder + ".link";
  if (::lstat(link.c_str(), &info) != 0) {
    report.Ok("连接目录.link/：尚未建立，网关启动时建立");
  } else if (!S_ISDIR(info.st_mode)) {
    report.Fail(link + "不是目录；删除它，网关启动时重建");
  } else if (info.st_uid != me || (info.st_mode & 077) != 0) {
    report.Fail(link + "应属于" + UserName(me) + "且只有所有者可用（现为" + UserName(info.st_uid) +
                " " + Octal(info.st_mode) + "）；运行 chmod 700 " + link);
  } else {
    report.Ok("连接目录.link/：0700，只有所有者可用");
  }
}

// KelmarHand.ini: present, private (it holds the database password) and text the
// start-up reads. False when the settings cannot be had, and everything after them waits.
bool CheckConfigFile(CheckReport& report, const std::string& folder, Config& config) {
  const std::string path = ConfigPath(folder);
  struct stat info {};
  // Followed when it is a link: the file the start-up reads is what counts.
  if (::stat(path.c_str(), &info) != 0) {
    report.Fail("未发现KelmarHand.ini配置文件! " + path + "；写入配置文件（GBK，节[Configs]）");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    report.Fail(path + "不是普通文件；放入真正的配置文件");
    return false;
  }
  bool private_file = true;
  if (info.st_uid != ::geteuid()) {
    report.Fail(path + "属于用户" + UserName(info.st_uid) + "；它应属于运行网关的用户" +
                UserName(::geteuid()));
    private_file = false;
  } else if (info.st_mode & 077) {
    report.Fail(path + "其他用户可读写（" + Octal(info.st_mode) +
                "），它含数据库密码；运行 chmod 600 " + path);
    private_file = false;
  }
  const ConfigRead read = LoadConfig(folder, config);
  if (read.status == ConfigRead::Status::kRefused) {
    report.Fail(ToUtf8(read.note) + "；以GBK文本重新保存");
    return false;
  }
  if (read.status != ConfigRead::Status::kRead) {
    report.Fail(path + "无法读取；检查它的权限");
    return false;
  }
  if (!read.note.empty())
    report.Warn(ToUtf8(read.note) + "；在控制台保存一次设置，文件即写成GBK");
  else if (private_file)
    report.Ok("配置文件KelmarHand.ini：0600，GBK文本");
  return true;
}

// Every key the file holds has a value the gateway takes as meant.
void CheckSettings(CheckReport& report, const std::string& folder, const Config& config) {
  IniFile ini;
  ini.Load(ConfigPath(folder));
  bool ok = true;
  struct Switch {
    const char* key;
    int highest;
  };
  for (const Switch& key :
       {Switch{"IsUseGoodsCodeSet", 1}, Switch{"IsUseTCCodeSet", 1},
        Switch{"IsUseGoodsTypCodeSet", 1}, Switch{"IsUseTblCodeSet", 1},
        Switch{"IsUseBackCodeSet", 1}, Switch{"IsUseGiftCodeSet", 1}, Switch{"AutoRunOrvex", 1},
        Switch{"AutoOpenOrvex", 1}, Switch{"ShowAllLogs", 1}, Switch{"AddGoodsMustKT", 1},
        Switch{"PrnDefTicket", 1}, Switch{"FormShowMode", 2}}) {
    auto value = ini.Read(kConfigSection, key.key);
    if (!value) continue;
    const std::string text = *value;
    if (text.size() != 1 || text[0] < '0' || text[0] > '0' + key.highest) {
      report.Fail(std::string("设置") + key.key + "=" + ToUtf8(text) + "无效，只能是0到" +
                  std::to_string(key.highest) + "；改正KelmarHand.ini中的这一行");
      ok = false;
    }
  }
  // Each wrong setting has its own line: one must not hide another.
  for (const std::string& wrong : SettingsFaults(config)) {
    report.Fail(ToUtf8(wrong) + "；改正KelmarHand.ini");
    ok = false;
  }
  const std::string host = exchange::Trim(config.server_ip);
  bool host_ok = !host.empty();
  for (char c : host)
    host_ok = host_ok &&
              (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':');
  if (!host_ok) {
    report.Fail("设置ServerIP=" + ToUtf8(config.server_ip) +
                "不是主机名或IP地址；写入POS数据库服务器的地址");
    ok = false;
  }
  if (ok)
    report.Ok("设置：ServerIP=" + ToUtf8(host) + "，数据库用户" + ToUtf8(config.server_name) +
              "，驱动程序" + ToUtf8(config.orvex_file_name) + "，基站信道" +
              (exchange::Trim(config.hand_set_def_code).empty()
                   ? std::string("全部")
                   : ToUtf8(config.hand_set_def_code)));
}

// The POS tables the gateway reads: a server without them is not the POS's database.
constexpr const char* kPosTables[] = {
    "tbl_goods_item",       "tbl_goods_category",    "tbl_table_info",     "tbl_order_sale",
    "tbl_order_master",     "tbl_order_detail",      "tbl_book_order",     "tbl_sold_out_stock",
    "tbl_group_dictionary", "tbl_combination_goods", "tbl_goods_practice", "tbl_user_account",
    "tbl_short_account",    "tbl_local_cache"};

std::string MissingTables(Database& db, const std::vector<std::string>& tables) {
  std::string missing;
  for (const std::string& table : tables)
    if (!db.TableExists(table)) missing += (missing.empty() ? "" : "、") + table;
  return missing;
}

struct DatabaseState {
  bool pos = false;      // connected, and the POS's database
  bool gateway = false;  // the gateway's tables are there too, for the checks that read them
};

// The database: reachable, the POS's, and with the gateway's tables.
DatabaseState CheckDatabase(CheckReport& report, Database& db, const Config& config) {
  DatabaseState state;
  const DbSettings settings = DbSettingsFrom(config);
  const std::string where =
      settings.host + ":" + std::to_string(settings.port) + " " + settings.database;
  if (!ConnectLocalDb(db, config)) {
    report.Fail(ToUtf8(ConnectFailureMessage(config, db)) +
                "；检查数据库服务器是否运行，以及ServerIP、ServerName、ServerPassword");
    return state;
  }
  try {
    std::string missing =
        MissingTables(db, std::vector<std::string>(std::begin(kPosTables), std::end(kPosTables)));
    if (!missing.empty()) {
      report.Fail("数据库" + where + "缺少POS数据表" + missing +
                  "；ServerIP应指向POS的数据库服务器");
      return state;
    }
    state.pos = true;
    report.Ok("数据库" + where + "：已连接，POS数据表齐全");
    missing = MissingTables(db, GatewayTableNames());
    if (!missing.empty()) {
      report.Fail("数据库缺少网关数据表" + missing +
                  "；运行 KelmarHand --sync-maps（或启动网关）建立并同步映射");
      return state;
    }
    state.gateway = true;
    report.Ok("网关数据表：" + std::to_string(GatewayTableNames().size()) + "张齐全");
  } catch (const std::exception& failure) {
    report.Fail("数据库" + where + "查询失败：" + ToUtf8(failure.what()));
  }
  return state;
}

// Keeps the last line the POS call logged: the failure's reason.
class LastLine : public LogPane {
 public:
  bool IsEmpty() const override { return false; }
  void AddLine(const std::string& line) override { last_ = line; }
  std::string Text() const { return last_.size() > 23 ? last_.substr(23) : last_; }

 private:
  std::string last_;
};

// The POS server answers the business day query, which changes nothing.
void CheckPosServer(CheckReport& report, Database& db, bool db_ok, const Config& config,
                    const std::string& folder) {
  const Identity identity = DeriveIdentity(folder);
  const PosInfo pos_info = db_ok ? LoadPosInfo(db) : PosInfo{};
  BusinessDay day;
  LastLine last;
  Logger log("", &last);  // no log file: the check writes nothing
  const std::string server_ip = config.server_ip;
  PosContext context{config,
                     identity,
                     pos_info,
                     day,
                     log,
                     db,
                     [server_ip](const std::string& path, const std::string& body) {
                       return PostPosJson(PosUrl(server_ip, path), body);
                     }};
  const std::string url = PosUrl(server_ip, "");
  PosResult result = QueryDateAndShift(context);
  if (result.ok())
    report.Ok("POS服务器" + url + "：营业日期 " + ToUtf8(day.business_date) + "，班次 " +
              ToUtf8(day.shift_name));
  else
    report.Fail("POS服务器" + url + "：" + ToUtf8(last.Text()) +
                "；检查POS服务器是否运行，以及ServerIP");
}

// The driver file the gateway launches: a regular, executable file of the programs'
// folder. Programs kept apart from the site are root's: the site's user may not change
// them, since root runs them too.
void CheckDriverFile(CheckReport& report, const exchange::SiteFolders& folders,
                     const Config& config) {
  if (folders.programs != folders.site) {
    if (::access(folders.programs.c_str(), W_OK) == 0)
      report.Fail("程序目录" + folders.programs + "本用户" + UserName(::geteuid()) +
                  "可写，而root也运行其中的程序；程序目录只应由root写入：chown root: " +
                  folders.programs + " && chmod 755 " + folders.programs);
    else
      report.Ok("程序目录" + folders.programs + "：与站点目录分开，本用户不能改动");
  }
  if (!IsPlainFileName(config.orvex_file_name)) return;  // the settings line said so
  const std::string& folder = folders.programs;
  const std::string path = folder + config.orvex_file_name;
  const std::string shown = folder + ToUtf8(config.orvex_file_name);  // the folder is UTF-8
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    report.Fail("驱动程序" + shown + "不存在；把Orvex放入程序目录");
  else if (S_ISLNK(info.st_mode))
    report.Fail("驱动程序" + shown + "是符号链接，网关不会启动它；放入真正的程序文件");
  else if (!S_ISREG(info.st_mode))
    report.Fail("驱动程序" + shown + "不是普通文件；放入真正的程序文件");
  else if (::access(path.c_str(), X_OK) != 0)
    report.Fail("驱动程序" + shown + "不可执行；运行 chmod 755 " + shown);
  else if (info.st_mode & 022)
    report.Fail("驱动程序" + shown + "其他用户可写（" + Octal(info.st_mode) +
                "）；运行 chmod go-w " + shown);
  else
    report.Ok("驱动程序" + shown + "：可执行");
}

// The lines of TXT/<name>, or nothing with the reason (UTF-8) in `why`.
std::optional<exchange::Lines> ReadDriverFile(const std::string& folder, const std::string& name,
                                              std::string* why) {
  std::string content;
  exchange::FileRead read =
      exchange::ReadRegularFile(folder + "TXT/" + name, content, size_t{64} << 20, false);
  if (read != exchange::FileRead::kOk) {
    *why = ToUtf8(exchange::DescribeFileRead(read));
    return std::nullopt;
  }
  return exchange::SplitLines(content);
}

// The files the driver reads: present and readable, with their record counts; the device
// files as the registry has them now (an error otherwise: the driver would poll other
// stations and handhelds than the registered ones), the data files as the database would
// give them now (a warning otherwise: the menu or the codes changed since they were
// written, and the handhelds hold the old ones); and the handheld codes the data carry,
// none shared by two items. `db` is null when the gateway's tables are not there.
void CheckDriverFiles(CheckReport& report, const std::string& folder, Database* db,
                      const Config& config) {
  std::string missing, counts, stale_devices, stale_data;
  auto add = [](std::string& list, const std::string& item) {
    list += (list.empty() ? "" : "、") + item;
  };
  exchange::Lines stations, handhelds;
  bool registry = false;
  if (db) {
    DeviceResult lines = DeviceFileLines(*db, config, stations, handhelds);
    if (lines.ok)
      registry = true;
    else
      report.Fail("设备文件无法生成：" + ToUtf8(lines.message));
  }
  for (auto [name, expected] :
       {std::pair<std::string, const exchange::Lines*>{"基站.TXT", &stations},
        std::pair<std::string, const exchange::Lines*>{"点菜机.TXT", &handhelds}}) {
    std::string why;
    auto lines = ReadDriverFile(folder, name, &why);
    if (!lines) {
      add(missing, name + "(" + why + ")");
      continue;
    }
    counts += (counts.empty() ? "" : "，") + name + " " + std::to_string(lines->size());
    if (registry && *lines != *expected) add(stale_devices, name);
  }
  bool codes_clean = true;
  for (HandDataFile file : kHandDataFiles) {
    const std::string name = HandDataFileName(file);
    std::string why;
    auto lines = ReadDriverFile(folder, name, &why);
    if (lines)
      counts += "，" + name + " " + std::to_string(lines->size());
    else
      add(missing, name + "(" + why + ")");
    if (!db) continue;
    try {
      const std::vector<std::string> records = HandDataFileRecords(*db, config, file, {});
      if (lines && *lines != records) add(stale_data, name);
      for (const std::string& warning : CheckHandDataFile(config, file, records)) {
        report.Fail(ToUtf8(warning));
        codes_clean = false;
      }
    } catch (const std::exception& failure) {
      report.Fail(name + "的记录读取失败：" + ToUtf8(failure.what()));
      codes_clean = false;
    }
  }
  if (db && codes_clean)
    report.Ok("手持机编码：菜品、套餐、类别、台位、客户要求和退菜理由没有重复的编码");
  if (!missing.empty())
    report.Fail("TXT/中的文件不可用：" + missing + "；运行 KelmarHand --write-files");
  else
    report.Ok("基站、手持机和数据文件（记录数）：" + counts);
  if (!stale_devices.empty())
    report.Fail(stale_devices +
                "与基站、手持机的登记不一致，驱动程序按文件工作；运行 "
                "KelmarHand --write-device-files");
  if (!stale_data.empty())
    report.Warn(stale_data +
                "与数据库现在的菜单或编码不一致；运行 KelmarHand --write-files，"
                "再用 Orvex --download 下载到手持机");
}

}  // namespace

int RunCheck(const exchange::SiteFolders& folders, const exchange::DeviceHolders& holders) {
  CheckReport report;
  const std::string& folder = folders.site;
  CheckFolder(report, folder);
  Config config;
  if (!CheckConfigFile(report, folder, config)) return report.Finish();
  CheckSettings(report, folder, config);
  Database db;
  const DatabaseState database = CheckDatabase(report, db, config);
  CheckPosServer(report, db, database.pos, config, folder);
  CheckDriverFile(report, folders, config);
  // The driver's settings file is named after the driver file: only a plain file name
  // keeps it in the site folder (the settings line says when it is not one).
  exchange::DriverSettingsText driver_settings;
  if (IsPlainFileName(config.orvex_file_name))
    driver_settings = CheckDriverSettingsFile(report, folder, config.orvex_file_name);
  else
    driver_settings.fault = exchange::DriverSettingsText::Fault::kUnreadable;
  if (database.gateway)
    CheckStationPorts(report, db, DriverOf(DeriveIdentity(folders), config.orvex_file_name), config,
                      driver_settings, holders);
  CheckDriverFiles(report, folder, database.gateway ? &db : nullptr, config);
  return report.Finish();
}

}  // namespace gateway
