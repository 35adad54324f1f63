// The device registry: views, editor saves, deletes and the device files.
#include "gateway/mapping/device_registry.h"

#include <arpa/inet.h>

#include <cerrno>
#include <set>

#include "exchange/columns.h"
#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/mapping/device_lock.h"
#include "gateway/mapping/handheld_numbers.h"

namespace gateway {
namespace {

using exchange::G;

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// " and hand_orvexno in ({#},...) " for the configured channels, with their values; empty
// for every channel.
std::string ChannelFilter(const Config& config, std::vector<std::string>& values) {
  std::vector<int> channels = ParseChannelSetting(config.hand_set_def_code);
  if (channels.empty()) return {};
  std::string filter = " and hand_orvexno in (";
  for (size_t i = 0; i < channels.size(); ++i) {
    filter += i == 0 ? "{#}" : ",{#}";
    values.push_back(std::to_string(channels[i]));
  }
  return filter + ") ";
}

ViewRows OpenDevices(Database& db, const Config& config, const char* type, const char* order,
                     std::vector<GridColumn> grid) {
  std::vector<std::string> values;
  std::string statement =
      std::string(" select * from tbl_handzr_set where hand_type='") + type + "' ";
  statement += ChannelFilter(config, values);
  statement += order;
  Query query(db);
  query.Open(Sql(statement, std::move(values)));
  return ReadViewRows(query, std::move(grid));
}

DeviceResult Refused(std::string message) {
  return DeviceResult{false, std::move(message)};
}

// A channel as stored: a whole number 0 to 9 ("" when it is none).
std::string Channel(std::string_view entered) {
  std::string channel = exchange::Trim(entered);
  if (!AllDigits(channel)) return {};
  size_t first = channel.find_first_not_of('0');
  channel = first == std::string::npos ? "0" : channel.substr(first);
  return channel.size() == 1 ? channel : std::string();
}

// A base station's port as the radio driver serves it: COM1 to COM9 (stored in upper case),
// COM9 with a warning, since the driver answers the handhelds of COM9 and above busy; an
// IPv4 address (a network base station) with a warning, since the driver serves serial
// stations only. Anything else is refused with the way to map a device. False when
// refused; `message` holds the refusal or the warning (GBK).
bool CheckStationPort(std::string_view entered, std::string& port, std::string& message) {
  const std::string trimmed = exchange::Trim(entered);
  const std::string upper = exchange::UpperAscii(trimmed);
  if (upper.size() == 4 && upper.compare(0, 3, "COM") == 0 && upper[3] >= '1' && upper[3] <= '9') {
    port = upper;
    if (upper[3] == '9')
      message =
          G("注意：通讯程序只处理COM1到COM8上基站的请求，COM9上基站的手持机只会收到"
            "\"系统繁忙,请稍后重试!\"。请把基站接在COM1到COM8上。");
    return true;
  }
  in_addr address{};
  if (::inet_pton(AF_INET, trimmed.c_str(), &address) == 1) {
    port = trimmed;
    message = G("注意：网口基站") + trimmed +
              G("已保存，但通讯程序只服务串口基站(COM1到COM9)，不会连接网口基站。");
    return true;
  }
  // A device path is shown as the mapping line it needs.
  const std::string device = trimmed.rfind("/dev/", 0) == 0 ? trimmed : "/dev/ttyUSB0";
  message = G("基站端口号无效：") + trimmed +
            G("。基站端口号应为COM1到COM9，或网口基站的IP地址；串口设备请用通讯程序映射到端口名"
              "（写入其设置文件Orvex.dat），例如 Orvex --set-port COM1 ") +
            device + G(" ，再在这里填COM1。");
  return false;
}

// The handheld other than `id` that has the number `number` (whatever its channel and
// however it was written, 1 or 001), as "编码 信道 ID"; empty when none.
std::string HandheldWithNumber(Database& db, int number, std::string_view id) {
  Query query(db);
  query.Open(Sql(" select id,hand_code,hand_orvexno from tbl_handzr_set where hand_type='ZR' "));
  for (; !query.Eof(); query.Next()) {
    if (query.Field("id") == id) continue;
    const std::string code = exchange::Trim(query.Field("hand_code"));
    if (HandheldNumber(code) != number) continue;
    return code + G("(信道") + query.Field("hand_orvexno") + G("，ID ") + query.Field("id") + ")";
  }
  return {};
}

// A port as the registry compares it: COM ports in upper case, whatever an older version
// stored.
std::string PortKey(std::string_view port) {
  return exchange::UpperAscii(exchange::Trim(port));
}

// The base station other than `id` on the port `port` (as stored), whatever its channel,
// as "编码(信道 ID)"; empty when none. The driver opens a port once: a second station there
// would take the first one's handhelds or never be served.
std::string StationOnPort(Database& db, const std::string& port, std::string_view id) {
  Query query(db);
  query.Open(
      Sql(" select id,hand_code,hand_port,hand_orvexno from tbl_handzr_set "
          "where hand_type='JZ' order by id "));
  for (; !query.Eof(); query.Next()) {
    if (query.Field("id") == id || PortKey(query.Field("hand_port")) != PortKey(port)) continue;
    return query.Field("hand_code") + G("(信道") + query.Field("hand_orvexno") + G("，ID ") +
           query.Field("id") + ")";
  }
  return {};
}

// The value left-aligned in `width` bytes (never longer: longer values are refused first).
std::string LeftAligned(std::string value, size_t width) {
  if (value.size() < width) value.append(width - value.size(), ' ');
  return value;
}

}  // namespace

std::vector<int> ParseChannelSetting(std::string_view setting) {
  std::vector<int> channels;
  if (exchange::Trim(setting).empty()) return channels;
  std::string_view rest = setting;
  while (true) {
    size_t comma = rest.find(',');
    std::string number = exchange::Trim(rest.substr(0, comma));
    if (!AllDigits(number) || number.size() > 9)
      throw ChannelSettingError(G("配置项HandSetDefCode（站点基站信道号）应为逗号分隔的整数，"
                                  "现为：") +
                                std::string(setting));
    channels.push_back(std::stoi(number));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return channels;
}

ViewRows OpenHandJZ(Database& db, const Config& config) {
  return OpenDevices(db, config, "JZ", "",
                     {{"hand_code", "基站编码"},
                      {"hand_orvexno", "基站信道号"},
                      {"hand_port", "基站端口号或IP地址"}});
}

ViewRows OpenHand(Database& db, const Config& config) {
  return OpenDevices(
      db, config, "ZR", " order by hand_code ",
      {{"hand_code", "手持机编码"}, {"hand_orvexno", "手持机信道号"}, {"hand_no", "手持机出厂号"}});
}

DeviceResult SaveDevice(Database& db, DeviceKind kind, std::string_view id,
                        const DeviceFields& fields) {
  bool station = kind == DeviceKind::kBaseStation;
  std::string code = fields.code;
  if (station) {
    if (exchange::Trim(fields.channel).empty()) return Refused(G("基站信道号不能为空! "));
    if (exchange::Trim(fields.port).empty()) return Refused(G("基站端口号不能为空! "));
  } else {
    if (exchange::Trim(fields.code).empty()) return Refused(G("手持机编码不能为空! "));
    if (exchange::Trim(fields.channel).empty()) return Refused(G("手持机信道号不能为空! "));
    // The code is the number the handheld's requests carry and fills three bytes of the
    // device file.
    code = exchange::Trim(fields.code);
    if (!AllDigits(code) || code.size() > 3) return Refused(G("手持机编码必须是1到3位数字! "));
  }
  std::string channel = Channel(fields.channel);
  if (channel.empty())
    return Refused(station ? G("基站信道号必须是0到9的整数! ")
                           : G("手持机信道号必须是0到9的整数! "));
  std::string port, warning;
  int number = 0;
  if (station) {
    if (!CheckStationPort(fields.port, port, warning)) return Refused(warning);
  } else {
    number = HandheldNumber(code);
    if (number == 0) return Refused(G("手持机编码必须是1到240之间的数字! "));
    code = HandheldCode(number);
  }
  const char* type = station ? "JZ" : "ZR";
  try {
    DeviceLock lock(db);
    if (!id.empty()) {
      if (!AllDigits(id)) return Refused(G("设备ID无效：") + std::string(id));
      Query found(db);
      found.Open(Sql(
          std::string(" select id from tbl_handzr_set where hand_type='") + type + "' and id={#}",
          {id}));
      if (found.IsEmpty())
        return Refused((station ? G("基站不存在，ID：") : G("手持机不存在，ID：")) +
                       std::string(id));
    }
    if (!station) {
      const std::string holder = HandheldWithNumber(db, number, id);
      if (!holder.empty())
        return Refused(G("手持机编码") + code + G("已被手持机") + holder +
                       G("使用! 一个站点的手持机编码不能重复，不论信道。"));
    } else {
      const std::string holder = StationOnPort(db, port, id);
      if (!holder.empty())
        return Refused(G("基站端口") + port + G("已有基站") + holder +
                       G("! 一个端口只能接一个基站，请修改或删除原有的基站。"));
    }
    if (station && id.empty()) {
      db.Execute(
          Sql(" insert into tbl_handzr_set(hand_type,hand_code,hand_port,hand_orvexno) "
              "VALUES('JZ','{}','{}',{#})",
              {code, port, channel}));
    } else if (station) {
      db.Execute(
          Sql(" update tbl_handzr_set set hand_code='{}',hand_port='{}',hand_orvexno={#} "
              "where id={#}",
              {code, port, channel, id}));
    } else if (id.empty()) {
      db.Execute(
          Sql(" insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) "
              "VALUES('ZR','{}','{}',{#})",
              {code, fields.factory_no, channel}));
    } else {
      db.Execute(
          Sql(" update tbl_handzr_set set hand_code='{}',hand_no='{}',hand_orvexno={#} "
              "where id={#}",
              {code, fields.factory_no, channel, id}));
    }
  } catch (const DatabaseError& error) {
    return Refused(G("保存失败：") + error.what());
  }
  DeviceResult saved;
  saved.warning = warning;
  return saved;
}

DeviceResult RegisterAtLogin(Database& db, const Config& config, std::string_view code,
                             std::string_view factory_no, int slot) {
  const std::string handheld(code);
  const int number = HandheldNumber(handheld);
  if (number == 0 || handheld != HandheldCode(number))
    return Refused(G("手持机") + handheld + G("未登记，其编号不是1到240之间的数字，无法登记"));
  if (slot < 1)
    return Refused(G("手持机") + handheld + G("未登记，且不知道它通过哪个基站登录，无法登记"));
  const std::string port = "COM" + std::to_string(slot);
  std::string channel;
  try {
    DeviceLock lock(db);
    const std::string holder = HandheldWithNumber(db, number, "");
    // Registered by a save or another login meanwhile: nothing left to do.
    if (holder.rfind(handheld + "(", 0) == 0) return {};
    // Kept in an older form that the start-up could not rewrite: the login would store its
    // account under a code no entry has.
    if (!holder.empty())
      return Refused(G("手持机") + handheld + G("已登记为手持机") + holder +
                     G("，编码不是三位数字，无法保存登录：请在基站手持机设置中把它的编码改为") +
                     handheld);
    ViewRows stations = OpenHandJZ(db, config);
    std::set<std::string> channels;
    for (size_t row = 0; row < stations.rows.size(); ++row)
      if (PortKey(stations.Value(row, "hand_port")) == port)
        channels.insert(Channel(stations.Value(row, "hand_orvexno")));
    if (channels.empty() || channels.count("") != 0)
      return Refused(G("手持机") + handheld + G("未登记，") + port +
                     G("上也没有登记可用的基站，无法登记：请在基站手持机设置中登记该基站和手持机"));
    if (channels.size() > 1)
      return Refused(
          G("手持机") + handheld + G("未登记，") + port +
          G("上登记了不同信道的几个基站，不知道手持机在哪个信道，无法登记：请在基站手持机"
            "设置中只保留一个"));
    channel = *channels.begin();
    db.Execute(
        Sql(" insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) "
            "VALUES('ZR','{}','{}',{#})",
            {handheld, factory_no, channel}));
  } catch (const std::exception& error) {
    return Refused(G("手持机") + handheld + G("登记失败：") + error.what());
  }
  DeviceResult registered;
  registered.warning =
      G("手持机") + handheld + G("首次登录，已登记在") + port + G("的基站上(信道") + channel + ")";
  return registered;
}

DeviceResult DeleteDevice(Database& db, std::string_view id) {
  if (!AllDigits(id)) return Refused(G("设备ID无效：") + std::string(id));
  try {
    db.Execute(Sql(" delete from tbl_handzr_set where id={#}", {id}));
    if (db.affected_rows() == 0) return Refused(G("设备不存在，ID：") + std::string(id));
  } catch (const DatabaseError& error) {
    return Refused(G("删除失败：") + error.what());
  }
  return {};
}

DeviceResult DeviceFileLines(Database& db, const Config& config, exchange::Lines& stations,
                             exchange::Lines& handhelds) {
  stations.clear();
  handhelds.clear();
  try {
    ViewRows jz = OpenHandJZ(db, config);
    for (size_t row = 0; row < jz.rows.size(); ++row) {
      std::string channel = jz.Value(row, "hand_orvexno");
      if (channel.size() != 1)
        return Refused(G("基站") + jz.Value(row, "hand_code") + G("的信道号") + channel +
                       G("不是0到9的整数，未生成设备文件! "));
      stations.push_back(channel + " " + jz.Value(row, "hand_port"));
    }
    ViewRows zr = OpenHand(db, config);
    for (size_t row = 0; row < zr.rows.size(); ++row) {
      std::string code = exchange::Trim(zr.Value(row, "hand_code"));
      std::string channel = zr.Value(row, "hand_orvexno");
      if (code.size() > 3 || channel.size() != 1)
        return Refused(G("手持机") + code +
                       G("的编码或信道号超出文件字段（编码最多3位，信道号0到9），"
                         "未生成设备文件! "));
      handhelds.push_back(LeftAligned(code, 3) + " " + channel);
    }
  } catch (const std::exception& error) {
    return Refused(error.what());
  }
  return {};
}

DeviceResult WriteDeviceFiles(Database& db, const Config& config, const std::string& site_folder) {
  exchange::Lines stations, handhelds;
  DeviceResult lines = DeviceFileLines(db, config, stations, handhelds);
  if (!lines.ok) return lines;
  std::string error;
  if (!exchange::PrepareExchangeFolder(site_folder, &error))
    return Refused(G("交换文件夹不可用：") + exchange::ToGbk(error));
  std::string folder = exchange::ExchangeFolder(site_folder);
  for (auto [name, lines] : {std::pair{exchange::kStationFile, &stations},
                             std::pair{exchange::kHandheldFile, &handhelds}}) {
    std::string path = exchange::JoinPath(folder, name);
    if (!exchange::WriteExchangeLines(path, *lines))
      return Refused(G("写入文件失败：") + exchange::DescribeFileWrite(path, errno));
  }
  return {};
}

}  // namespace gateway
