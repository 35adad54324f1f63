/*
 * Checks and words the inputs of the one-shot commands. ParseHandheldList splits a comma list of
 * handheld numbers and ranges into an ordered list without repeats, and checks each bound with
 * HandheldNumber. PortFailureText turns a failed port open into a message for standard error,
 * chosen by the failure's kind.
 */
#include "driver/admin/one_shot_command.h"

#include <algorithm>
#include <cctype>

namespace driver {
namespace {

constexpr int kLowestHandheld = 1;
constexpr int kHighestHandheld = 240;

// A whole number of 1 to 240 written with digits only.
std::optional<int> HandheldNumber(const std::string& text) {
  // The three-digit cap keeps stoi from overflowing; "000" passes it but gives 0, which the range
  // check rejects, while "007" gives 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  int number = std::stoi(text);
  if (number < kLowestHandheld || number > kHighestHandheld) return std::nullopt;
  return number;
}

}  // namespace

std::string PortFailureText(const std::string& port, const PortLayer::OpenFailure& failure,
                            const std::string& holder_advice) {
  using Kind = PortLayer::OpenFailure::Kind;
  // Names both the port and its device, e.g. "the station port COM1 (/dev/ttyUSB0)", for the kinds
  // that know the device.
  const std::string mapped = "the station port " + port + " (" + failure.device + ")";
  switch (failure.kind) {
    case Kind::kUnmapped:
      return "the station port " + port +
             " maps to no device: station ports are named COM1 to COM9, and Orvex --set-port "
             "COM1 /dev/serial/by-id/... maps one to its device (Orvex --list-ports lists them)";
    case Kind::kMissing:
      return "the station port " + port + " maps to " + failure.device +
             ", which does not exist (" + failure.reason +
             "): plug the station in, or map the port to its device with Orvex --set-port " + port +
             " /dev/serial/by-id/... (Orvex --list-ports lists the devices)";
    case Kind::kPermission:
      return mapped + " may not be opened by this user (" + failure.reason +
             "): add the user to the dialout group (usermod -aG dialout <user>, then log in "
             "again)";
    case Kind::kHeld:
      return "the station port " + port +
             " is held by another program, such as the running driver of this folder (" +
             failure.device + "): " + holder_advice;
    case Kind::kSetup:
      return mapped + " cannot be set to 19200 baud 8N1 (" + failure.reason +
             "): is it a serial device?";
    case Kind::kOpen:
    // kOpen and kNone share the general text below with the system's reason.
    case Kind::kNone:
      break;
  }
  return mapped + " cannot be opened: " + failure.reason;
}

std::optional<std::vector<int>> ParseHandheldList(const std::string& text, std::string* error) {
  std::vector<int> numbers;
  size_t start = 0;
  // Using `<=` makes an empty text or a trailing comma yield one empty item, which HandheldNumber
  // rejects, so both "" and "1," fail.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    size_t dash = item.find('-');
    std::optional<int> low = HandheldNumber(item.substr(0, dash));
    // For "5-6-7" the high part "6-7" holds a dash and fails the digit check; "5-" fails on its
    // empty high part.
    std::optional<int> high =
        dash == std::string::npos ? low : HandheldNumber(item.substr(dash + 1));
    if (!low || !high) {
      *error = "'" + item + "' is not a handheld number of 1 to 240 or a range such as 5-8";
      return std::nullopt;
    }
    if (*high < *low) {
      *error = "the range '" + item + "' runs backwards";
      return std::nullopt;
    }
    // The linear search keeps first-seen order and drops repeats: "3,1-3" gives 3, 1, 2.
    for (int number = *low; number <= *high; ++number)
      if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
        numbers.push_back(number);
    // At the last item comma equals text.size(), so start passes the end and the loop stops.
    start = comma + 1;
  }
  return numbers;
}

}  // namespace driver
