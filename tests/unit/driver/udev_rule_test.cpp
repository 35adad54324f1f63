// The udev rule of a base station's adapter: its exact text, and the adapters that get no
// rule because a rule could not match them alone.
#include "driver/admin/udev_rule.h"

#include <gtest/gtest.h>

namespace driver {
namespace {

// Builds an adapter whose ids and serial hold only letters and digits, so each case below changes
// one field and knows which check refuses it.
SerialDevice Adapter() {
  SerialDevice adapter;
  adapter.name = "ttyUSB0";
  adapter.vendor_id = "0403";
  adapter.product_id = "6001";
  adapter.manufacturer = "FTDI";
  adapter.product = "FT232R USB UART";
  adapter.serial = "A1B2C3";
  return adapter;
}

TEST(UdevRuleTest, MatchesTheAdapterByItsIdsAndSerialNumber) {
  std::string why_not;
  // The rule's file name carries the port name unchanged between a fixed prefix and the .rules
  // suffix.
  EXPECT_EQ(UdevRuleFileName("COM3"), "99-kelmar-COM3.rules");
  EXPECT_EQ(UdevRuleText("COM3", "/opt/kelmar/", Adapter(), &why_not),
            "# COM3 of the site folder /opt/kelmar/: FTDI FT232R USB UART (0403:6001), serial "
            "A1B2C3\n"
            "# Written by Orvex --set-port, removed by Orvex --unset-port: ModemManager leaves "
            "this base station alone.\n"
            "ACTION==\"add|change\", SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", "
            "ATTRS{idProduct}==\"6001\", ATTRS{serial}==\"A1B2C3\", "
            "ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n");
  // A rule that is written leaves why_not empty.
  EXPECT_EQ(why_not, "");

  // What the adapter calls itself stays inside the comment line.
  SerialDevice odd = Adapter();
  // The product string holds a line break followed by a rule of its own. The output must still
  // have exactly three lines (two comment lines and the rule), so the embedded text never starts a
  // line.
  odd.product = "UART\nACTION==\"add\", RUN+=\"/bin/sh\"";
  const std::string text = UdevRuleText("COM1", "/opt/kelmar/", odd, &why_not);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_EQ(text.find("\nACTION==\"add\", RUN"), std::string::npos) << text;
}

TEST(UdevRuleTest, NoRuleForAnAdapterARuleCannotMatchAlone) {
  struct Case {
    const char* name;
    void (*change)(SerialDevice&);
    const char* why_not;
  };
  // Each case spoils one field of the good adapter. A vendor id holding a quote gets the same
  // reason as missing ids, and quotes, the asterisk and line breaks in the serial all share one
  // reason.
  const Case cases[] = {
      {"no serial number", [](SerialDevice& a) { a.serial.clear(); },
       "the adapter reports no serial number"},
      {"not USB", [](SerialDevice& a) { a.vendor_id = a.product_id = ""; },
       "ttyUSB0 is not a USB adapter"},
      {"bad vendor id", [](SerialDevice& a) { a.vendor_id = "04\"3"; },
       "ttyUSB0 is not a USB adapter"},
      {"quote in serial", [](SerialDevice& a) { a.serial = "A1\", RUN+=\"x"; },
       "the adapter's serial number holds characters a rule cannot match literally"},
      {"pattern in serial", [](SerialDevice& a) { a.serial = "A*"; },
       "the adapter's serial number holds characters a rule cannot match literally"},
      {"line break in serial", [](SerialDevice& a) { a.serial = "A1\nB"; },
       "the adapter's serial number holds characters a rule cannot match literally"},
  };
  for (const Case& c : cases) {
    SerialDevice adapter = Adapter();
    c.change(adapter);
    std::string why_not;
    // An empty string is how UdevRuleText gives no rule, with the reason in why_not.
    EXPECT_EQ(UdevRuleText("COM1", "/opt/kelmar/", adapter, &why_not), "") << c.name;
    EXPECT_EQ(why_not, c.why_not) << c.name;
  }
}

}  // namespace
}  // namespace driver
