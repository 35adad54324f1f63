/*
 * Runs the --init action. RunInit checks the command line, reads the database password, resolves
 * the site folder and takes on its owner's rights, then hands an InitOptions to RunSteps. RunSteps
 * merges any existing settings (only with --force), connects through OneShotSession::OpenWith and
 * syncs the mapping tables. It then decides each group's code switch from the data and saves the
 * settings. After that it generates mapping codes, registers base stations and handhelds, writes
 * the driver files and prints the next steps. ParseInitStations turns the --stations text into
 * InitStation entries, which Channels, RegisterDevices and the printed steps all use.
 */
#include "gateway/one_shot_init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>

#include "exchange/columns.h"
#include "exchange/gbk.h"
#include "exchange/run_as_owner.h"
#include "exchange/safe_file.h"
#include "exchange/site_folders.h"
#include "gateway/mapping/data_file_checks.h"
#include "gateway/mapping/device_registry.h"
#include "gateway/mapping/driver_files.h"
#include "gateway/mapping/group_types.h"
#include "gateway/mapping/handheld_numbers.h"
#include "gateway/mapping/map_editor.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/mapping/map_views.h"
#include "gateway/one_shot.h"

namespace gateway {
namespace {

using exchange::G;
using exchange::ToGbk;
using exchange::ToUtf8;

// The exit code for a bad command line, kept apart from kActionFailed (1) and kActionWarned (3).
constexpr int kWrongCommandLine = 2;
// Upper bound of n in COMn, as the --stations error text states (COM1 to COM8).
constexpr int kMaxPort = 8;
// Highest handheld number ParseInitStations accepts; the lowest is 1.
constexpr int kMaxHandheld = 240;

// The groups whose handheld code field the data files fill from the POS code unless the
// group's switch is on; the customer requests always carry mapping codes.
struct SwitchGroup {
  const char* group;
  HandDataFile file;
  size_t width;           // the handhelds' code field
  const char* pos_code;   // the view's column of the POS code
  // A pointer to member, so one table entry can read and set its group's switch on any Config as
  // config.*use_code.
  int Config::*use_code;  // the switch
};

// This order is the order of the printed decisions and of code generation. The customer requests
// have no switch, so they are handled apart from this table.
constexpr SwitchGroup kSwitchGroups[] = {
    {kGroupCategories, HandDataFile::kCategories, 2, "category_code",
     &Config::is_use_goods_typ_code_set},
    {kGroupDishes, HandDataFile::kDishes, 5, "goods_code", &Config::is_use_goods_code_set},
    {kGroupSetMeals, HandDataFile::kSetMeals, 2, "goods_code", &Config::is_use_tc_code_set},
    {kGroupTables, HandDataFile::kTables, 4, "table_code", &Config::is_use_tbl_code_set},
    {kGroupReturnReasons, HandDataFile::kReturnReasons, 2, "dictionary_code",
     &Config::is_use_back_code_set},
};
// Code width handed to GenerateCodes for the customer requests. They get no POS column, so their
// codes are always numbered.
constexpr size_t kRequestCodeWidth = 3;

// Accepts one to four decimal digits only, so atoi cannot overflow. Signs and spaces are refused,
// so "+3" is false and "12" gives 12. "0" parses, and callers reject it by range.
bool ParseNumber(const std::string& text, int* number) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *number = std::atoi(text.c_str());
  return true;
}

// True for a value that a settings line holds as it stands: not blank, no control
// character, no space at either end (the reader trims them).
bool IsSettingValue(const std::string& value) {
  // The settings reader trims spaces, so a value that begins or ends with one would not read back
  // as written.
  if (value.empty() || value.front() == ' ' || value.back() == ' ') return false;
  // Bytes below 0x20 and DEL are refused; bytes from 0x80 up pass, so GBK or UTF-8 text is
  // allowed.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Prints the error with a pointer to --help and returns exit code 2.
int WrongCommandLine(const std::string& error) {
  std::fprintf(stderr, "KelmarHand: %s\nTry 'KelmarHand --help'.\n", error.c_str());
  return kWrongCommandLine;
}

// The message must already be UTF-8; it goes to standard error, and the exit code is 1.
int StepFailed(const std::string& utf8) {
  std::fprintf(stderr, "KelmarHand: %s\n", utf8.c_str());
  return kActionFailed;
}

// The database password from `file` ("-": standard input): its first line. The file must
// be a regular file that only its owner can read. False with the reason in `error`.
bool ReadPassword(const std::string& file, std::string* password, std::string* error) {
  const std::string option = "--db-password-file: ";
  std::string content;
  // From standard input only the first line is taken; no permission check applies there.
  if (file == "-") {
    std::getline(std::cin, content);
  } else {
    struct stat info;
    // stat comes first so that a missing file, a non-regular file and a file others can read each
    // get their own message.
    if (::stat(file.c_str(), &info) != 0) {
      *error = option + "cannot read " + file + ": " + std::strerror(errno) +
               "; expected a file that holds the database password";
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      *error = option + file + " is not a regular file; expected a file that holds the password";
      return false;
    }
    // Any group or other permission bit refuses the file. For example, mode 0640 is reported as
    // "0640" with a chmod 600 hint.
    if ((info.st_mode & 077) != 0) {
      char mode[8];
      // The low twelve mode bits are at most four octal digits, which fit the buffer with its
      // terminator.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
      *error = option + file + " can be read by others (mode " + mode +
               "); expected a file only its owner can read (chmod 600 " +
               exchange::ShellQuote(file) + ")";
      return false;
    }
    // Reading is capped at 4096 bytes; only the first line is kept below.
    exchange::FileRead read = exchange::ReadRegularFile(file, content, 4096, true);
    if (read != exchange::FileRead::kOk) {
      *error = option + "cannot read " + file + ": " + ToUtf8(exchange::DescribeFileRead(read));
      return false;
    }
    // A file without a newline keeps its whole text.
    content = content.substr(0, content.find('\n'));
  }
  // Drops the carriage return a CRLF line end leaves, so such a file yields the bare password.
  if (!content.empty() && content.back() == '\r') content.pop_back();
  if (content.empty()) {
    *error = option + (file == "-" ? std::string("standard input") : file) +
             " holds no password; expected the password on its first line";
    return false;
  }
  // The password is written into the settings file, so it must meet the same rule as every other
  // setting value.
  if (!IsSettingValue(content)) {
    *error = option +
             "the password holds a control character or starts or ends with a "
             "space, which KelmarHand.ini cannot keep";
    return false;
  }
  *password = content;
  return true;
}

// Builds the union of the given stations' ports and the channels already in the setting. std::set
// sorts it and keeps each channel once. For example, stations COM1 and COM3 with an existing "2,3"
// give "1,2,3".
std::string Channels(const std::vector<InitStation>& stations, const std::string& existing) {
  std::set<int> channels;
  for (const InitStation& station : stations) channels.insert(station.port);
  // An existing setting that cannot be parsed is dropped, so only the given ports remain.
  try {
    for (int channel : ParseChannelSetting(existing)) channels.insert(channel);
  } catch (const ChannelSettingError&) {
  }
  std::string text;
  for (int channel : channels) text += (text.empty() ? "" : ",") + std::to_string(channel);
  return text;
}

// Decides the group's switch from the data: the records the handhelds would receive with
// the POS codes, cut to the field; codes two items share turn the mapping codes on.
void DecideSwitch(OneShotSession& session, Config& config, const SwitchGroup& group) {
  const std::string label = ToUtf8(G(FindGroup(group.group)->label));
  // A switch that is already on, such as one kept from the file under --force, stays on without
  // looking at the data.
  if (config.*group.use_code == 1) {
    std::printf("%s：已启用映射编码\n", label.c_str());
    return;
  }
  std::vector<std::string> records =
      HandDataFileRecords(session.db(), config, group.file, std::vector<std::string>{});
  // Cuts each record's code to the group's field width, for example five characters for dishes,
  // and collects the codes more than one item shares.
  std::vector<SharedCode> shared = FindSharedCodes(records, group.width);
  if (shared.empty()) {
    std::printf("%s：POS编码在手持机上各不相同，使用POS编码\n", label.c_str());
    return;
  }
  // This function only ever turns a switch on, never off. The change lives in the local config
  // until RunSteps saves it.
  config.*group.use_code = 1;
  size_t items = 0;
  // Adds up the items over every shared code for the message.
  for (const SharedCode& code : shared) items += code.items;
  std::printf("%s：%zu个%s的POS编码截成%zu位后重复，启用映射编码\n", label.c_str(), items,
              label.c_str(), group.width);
}

// Codes for the items of a group without one: the POS code when every item's fits the
// field and none repeats, otherwise numbers that fill the field (01, 02, ... while there are
// fewer than ten items, then 10, 11, ...).
EditResult GenerateCodes(OneShotSession& session, const std::string& group, size_t width,
                         const char* pos_column) {
  ViewRows view = OpenMapView(session.db(), group);
  bool pos_fits = pos_column != nullptr;
  std::set<std::string> seen;
  // Stops at the first failure. An empty code, a code wider than the field or a repeat (insert
  // returns false) rules out the POS codes. A null pos_column, as for the requests, makes pos_fits
  // false from the start.
  for (size_t row = 0; pos_fits && row < view.rows.size(); ++row) {
    std::string code = view.Value(row, pos_column);
    pos_fits = !code.empty() && code.size() <= width && seen.insert(code).second;
  }
  if (pos_fits) return GenerateMapCodes(session.db(), group, CodeSource::kPosCode, "", "", "", "");
  // Width 2 gives "10" and width 4 gives "1000".
  std::string lowest = "1" + std::string(width - 1, '0');  // 10, 100, ...
  if (group == kGroupRequests && view.rows.size() <= 90)
    return GenerateMapCodes(session.db(), group, CodeSource::kNumbered, "", "", "0", "10");
  // Up to nine items start at 1 behind width-1 zeros as prefix (one "0" at width 2), matching the
  // 01, 02, ... described above.
  if (view.rows.size() <= 9)
    return GenerateMapCodes(session.db(), group, CodeSource::kNumbered, "", "",
                            std::string(width - 1, '0'), "1");
  // Ten items or more start at the smallest number that fills the field.
  return GenerateMapCodes(session.db(), group, CodeSource::kNumbered, "", "", "", lowest);
}

// The code of the base station registered on channel `channel` at port `port`, whatever
// its code; nullopt when none is.
std::optional<std::string> StationCode(const ViewRows& stations, const std::string& channel,
                                       const std::string& port) {
  // Channel and port are compared trimmed, and the port in upper case, so a stored " com1 " still
  // matches COM1. The code is returned as stored and may be empty.
  for (size_t row = 0; row < stations.rows.size(); ++row)
    if (exchange::Trim(stations.Value(row, "hand_orvexno")) == channel &&
        exchange::UpperAscii(exchange::Trim(stations.Value(row, "hand_port"))) == port)
      return stations.Value(row, "hand_code");
  return std::nullopt;
}

// Registers the stations and handhelds that are not registered yet; false when one is
// refused (the reason is printed). A station counts as registered by its channel and port,
// whatever code the console gave it: the driver knows a station by those two alone.
bool RegisterDevices(OneShotSession& session, const Config& config,
                     const std::vector<InitStation>& stations) {
  // Both views are read once before the loop. Rows saved inside the loop never need to be found
  // again, because ParseInitStations refuses repeated ports and handhelds.
  ViewRows known_stations = OpenHandJZ(session.db(), config);
  ViewRows known_handhelds = OpenHand(session.db(), config);
  // A handheld counts as known only when both its code and its channel match.
  auto known_handheld = [&](const std::string& code, const std::string& channel) {
    for (size_t row = 0; row < known_handhelds.rows.size(); ++row)
      if (exchange::Trim(known_handhelds.Value(row, "hand_code")) == code &&
          exchange::Trim(known_handhelds.Value(row, "hand_orvexno")) == channel)
        return true;
    return false;
  };
  for (const InitStation& station : stations) {
    // For port 3 the channel is "3" and the port is "COM3".
    const std::string number = std::to_string(station.port);
    const std::string port = "COM" + number;
    if (auto code = StationCode(known_stations, number, port)) {
      std::printf("基站%s(信道%s)已登记，编码为%s\n", port.c_str(), number.c_str(),
                  code->empty() ? "空" : ToUtf8(*code).c_str());
    } else {
      // The station is saved with its number as channel and its COMn port.
      DeviceResult saved =
          SaveDevice(session.db(), DeviceKind::kBaseStation, "", {number, number, port, ""});
      if (!saved.ok) {
        // Stops at the first refusal. Devices saved before stay registered, and a rerun finds them
        // as known.
        StepFailed("基站" + port + ": " + ToUtf8(saved.message));
        return false;
      }
      std::printf("已登记基站%s(信道%s)\n", port.c_str(), number.c_str());
    }
    // Comma lists for the two summary lines, one for new handhelds and one for those already
    // registered.
    std::string added, kept;
    for (int handheld : station.handhelds) {
      const std::string code = HandheldCode(handheld);
      if (known_handheld(code, number)) {
        kept += (kept.empty() ? "" : ",") + code;
        continue;
      }
      char factory_no[16];
      // Handheld 7 gives "SN00000007"; those ten characters and the terminator fit the 16-byte
      // buffer.
      std::snprintf(factory_no, sizeof factory_no, "SN00000%03d", handheld);
      DeviceResult saved =
          SaveDevice(session.db(), DeviceKind::kHandheld, "", {code, number, "", factory_no});
      if (!saved.ok) {
        StepFailed("手持机" + code + ": " + ToUtf8(saved.message));
        return false;
      }
      added += (added.empty() ? "" : ",") + code;
    }
    if (!added.empty()) std::printf("已登记%s的手持机：%s\n", port.c_str(), added.c_str());
    if (!kept.empty()) std::printf("%s的手持机已登记：%s\n", port.c_str(), kept.c_str());
  }
  return true;
}

// "1-16" for consecutive numbers, "1,3,5-8" otherwise.
std::string HandheldList(const std::vector<int>& handhelds) {
  // Sorting first lets runs be found. {5,1,2,3} becomes 1,2,3,5, which prints "1-3,5".
  std::vector<int> sorted(handhelds);
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (size_t i = 0; i < sorted.size();) {
    size_t end = i;
    while (end + 1 < sorted.size() && sorted[end + 1] == sorted[end] + 1) ++end;
    text += (text.empty() ? "" : ",") + std::to_string(sorted[i]);
    if (end > i) text += "-" + std::to_string(sorted[end]);
    i = end + 1;
  }
  return text;
}

struct InitOptions {
  std::string folder;
  Config config;
  std::vector<InitStation> stations;
  bool force = false;
  std::string password_file;
  // Records whether --hand-type was given, so a forced rerun keeps the file's model when it was
  // not.
  bool hand_type_given = false;
};

int RunSteps(const InitOptions& options, const std::string& orvex) {
  const std::string& folder = options.folder;
  Config config = options.config;
  // Only the file's existence is tested.
  const bool configured = ::access(ConfigPath(folder).c_str(), F_OK) == 0;
  // Without --force an existing settings file is never overwritten.
  if (configured && !options.force)
    return StepFailed(
        ConfigPath(folder) +
        " exists: this folder is configured already. Add --force to write the settings "
        "again; the registered base stations, handhelds and mapping codes are kept");
  if (configured) {
    // Keep what the site chose (its switches, the driver's name, ...); the options given
    // replace the rest.
    Config existing = config;
    ConfigRead read = LoadConfig(folder, existing);
    // Only a refused file stops here; any other status goes on with what was read.
    if (read.status == ConfigRead::Status::kRefused) return StepFailed(ToUtf8(read.note));
    existing.server_ip = config.server_ip;
    existing.server_name = config.server_name;
    existing.server_password = config.server_password;
    if (options.hand_type_given) existing.hand_type = config.hand_type;
    // The channels are merged rather than replaced, so the stations the file already lists stay.
    existing.hand_set_def_code = Channels(options.stations, existing.hand_set_def_code);
    config = existing;
  } else {
    config.hand_set_def_code = Channels(options.stations, "");
  }

  std::string error;
  // OpenWith does not read the settings file, which may not exist yet.
  auto session = OneShotSession::OpenWith(folder, config, &error);
  if (!session) return StepFailed(error);
  std::printf("数据库已连接：%s@%s\n", ToUtf8(config.server_name).c_str(),
              ToUtf8(config.server_ip).c_str());
  try {
    // DecideSwitch takes its records from the database, so the map tables are synced first.
    MapSyncCounts counts = SyncAllMaps(session->db(), session->log());
    std::printf("%s: %s\n", kMapSyncDone, ToUtf8(MapSyncSummary(counts)).c_str());
    // Each decision changes only the local config; the file gets it with SaveConfig below.
    for (const SwitchGroup& group : kSwitchGroups) DecideSwitch(*session, config, group);
  } catch (const std::exception& failure) {
    return StepFailed(ToUtf8(G("同步映射数据失败：") + failure.what()));
  }

  // The message is built from errno as the failed save left it.
  if (!SaveConfig(folder, config))
    return StepFailed(
        ToUtf8(G("保存配置文件失败：") + exchange::DescribeFileWrite(ConfigPath(folder), errno)));
  std::printf("配置文件已写入：%s\n", ConfigPath(folder).c_str());
  session->log().WriteLog(Logger::kNormal, G("系统配置信息已保存：") + ToGbk(ConfigPath(folder)));

  // From here on the settings are written: a failure says how to go on.
  auto finish = [&]() -> int {
    try {
      for (const SwitchGroup& group : kSwitchGroups) {
        // Only groups whose switch is on get mapping codes.
        if (config.*group.use_code != 1) continue;
        EditResult result = GenerateCodes(*session, group.group, group.width, group.pos_code);
        const std::string label = ToUtf8(G(FindGroup(group.group)->label));
        if (!result.ok) return StepFailed(label + ": " + ToUtf8(result.message));
        std::printf("%s：映射编码已更新: %d\n", label.c_str(), result.changed);
      }
      // Customer requests always get codes, whatever the switches say.
      EditResult requests = GenerateCodes(*session, kGroupRequests, kRequestCodeWidth, nullptr);
      const std::string label = ToUtf8(G(FindGroup(kGroupRequests)->label));
      if (!requests.ok) return StepFailed(label + ": " + ToUtf8(requests.message));
      std::printf("%s：映射编码已更新: %d\n", label.c_str(), requests.changed);

      // RegisterDevices has already printed its reason.
      if (!RegisterDevices(*session, config, options.stations)) return kActionFailed;

      // kWarn collects problems such as a missing base station in files.warnings instead of
      // failing the step.
      DriverFilesResult files = WriteDeviceAndDataFiles(
          session->db(), config, folder, {}, session->log(), StationlessDeviceFiles::kWarn);
      if (!files.ok) return StepFailed(ToUtf8(files.error));
      std::printf("%s\n", kDeviceFilesWritten);
      for (const HandDataFileCount& written : files.data.written)
        std::printf("%s\t%zu\n", written.path.c_str(), written.records);

      std::printf("\n下一步：\n");
      // Prints the driver commands for each station, with its handhelds shortened to ranges.
      for (const InitStation& station : options.stations) {
        std::printf("  %s --set-port COM%d <设备，如 /dev/serial/by-id/…>\n", orvex.c_str(),
                    station.port);
        std::printf("  %s --download COM%d --handhelds %s\n", orvex.c_str(), station.port,
                    HandheldList(station.handhelds).c_str());
      }
      if (options.stations.empty())
        std::printf("  KelmarHand --add-station / --add-handheld，再 KelmarHand --write-files\n");
      std::printf("  systemctl enable --now kelmar-gateway\n");
      // Flushes stdout so the warnings on standard error come after the steps when both go to one
      // terminal.
      std::fflush(stdout);
      for (const std::string& warning : files.warnings)
        std::fprintf(stderr, "KelmarHand: 警告：%s\n", ToUtf8(warning).c_str());
      // Files written with warnings end with exit code 3, not 0.
      return files.warnings.empty() ? kActionDone : kActionWarned;
    } catch (const std::exception& failure) {
      return StepFailed(ToUtf8(failure.what()));
    }
  };
  const int status = finish();
  // Only a failure gets the rerun hint; a warning does not.
  if (status == kActionFailed)
    std::fprintf(stderr,
                 "KelmarHand: 配置文件已写入；改正上面的问题后用 --init --force 再运行，"
                 "已登记的设备和已生成的编码保留\n");
  return status;
}

}  // namespace

// Items are separated by commas. An item that starts with COM or com opens a station; any other
// item adds to the last station. Within an item, '+' joins numbers and ranges. For example,
// "COM1:1-4+9,5,COM2:10" gives COM1 {1,2,3,4,9,5} and COM2 {10}. A mixed-case prefix such as
// "Com1" is not a station.
std::optional<std::vector<InitStation>> ParseInitStations(const std::string& text,
                                                          std::string* error) {
  std::vector<InitStation> stations;
  std::set<int> ports, handhelds;
  const std::string expected =
      "; expected COMn:HANDHELDS for each station, such as COM1:1-16,COM2:17-32 (n 1-8, "
      "handhelds 1-240)";
  auto fail = [&](const std::string& what) {
    *error = "--stations: " + what + expected;
    return std::nullopt;
  };
  size_t start = 0;
  // The <= makes empty text or a trailing comma produce an empty item, which then fails as no
  // station or no number.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    std::string list = item;
    // Needs more than three characters, so a bare "COM" is read as a handheld list and fails as no
    // number.
    if (item.size() > 3 && (item.compare(0, 3, "COM") == 0 || item.compare(0, 3, "com") == 0)) {
      size_t colon = item.find(':');
      int port = 0;
      if (colon == std::string::npos) return fail("'" + item + "' has no handhelds after ':'");
      // "COM0:" and "COM12:" fail the range check, and "COM:" fails as no digits.
      if (!ParseNumber(item.substr(3, colon - 3), &port) || port < 1 || port > kMaxPort)
        return fail("'" + item.substr(0, colon) + "' is no port COM1 to COM8");
      if (!ports.insert(port).second) return fail("COM" + std::to_string(port) + " is given twice");
      stations.push_back({port, {}});
      list = item.substr(colon + 1);
    } else if (stations.empty()) {
      return fail("'" + item + "' does not begin with a station COMn");
    }
    size_t from = 0;
    // The same <= rule means a trailing '+' gives an empty range that fails.
    while (from <= list.size()) {
      size_t plus = list.find('+', from);
      if (plus == std::string::npos) plus = list.size();
      std::string range = list.substr(from, plus - from);
      from = plus + 1;
      size_t dash = range.find('-');
      int first = 0, last = 0;
      // For a single number the comma expression sets last to first, so "7" is the range 7-7.
      bool ok = dash == std::string::npos ? ParseNumber(range, &first) && (last = first, true)
                                          : ParseNumber(range.substr(0, dash), &first) &&
                                                ParseNumber(range.substr(dash + 1), &last);
      // Refuses 0, numbers above 240 and reversed ranges such as "9-3".
      if (!ok || first < 1 || last > kMaxHandheld || first > last)
        return fail("'" + range + "' is no handheld number or range within 1-240");
      for (int handheld = first; handheld <= last; ++handheld) {
        // The handheld set spans all stations, so a number given under two stations is refused.
        if (!handhelds.insert(handheld).second)
          return fail("handheld " + std::to_string(handheld) + " is given twice");
        stations.back().handhelds.push_back(handheld);
      }
    }
  }
  return stations;
}

