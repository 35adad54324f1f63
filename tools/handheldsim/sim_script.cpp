/*
 * Parses one line of a simulator script into a ScriptCommand. Blank lines and lines starting with
 * # yield nothing. say and wait stand alone; every other line starts with a handheld number,
 * followed by a verb and its arguments. Text meant for the handheld goes through ScriptText into
 * GBK. A bad line comes back as a command with verb error and the reason as its only part, so the
 * caller can tell it apart from a skipped line.
 */
#include "sim_script.h"

#include <charconv>
#include <sstream>

#include "driver/radio/frame.h"
#include "exchange/gbk.h"

namespace handheldsim {
namespace {

std::optional<int> Number(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: empty text, "12x" or a value beyond int all give nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> SplitBar(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    // For the last part, bar is npos, and npos - start used as a length takes the rest of the
    // text. So "a||b" gives three parts, and empty text gives one empty part.
    parts.push_back(ScriptText(text.substr(start, bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

ScriptCommand Error(const std::string& reason) {
  return ScriptCommand{"error", 0, 0, 0, {reason}};
}

}  // namespace

std::string ScriptText(const std::string& utf8) {
  std::string out;
  std::string plain;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // An escape needs all four characters of \xHH. A shorter or malformed one is kept as literal
    // text.
    if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x') {
      int value = 0;
      auto [end, error] = std::from_chars(utf8.data() + i + 2, utf8.data() + i + 4, value, 16);
      if (error == std::errc() && end == utf8.data() + i + 4) {
        // Plain text is converted to GBK in runs, so the escaped byte lands between them
        // unconverted.
        out += exchange::ToGbk(plain);
        plain.clear();
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    plain += utf8[i];
  }
  return out + exchange::ToGbk(plain);
}

std::optional<ScriptCommand> ParseScriptLine(const std::string& line) {
  std::istringstream words(line);
  std::string first;
  if (!(words >> first) || first[0] == '#') return std::nullopt;
  if (first == "say") {
    // A caption for whoever watches the simulator's output; kept in UTF-8.
    std::string text;
    std::getline(words >> std::ws, text);
    return ScriptCommand{"say", 0, 0, 0, {text}};
  }
  if (first == "wait") {
    std::string ms;
    words >> ms;
    auto value = Number(ms);
    if (!value || *value < 0) return Error("wait needs milliseconds");
    return ScriptCommand{"wait", 0, *value, 0, {}};
  }
  auto handheld = Number(first);
  if (!handheld || *handheld < 1 || *handheld > 240)
    return Error("not a handheld number: " + first);
  ScriptCommand command;
  command.handheld = static_cast<uint8_t>(*handheld);
  if (!(words >> command.verb)) return Error("a command is missing after " + first);
  std::string rest;
  std::getline(words >> std::ws, rest);
  const std::string& verb = command.verb;
  if (verb == "power" || verb == "next" || verb == "prev" || verb == "repeat-middle" ||
      verb == "repeat-last")
    return command;
  if (verb == "send" || verb == "packets") {
    size_t space = rest.find(' ');
    auto code = Number(rest.substr(0, space));
    if (!code || *code < 1 || *code > 200) return Error("a request code of 1 to 200 is needed");
    command.number = *code;
    std::string data = space == std::string::npos ? "" : rest.substr(space + 1);
    // send keeps its data as one packet; packets splits the data on bars, one packet per part.
    command.parts = verb == "send" ? std::vector<std::string>{ScriptText(data)} : SplitBar(data);
    return command;
  }
  if (verb == "order") {
    command.number = driver::kCodeOrder;
    command.parts = SplitBar(rest);
    return command;
  }
  if (verb == "damage") {
    std::istringstream numbers(rest);
    std::string packet, times;
    numbers >> packet >> times;
    auto p = Number(packet);
    // A missing count means one damaged copy, and the packet number must be at least 1.
    auto t = Number(times.empty() ? "1" : times);
    if (!p || *p < 1 || !t || *t < 1) return Error("damage needs a packet number and a count");
    command.number = *p;
    command.times = *t;
    return command;
  }
  if (verb == "ignore" || verb == "await") {
    // Without an argument, ignore counts 1 frame and await counts 30.
    auto n = Number(rest.empty() ? (verb == "await" ? "30" : "1") : rest);
    if (!n || *n < 0) return Error(verb + " needs a number");
    command.number = *n;
    return command;
  }
  return Error("unknown command: " + verb);
}

}  // namespace handheldsim
