// The driver's settings file read by the installer's commands and the gateway's check:
// its lines when it is the driver's negated text, the fault otherwise, never "no file".
#include "exchange/driver_settings_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using Fault = exchange::DriverSettingsText::Fault;

// Maps each byte c to 256 - c modulo 256, so 'A' (65) becomes 191 and a zero byte stays zero.
// Applying it twice gives back the text.
std::string Negated(std::string text) {
  for (char& c : text) c = static_cast<char>(static_cast<uint8_t>(256 - static_cast<uint8_t>(c)));
  return text;
}

TEST(DriverSettingsTextTest, ReadsTheNegatedLinesAndNamesEveryFault) {
  char folder[] = "/tmp/driver-settings-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/Orvex.dat";
  auto write = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    Fault fault;
    size_t bad_line = 0;
    bool plain = false;
  };
  const Case cases[] = {
      {"no file", [] {}, Fault::kMissing},
      {"empty", [&] { write(""); }, Fault::kNone},
      {"the driver's",
       [&] { write(Negated("[COM1] ==/dev/ttyUSB0\r\n\r\n[COM2]==/dev/x\x1b\r\n")); },
       Fault::kNone},
      {"plain text", [&] { write("[COM1] ==/dev/ttyUSB0\r\n"); }, Fault::kNotSettings, 1, true},
      {"a stray line", [&] { write(Negated("[COM1] ==/dev/ttyUSB0\r\nCOM2=/dev/x\r\n")); },
       Fault::kNotSettings, 2},
      {"no equals", [&] { write(Negated("[COM1] /dev/ttyUSB0\r\n")); }, Fault::kNotSettings, 1},
      {"zeros", [&] { write(std::string(16, '\0')); }, Fault::kNotSettings, 1},
      {"a link", [&] { fs::create_symlink("/dev/zero", path); }, Fault::kSymlink},
      {"a FIFO", [&] { ::mkfifo(path.c_str(), 0600); }, Fault::kNotRegular},
      {"too large", [&] { write(std::string((size_t{1} << 20) + 1, '\xa5')); }, Fault::kTooLarge},
  };
  // The path is removed before each case so a link or FIFO left by the previous case does not
  // carry over.
  for (const Case& c : cases) {
    fs::remove(path);
    c.make();
    const exchange::DriverSettingsText text = exchange::ReadDriverSettings(path);
    EXPECT_EQ(text.fault, c.fault) << c.name;
    EXPECT_EQ(text.bad_line, c.bad_line) << c.name;
    EXPECT_EQ(text.plain, c.plain) << c.name;
    // usable() holds only for no fault and for a missing file.
    EXPECT_EQ(text.usable(), c.fault == Fault::kNone || c.fault == Fault::kMissing) << c.name;
  }
  // COM1 appears twice and its first value wins. An absent port gives nullopt, and a port with
  // nothing after == gives an empty string.
  write(Negated("[COM1] ==/dev/ttyUSB0\r\n[COM1] ==/dev/later\r\n[COM3] ==\r\n"));
  const exchange::DriverSettingsText text = exchange::ReadDriverSettings(path);
  EXPECT_EQ(exchange::DriverSetting(text, "COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(exchange::DriverSetting(text, "COM2"), std::nullopt);
  EXPECT_EQ(exchange::DriverSetting(text, "COM3"), "");
  // Root can read a file with mode 0 anyway, so the unreadable case is checked only for other
  // users.
  if (::geteuid() != 0) {
    ::chmod(path.c_str(), 0);
    EXPECT_EQ(exchange::ReadDriverSettings(path).fault, Fault::kUnreadable);
  }
  fs::remove_all(folder);
}

}  // namespace
