/*
 * Examines the registered base stations' serial ports and the driver's settings file that maps
 * port names to devices, and writes report lines as it goes. CheckDriverSettingsFile reads and
 * judges the settings file and returns what it read. CheckStationPorts takes that text, the
 * station rows from the database and the list of processes holding devices, and checks each row's
 * port in turn. A station's check stops at its first failed step (port name, settings, device
 * existence, device type, access, holders), so its line names one problem. DeviceAccessAdvice
 * explains a refused access from the device's owner, group and mode, measured against the account
 * CheckAccount::Current describes.
 */
#include "gateway/station_port_check.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/printable_text.h"
#include "exchange/station_ports.h"
#include "gateway/mapping/device_registry.h"

namespace gateway {
namespace {

using exchange::ToUtf8;

// Falls back to the numeric id when the group database has no entry, so the advice still names the
// group.
std::string GroupName(gid_t gid) {
  if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

bool Holds(const std::vector<gid_t>& groups, gid_t gid) {
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// A path the site's owner wrote into the driver's settings file, as a line may show it.
std::string Shown(const std::string& path) {
  return exchange::PrintableText(path);
}

// One registered station's port: the device it maps to is there, this user may read and
// write it, and no program but this folder's driver holds it.
void CheckStationPort(CheckReport& report, const DriverSite& driver,
                      const exchange::DriverSettingsText& settings,
                      const exchange::DeviceHolders& holders, const std::string& code,
                      const std::string& channel, const std::string& port) {
  // The station's label for its report line: code, port and channel from the registry go through
  // ToUtf8 before they join the UTF-8 report text.
  const std::string station =
      "基站" + ToUtf8(code) + "(" + ToUtf8(port) + "，信道" + ToUtf8(channel) + ")";
  // A number of 0 or above 9 ends this station's check with a warning rather than a failure.
  const int number = exchange::StationPortNumber(port);
  if (number == 0 || number > 9) {
    report.Warn(station + "不是串口，驱动程序只服务串口基站");
    return;
  }
  // COM9 passes the range test but gets its own warning, because the driver answers that port's
  // handhelds busy.
  if (number == 9) {
    report.Warn(station + "：驱动程序对COM9的手持机回答忙；改用COM1到COM8");
    return;
  }
  // Without usable settings no device can be derived for the port; the settings file's own fault
  // is on its earlier line.
  if (!settings.usable()) {
    report.Fail(station + "的设备无法确定：驱动程序的设置文件不可用（见上）");
    return;
  }
  // The device comes from the port name through the driver's settings text, so it is the device
  // the driver itself would open.
  const std::string device = exchange::StationDevice(settings, port);
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) {
    // errno is saved at once because the string building below may change it; ENOENT gets its own
    // wording, and any other error shows its strerror text.
    const int reason = errno;
    report.Fail(station + "的设备" + Shown(device) +
                (reason == ENOENT ? std::string("不存在")
                                  : std::string("无法访问（") + std::strerror(reason) + "）") +
                "；接上基站的串口适配器，或用 Orvex --set-port " +
                exchange::UpperAscii(exchange::Trim(port)) + " 设备 映射端口");
    return;
  }
  // A path that exists but is not a character device, such as a regular file or a directory, is
  // refused before access is tested.
  if (!S_ISCHR(info.st_mode)) {
    report.Fail(station + "的设备" + Shown(device) + "不是串口设备；用 Orvex --set-port 映射端口");
    return;
  }
  // Both read and write are required; DeviceAccessAdvice then works out whether the mode, the
  // account's groups or this login's groups stand in the way.
  if (::access(device.c_str(), R_OK | W_OK) != 0) {
    report.Fail(station + "的设备" + Shown(device) +
                DeviceAccessAdvice(Shown(device), info, CheckAccount::Current()));
    return;
  }
  std::string others;
  bool by_driver = false;
  // Holders are looked up by the device number st_rdev, so a process that opened the same device
  // under another path is counted too.
  for (const exchange::DeviceHolder& holder : holders.Of(info.st_rdev)) {
    if (holder.far_end) continue;  // the line's other end: a simulated station
    // This folder's driver holding the device is no conflict; it only changes the wording of the
    // OK line.
    if (ClassifyDriver(holder.pid, driver) != DriverRun::kNone) {
      by_driver = true;
      continue;
    }
    // Other holders are joined with the Chinese enumeration comma, each shown as its process id
    // and printable program name.
    others += (others.empty() ? "" : "、") + std::string("进程") + std::to_string(holder.pid) +
              "(" + exchange::PrintableText(holder.program) + ")";
  }
  // Unless the check ran as root, other users' programs (ModemManager among them) are not
  // seen: the line must not claim that none holds the device.
  const std::string unseen = holders.unseen() > 0
                                 ? "；其他用户的程序无法查看，以root运行 KelmarHand --check "
                                   "才能确认没有其他程序占用"
                                 : "";
  // Any other holder fails the station even when this folder's driver holds the device as well;
  // the unseen note goes on both outcomes.
  if (!others.empty())
    report.Fail(station + "的设备" + Shown(device) + "被其他程序占用：" + others +
                "；关闭这些程序，驱动程序才能打开它" + unseen);
  else
    report.Ok(station + "：设备" + Shown(device) + "可读写，" +
              (by_driver ? "本目录的驱动程序正在使用" : "没有其他程序占用") + unseen);
}

}  // namespace

CheckAccount CheckAccount::Current() {
  CheckAccount account;
  account.uid = ::geteuid();
  account.name = UserName(account.uid);
  // The effective gid is put first because the supplementary list from getgroups need not contain
  // it.
  account.process_groups.push_back(::getegid());
  // getgroups(0, nullptr) only returns the count; a count of zero or less leaves just the
  // effective gid, and a failed second call (got <= 0) adds nothing.
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    account.process_groups.insert(account.process_groups.end(), groups.begin(), groups.end());
  }
  // The account's groups come from the group database by name and primary gid. When the buffer is
  // too small, getgrouplist returns -1 and sets size to the number needed, so the loop grows the
  // vector and tries again, then trims it to the real count. Without a passwd entry account_groups
  // stays empty.
  if (const passwd* entry = ::getpwuid(account.uid)) {
    int size = 64;
    std::vector<gid_t> groups(static_cast<size_t>(size));
    while (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &size) < 0)
      groups.resize(static_cast<size_t>(size));
    groups.resize(static_cast<size_t>(size));
    account.account_groups = groups;
  }
  return account;
}

