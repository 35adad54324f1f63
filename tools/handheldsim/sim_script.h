// The simulator's script: one command per line, for a handheld by its number or for the
// simulator itself. Texts are UTF-8 and sent as GBK; "\xNN" writes one byte.
//
//   # comment
//   wait <ms>
//   say <text>                       print the text (a caption for the reader)
//   <hh> power                       power on
//   <hh> send <code> <data>          one request of one packet
//   <hh> packets <code> <d1>|<d2>... one request of several packets
//   <hh> order <item>|<item>...      an order, one item per packet
//   <hh> next | prev                 ask for the next or previous page
//   <hh> damage <packet> <times>     send packet <packet> (from 1) of the next request damaged
//   <hh> repeat-middle | repeat-last send a packet twice
//   <hh> ignore <n>                  leave the next n answers unacknowledged
//   <hh> await [seconds]             wait until the handheld's requests are answered
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace handheldsim {

struct ScriptCommand {
  std::string verb;                // "wait", "power", "send", "order", ...
  uint8_t handheld = 0;            // 0 for the simulator's own commands
  int number = 0;                  // code, milliseconds, packet or count
  int times = 0;                   // damage: how many times
  std::vector<std::string> parts;  // packet data (GBK)
};

// Parses one line; nothing for a blank line or a comment. An unusable line gives a command
// with the verb "error" and the reason in parts[0].
std::optional<ScriptCommand> ParseScriptLine(const std::string& line);

// UTF-8 text with \xNN escapes to GBK bytes.
std::string ScriptText(const std::string& utf8);

}  // namespace handheldsim