int RunInit(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  // Lets -init be read like --init.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption init("init");
  QCommandLineOption folder("folder", "", "DIR");
  QCommandLineOption server_ip("server-ip", "", "IP");
  QCommandLineOption db_user("db-user", "", "USER");
  QCommandLineOption password_file("db-password-file", "", "FILE");
  QCommandLineOption hand_type("hand-type", "", "TYPE");
  QCommandLineOption stations("stations", "", "LIST");
  QCommandLineOption force("force");
  parser.addOptions({init, folder, server_ip, db_user, password_file, hand_type, stations, force});
  if (!parser.parse(arguments)) return WrongCommandLine(parser.errorText().toStdString());
  if (!parser.positionalArguments().isEmpty())
    return WrongCommandLine("unexpected argument '" +
                            parser.positionalArguments().first().toStdString() + "'");
  struct Required {
    const QCommandLineOption& option;
    const char* what;
  };
  // The three options --init cannot run without, each named with what it stands for.
  for (const Required& required :
       {Required{server_ip, "the address of the POS database and POS server"},
        Required{db_user, "the database user"},
        Required{password_file, "a file holding the database password (- for standard input)"}}) {
    if (!parser.isSet(required.option))
      return WrongCommandLine("--init needs --" + required.option.names().first().toStdString() +
                              ": " + required.what);
  }

  InitOptions options;
  options.force = parser.isSet(force);
  const std::string ip = parser.value(server_ip).toStdString();
  // Allows only letters, digits, '.', '-' and ':', so IPv4, IPv6 and host names pass while spaces
  // or quotes are refused.
  if (!IsSettingValue(ip) ||
      ip.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") !=
          std::string::npos)
    return WrongCommandLine("--server-ip: '" + ip +
                            "' is no address; expected an IP address or a host name");
  options.config.server_ip = ip;
  const std::string user = parser.value(db_user).toStdString();
  if (!IsSettingValue(user))
    return WrongCommandLine("--db-user: expected a user name without control characters");
  // Converted to GBK with ToGbk, as the other text settings are.
  options.config.server_name = ToGbk(user);
  if (parser.isSet(hand_type)) {
    const std::string type = parser.value(hand_type).toStdString();
    if (!IsSettingValue(type))
      return WrongCommandLine("--hand-type: expected a handheld model such as ZR-09-6.03A");
    options.config.hand_type = ToGbk(type);
    options.hand_type_given = true;
  }
  if (parser.isSet(stations)) {
    std::string error;
    auto parsed = ParseInitStations(parser.value(stations).toStdString(), &error);
    if (!parsed) return WrongCommandLine(error);
    options.stations = std::move(*parsed);
  }
  const std::string given = parser.value(folder).toStdString();
  // A given folder must resolve to an existing directory; realpath's buffer is freed before the
  // result is used.
  if (parser.isSet(folder)) {
    char* resolved = ::realpath(given.c_str(), nullptr);
    struct stat info;
    const bool usable = resolved && ::stat(resolved, &info) == 0 && S_ISDIR(info.st_mode);
    std::free(resolved);
    if (!usable)
      return WrongCommandLine("--folder: '" + given +
                              "' is no existing folder; expected the site folder");
  }
  std::string error;
  // Without --folder, given is empty and the site folder is found by ResolveSiteFolders itself.
  const auto folders = exchange::ResolveSiteFolders(given, &error);
  if (!folders) return StepFailed(error);
  options.folder = folders->site;
  // Read with the rights of whoever gave the file, before acting as the folder's owner.
  std::string password;
  if (!ReadPassword(parser.value(password_file).toStdString(), &password, &error))
    return WrongCommandLine(error);
  options.config.server_password = ToGbk(password);

  if (!exchange::ActAsFolderOwner(options.folder, argc, argv, &error)) return StepFailed(error);
  // The driver beside this program, as the next steps run it, told the site folder when
  // it would not find it by itself.
  std::string orvex = folders->programs + options.config.orvex_file_name;
  if (folders->source == exchange::SiteFolders::Source::kOption)
    orvex += " --folder " + exchange::ShellQuote(folders->site);
  return RunSteps(options, orvex);
}

}  // namespace gateway