std::string DeviceAccessAdvice(const std::string& device, const struct stat& info,
                               const CheckAccount& account) {
  const std::string user = account.name;
  const std::string group = GroupName(info.st_gid);
  const std::string is =
      "（设备为" + UserName(info.st_uid) + ":" + group + " " + Octal(info.st_mode) + "）";
  const std::string cannot = "当前用户" + user + "不能读写" + is;
  // The kernel asks the owner's bits for the owner, the group's for a member.
  const bool own = info.st_uid == account.uid;
  const mode_t bits = own ? (info.st_mode & 0600) : (info.st_mode & 0060);
  const mode_t wanted = own ? 0600 : 0060;
  if (bits != wanted)
    return cannot + "：它的" + (own ? "所有者" : "组") +
           "没有读写权限。基站的设备应属于一个组并允许组读写，如串口为root:dialout "
           "0660，运行网关的用户在该组中；让设备的创建者（udev规则、模拟器）这样设定，或改用这样的"
           "设备";
  // account_groups comes from the group database: no membership there means usermod and a new
  // login.
  if (!Holds(account.account_groups, info.st_gid))
    return cannot + "：用户" + user + "不在组" + group + "中；运行 usermod -aG " + group + " " +
           user + " 后重新登录（服务则重新启动）";
  // A member by the database whose process lacks the group was added after this login began, so
  // only a new login or a service restart brings it in.
  if (!Holds(account.process_groups, info.st_gid))
    return cannot + "：用户" + user + "已在组" + group +
           "中，但本次登录尚未获得该组；重新登录（服务则重新启动）后生效";
  // Mode and groups both allow, yet access was refused: the advice points to the device's access
  // control lists, with the path.
  return cannot + "；检查设备的访问控制（如 getfacl " + device + "）";
}

