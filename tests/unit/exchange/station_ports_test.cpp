// The gateway reads a station's device from the driver's settings file without the
// driver's code: it must find what the driver itself would open.
#include "exchange/station_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/admin/settings_file.h"

namespace {

// The folder made by mkdtemp is empty, so the first loop compares both readings while no settings
// file exists yet.
TEST(StationPortsTest, TheDeviceIsTheOneTheDriverOpens) {
  char folder[] = "/tmp/station-ports-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/Orvex.dat";
  driver::SettingsFile file(path);
  auto device = [&](const std::string& port) {
    return exchange::StationDevice(exchange::ReadDriverSettings(path), port);
  };
  // Names that StationPortNumber rejects, such as COM0, LPT1, a bare COM or nothing, must give no
  // device. Every other name must give what the driver would use without a file.
  for (const std::string& port : {"COM1", "COM3", "com2", "COM10", "COM0", "LPT1", "COM", ""})
    EXPECT_EQ(device(port),
              exchange::StationPortNumber(port) ? driver::DevicePathOf(file, port) : "")
        << "no file, " << port;
  ASSERT_TRUE(file.WriteSetting("COM1", "/dev/serial/by-id/usb-FTDI-port0"));
  // Spaces around a value, an empty value, a lowercase or padded port name and an unset COM4 must
  // all come out as the driver reads them. An empty COM3 falls back to /dev/ttyS2.
  ASSERT_TRUE(file.WriteSetting("COM2", " /dev/pts/7 "));
  ASSERT_TRUE(file.WriteSetting("COM3", ""));
  ASSERT_TRUE(file.WriteSetting("COM10", "/dev/ttyUSB3"));
  for (const std::string& port : {"COM1", "com2", " COM2 ", "COM3", "COM4", "COM10"})
    EXPECT_EQ(device(port), driver::DevicePathOf(file, port)) << port;
  EXPECT_EQ(device("COM1"), "/dev/serial/by-id/usb-FTDI-port0");
  EXPECT_EQ(device("COM3"), "/dev/ttyS2");
  EXPECT_EQ(exchange::StationPortNumber("COM12"), 12);
  EXPECT_EQ(exchange::StationPortNumber("192.168.1.9"), 0);
  ::unlink(path.c_str());
  ::rmdir(folder);
}

}  // namespace
