#include "gateway/site_check.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "exchange/station_ports.h"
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

namespace gateway {
namespace {

using exchange::ToUtf8;

// The lines of the check as they are found, printed at once so a slow server shows
// where the check waits.
class CheckReport {
 public:
  void Ok(const std::string& text) { Print("正常：", text); }
  void Warn(const std::string& text) {
    ++warnings_;
    Print("警告：", text);
  }
  void Fail(const std::string& text) {
    ++errors_;
    Print("错误：", text);
  }
  int Finish() const {
    std::printf("检查完毕：错误 %d 项，警告 %d 项\n", errors_, warnings_);
    return errors_ == 0 ? 0 : 1;
  }

 private:
  static void Print(const char* mark, const std::string& text) {
    std::printf("%s%s\n", mark, text.c_str());
    std::fflush(stdout);
  }
  int errors_ = 0;
  int warnings_ = 0;
};

std::string UserName(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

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
  const std::string wrong = gateway::CheckSettings(config);
  if (!wrong.empty()) {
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

// The pseudo-terminal number of a terminal device, or -1 for a device that is none (Unix 98
// pseudo-terminals have the majors 136 to 143).
long PseudoTerminalIndex(dev_t device) {
  if (::major(device) < 136 || ::major(device) > 143) return -1;
  return static_cast<long>((::major(device) - 136) * 256 + ::minor(device));
}

// True when descriptor `fd` of the process whose /proc folder is `process` is the master
// side of pseudo-terminal `index`: that process is the far end of the line (a simulated
// station), not a program competing for it.
bool HoldsMaster(const std::string& process, const std::string& fd, long index) {
  char target[64] = {};
  ssize_t length = ::readlink((process + "/fd/" + fd).c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, static_cast<size_t>(length));
  if (path != "/dev/ptmx" && path != "/dev/pts/ptmx") return false;
  std::string info;
  exchange::ReadFile(process + "/fdinfo/" + fd, info);
  for (const std::string& line : exchange::SplitLines(info))
    if (line.rfind("tty-index:", 0) == 0)
      return exchange::Trim(line.substr(10)) == std::to_string(index);
  return false;
}

// The processes (other than this one) that have the terminal `device` open, as far as
// /proc shows them: other users' processes are seen by root only. A process that also
// holds the master side of a pseudo-terminal is its far end and not counted.
std::vector<pid_t> DeviceHolders(dev_t device) {
  std::vector<pid_t> holders;
  const long pty_index = PseudoTerminalIndex(device);
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == ::getpid()) continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    DIR* list = ::opendir((process + "/fd").c_str());
    if (list == nullptr) continue;
    bool holds = false, far_end = false;
    while (const dirent* fd = ::readdir(list)) {
      if (fd->d_name[0] == '.') continue;
      struct stat info {};
      if (::stat((process + "/fd/" + fd->d_name).c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        continue;
      if (info.st_rdev == device)
        holds = true;
      else if (pty_index >= 0 && HoldsMaster(process, fd->d_name, pty_index))
        far_end = true;
    }
    ::closedir(list);
    if (holds && !far_end) holders.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return holders;
}

std::string ProcessName(pid_t pid) {
  std::string name;
  exchange::ReadFile("/proc/" + std::to_string(pid) + "/comm", name);
  return exchange::Trim(name);
}

// One registered station's port: the device it maps to is there, this user may read and
// write it, and no program but this folder's driver holds it.
void CheckStationPort(CheckReport& report, const DriverSite& driver, const Config& config,
                      const std::string& code, const std::string& channel,
                      const std::string& port) {
  const std::string& folder = driver.site_folder;
  const std::string station =
      "基站" + ToUtf8(code) + "(" + ToUtf8(port) + "，信道" + ToUtf8(channel) + ")";
  const int number = exchange::StationPortNumber(port);
  if (number == 0 || number > 9) {
    report.Warn(station + "不是串口，驱动程序只服务串口基站");
    return;
  }
  if (number == 9) {
    report.Warn(station + "：驱动程序对COM9的手持机回答忙；改用COM1到COM8");
    return;
  }
  const std::string settings = folder + config.orvex_file_name + ".dat";
  const std::string device = exchange::StationDevice(settings, port);
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) {
    report.Fail(station + "的设备" + device +
                "不存在；接上基站的串口适配器，或用 Orvex --set-port " +
                exchange::UpperAscii(exchange::Trim(port)) + " 设备 映射端口");
    return;
  }
  if (!S_ISCHR(info.st_mode)) {
    report.Fail(station + "的设备" + device + "不是串口设备；用 Orvex --set-port 映射端口");
    return;
  }
  if (::access(device.c_str(), R_OK | W_OK) != 0) {
    report.Fail(station + "的设备" + device + "当前用户" + UserName(::geteuid()) +
                "不能读写；运行 usermod -aG dialout " + UserName(::geteuid()) + " 后重新登录");
    return;
  }
  std::string others;
  bool by_driver = false;
  for (pid_t pid : DeviceHolders(info.st_rdev)) {
    if (ClassifyDriver(pid, driver) != DriverRun::kNone) {
      by_driver = true;
      continue;
    }
    others += (others.empty() ? "" : "、") + std::string("进程") + std::to_string(pid) + "(" +
              ProcessName(pid) + ")";
  }
  if (!others.empty())
    report.Fail(station + "的设备" + device + "被其他程序占用：" + others +
                "；关闭这些程序，驱动程序才能打开它");
  else
    report.Ok(station + "：设备" + device + "可读写，" +
              (by_driver ? "本目录的驱动程序正在使用" : "没有其他程序占用"));
}

void CheckStationPorts(CheckReport& report, Database& db, const DriverSite& driver,
                       const Config& config) {
  try {
    ViewRows stations = OpenHandJZ(db, config);
    if (stations.rows.empty()) {
      report.Fail("本站信道上没有登记基站；运行 KelmarHand --add-station CODE CHANNEL COMn");
      return;
    }
    for (size_t row = 0; row < stations.rows.size(); ++row)
      CheckStationPort(report, driver, config, stations.Value(row, "hand_code"),
                       stations.Value(row, "hand_orvexno"), stations.Value(row, "hand_port"));
    if (OpenHand(db, config).rows.empty())
      report.Fail(
          "本站信道上没有登记手持机；运行 KelmarHand --add-handheld CODE CHANNEL FACTORY-NO");
  } catch (const std::exception& failure) {
    report.Fail("读取基站登记失败：" + ToUtf8(failure.what()));
  }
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

int RunCheck(const exchange::SiteFolders& folders) {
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
  if (database.gateway)
    CheckStationPorts(report, db, DriverOf(DeriveIdentity(folders), config.orvex_file_name),
                      config);
  CheckDriverFiles(report, folder, database.gateway ? &db : nullptr, config);
  return report.Finish();
}

}  // namespace gateway