exchange::DriverSettingsText CheckDriverSettingsFile(CheckReport& report,
                                                     const std::string& site_folder,
                                                     const std::string& driver_file_name) {
  // The path keeps the file name's bytes as given, for opening the file; the shown name converts
  // them with ToUtf8 for the report line.
  const std::string path = site_folder + driver_file_name + ".dat";
  const std::string shown = Shown(site_folder + ToUtf8(driver_file_name) + ".dat");
  exchange::DriverSettingsText text = exchange::ReadDriverSettings(path);
  const std::string again = "；删除它，再用 Orvex --set-port 映射基站的端口";
  using Fault = exchange::DriverSettingsText::Fault;
  // kMissing counts as OK: the driver then uses its default mapping, COMn to /dev/ttyS<n-1>, so
  // COM1 is /dev/ttyS0.
  switch (text.fault) {
    case Fault::kNone:
      report.Ok("驱动程序的设置文件" + shown + "：可读");
      break;
    case Fault::kMissing:
      report.Ok("驱动程序的设置文件" + shown + "：尚未建立，端口COMn为/dev/ttyS<n-1>");
      break;
    case Fault::kSymlink:
      report.Fail("驱动程序的设置文件" + shown + "是符号链接，驱动程序不会读取它" + again);
      break;
    case Fault::kNotRegular:
      report.Fail("驱动程序的设置文件" + shown + "不是普通文件" + again);
      break;
    case Fault::kTooLarge:
      report.Fail("驱动程序的设置文件" + shown + "过大，不是驱动程序的设置文件" + again);
      break;
    case Fault::kUnreadable:
      // kUnreadable names the effective user as the owner the file should have, with a chown
      // command for it.
      report.Fail("驱动程序的设置文件" + shown + "无法读取（" + std::strerror(text.error) +
                  "）；它应属于" + UserName(::geteuid()) + "：chown " + UserName(::geteuid()) +
                  ": " + shown);
      break;
    case Fault::kNotSettings:
      // kNotSettings names the first line that is not a settings line; `plain` marks a file of
      // readable text that was not stored byte-negated.
      report.Fail("驱动程序的设置文件" + shown + "不是驱动程序的设置：第" +
                  std::to_string(text.bad_line) + "行不是“[键] ==值”" +
                  (text.plain ? "（文件是未取反的明文，驱动程序的设置按字节取反保存）" : "") +
                  again);
      break;
  }
  // The text is returned whatever the fault; its usable() later decides whether the stations'
  // devices can be derived.
  return text;
}

void CheckStationPorts(CheckReport& report, Database& db, const DriverSite& driver,
                       const Config& config, const exchange::DriverSettingsText& settings,
                       const exchange::DeviceHolders& holders) {
  try {
    ViewRows stations = OpenHandJZ(db, config);
    // No station ends the check before the per-station lines and before the handheld test.
    if (stations.rows.empty()) {
      report.Fail("本站信道上没有登记基站；运行 KelmarHand --add-station CODE CHANNEL COMn");
      return;
    }
    // One call per station row, each writing its own line.
    for (size_t row = 0; row < stations.rows.size(); ++row)
      CheckStationPort(report, driver, settings, holders, stations.Value(row, "hand_code"),
                       stations.Value(row, "hand_orvexno"), stations.Value(row, "hand_port"));
    // A site with stations but no handheld fails as well.
    if (OpenHand(db, config).rows.empty())
      report.Fail(
          "本站信道上没有登记手持机；运行 KelmarHand --add-handheld CODE CHANNEL FACTORY-NO");
  } catch (const std::exception& failure) {
    // A database error while reading either registry becomes one failure line instead of ending
    // the check.
    report.Fail("读取基站登记失败：" + ToUtf8(failure.what()));
  }
}

}  // namespace gateway
