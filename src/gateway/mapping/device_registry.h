// The site's base stations and handhelds (tbl_handzr_set): the two views restricted to the
// channels of HandSetDefCode, saving and deleting entries, and the two device files the
// radio driver reads, TXT/基站.TXT and TXT/点菜机.TXT.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/text_lines.h"
#include "gateway/mapping/view_rows.h"

namespace gateway {

class Database;
struct Config;

// The console's messages (UTF-8; write them with exchange::G).
inline constexpr const char* kNoStationToEdit = "当前无基站可编辑! ";
inline constexpr const char* kNoHandheldToEdit = "当前无手持机可编辑! ";
inline constexpr const char* kNoStationToDelete = "当前无基站可删除!  ";
inline constexpr const char* kNoHandheldToDelete = "当前无手持机可删除!  ";
inline constexpr const char* kAskDeleteStation = "确定要删除该基站吗?  ";
inline constexpr const char* kAskDeleteHandheld = "确定要删除该手持机吗?  ";
inline constexpr const char* kDeviceFilesWritten = "基站及手持机文件生成完毕! ";

// A HandSetDefCode that is no comma-separated list of whole numbers. The message (GBK)
// names the setting; no statement is built from such a value.
class ChannelSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The channels of HandSetDefCode ("1,2", spaces around a number allowed); empty for an
// empty setting, which means every channel. Throws ChannelSettingError.
std::vector<int> ParseChannelSetting(std::string_view setting);

// The base stations (no order) and the handhelds (by hand_code) on the site's channels.
// Throw ChannelSettingError or DatabaseError.
ViewRows OpenHandJZ(Database& db, const Config& config);
ViewRows OpenHand(Database& db, const Config& config);

enum class DeviceKind { kBaseStation, kHandheld };

// What the editor holds: the code, the channel, and the port (base station) or the factory
// number (handheld); GBK, as entered.
struct DeviceFields {
  std::string code;
  std::string channel;
  std::string port;
  std::string factory_no;
};

struct DeviceResult {
  bool ok = true;
  std::string message;  // GBK: why nothing changed, when !ok
  std::string warning;  // GBK: saved, but the user must know this (shown, not only logged)
};

// Adds an entry (`id` empty) or changes the entry `id`. Refused with the editor's messages
// when a required field is blank, when the channel is no whole number 0 to 9, when `id`
// names no entry of that kind, and when the server refuses the statement; nothing is
// stored then. A handheld code is a number of 1 to 240 (stored in three digits, 1 as 001)
// that no other handheld holds, whatever its channel. A base station's port is COM1 to
// COM9 (stored in upper case) or an IPv4 address, and no other base station's, whatever
// its channel; COM9 and an address are saved with a warning (the driver answers COM9's
// handhelds busy and serves no network station), any other port is refused with the way
// to map a device in Orvex.dat. Saves are serialised under the device lock, so two at
// once cannot store one handheld number or one port twice.
DeviceResult SaveDevice(Database& db, DeviceKind kind, std::string_view id,
                        const DeviceFields& fields);

// Registers the handheld `code` (its three-digit form) at its first login, which came
// through the base station on COM`slot`: on the channel of the one base station of the
// site's channels registered on that port, with the factory number `factory_no`, under the
// device lock. `warning` then holds the log line saying so; nothing is done when `code`
// was registered meanwhile. Refused (nothing stored, the reason in `message`) when `code`
// is no number 1 to 240 in three digits, when an entry holds the number in another form,
// when `slot` is 0 (no port known), and when no base station, or several on different
// channels, are registered on that port.
DeviceResult RegisterAtLogin(Database& db, const Config& config, std::string_view code,
                             std::string_view factory_no, int slot);

// Deletes the entry `id`; refused when no entry has that id.
DeviceResult DeleteDevice(Database& db, std::string_view id);

// The lines of TXT/基站.TXT ("<channel> <port>") and TXT/点菜机.TXT ("<code> <channel>",
// the code in three places) for the site's devices, as WriteDeviceFiles writes them;
// refused, naming the entry, when one does not fit its field.
DeviceResult DeviceFileLines(Database& db, const Config& config, exchange::Lines& stations,
                             exchange::Lines& handhelds);

// Writes TXT/基站.TXT ("channel port" per base station) and TXT/点菜机.TXT (handheld code
// left-aligned in 3 bytes, a space, the channel) beneath `site_folder`, each whole
// through a temporary file and a rename (GBK, CR LF). An entry whose channel or code does
// not fit its field (stored by other means) refuses the whole run, naming the entry, so the
// driver never reads a cut device list; the files stay as they were then.
DeviceResult WriteDeviceFiles(Database& db, const Config& config, const std::string& site_folder);

}  // namespace gateway
