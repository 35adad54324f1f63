#include "driver/admin/udev_rule.h"

#include <algorithm>
#include <cctype>

#include "exchange/printable_text.h"

namespace driver {
namespace {

// A value a match "=="..."" takes literally: printable ASCII without the quote, the
// backslash and udev's pattern characters (* ? [ ] |), which would widen the match.
bool LiteralValue(const std::string& value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && std::string_view("\"\\*?[]|").find(c) == std::string_view::npos;
  });
}

bool UsbId(const std::string& value) {
  return value.size() == 4 && std::all_of(value.begin(), value.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

}  // namespace

std::string UdevRuleFileName(const std::string& port) {
  return "99-kelmar-" + port + ".rules";
}

std::string UdevRuleText(const std::string& port, const std::string& site_folder,
                         const SerialDevice& adapter, std::string* why_not) {
  if (!UsbId(adapter.vendor_id) || !UsbId(adapter.product_id)) {
    *why_not = adapter.name + " is not a USB adapter";
    return "";
  }
  if (adapter.serial.empty()) {
    *why_not = "the adapter reports no serial number";
    return "";
  }
  if (!LiteralValue(adapter.serial)) {
    *why_not = "the adapter's serial number holds characters a rule cannot match literally";
    return "";
  }
  // What the adapter calls itself is escaped (AdapterText), so it never starts a line of
  // its own.
  return "# " + exchange::PrintableText(port + " of the site folder " + site_folder) + ": " +
         AdapterText(adapter) +
         "\n"
         "# Written by Orvex --set-port, removed by Orvex --unset-port: ModemManager leaves "
         "this base station alone.\n"
         "ACTION==\"add|change\", SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" +
         adapter.vendor_id + "\", ATTRS{idProduct}==\"" + adapter.product_id +
         "\", ATTRS{serial}==\"" + adapter.serial + "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
}

}  // namespace driver
