// The autostart entry: written whole into the user's autostart folder, removed again, and
// an Exec line that runs exactly the gateway's path whatever characters it holds.
#include "gateway/core/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace gateway {
namespace {

// XDG_CONFIG_HOME is pointed at a per-process temporary folder, removed first, so the entry is
// written there and not in the user's own autostart folder; TearDown unsets the variable again.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_home_ = ::testing::TempDir() + "/autostart-test-" + std::to_string(::getpid());
    std::filesystem::remove_all(config_home_);
    ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config_home_);
  }
  std::string EntryPath() const { return config_home_ + "/autostart/KelmarHand服务.desktop"; }

  std::string config_home_;
};

TEST_F(AutostartTest, EntryIsWrittenAndRemoved) {
  std::string error;
  ASSERT_TRUE(SetAutoRun(true, "/opt/kelmar/KelmarHand", &error)) << error;
  std::ifstream file(EntryPath());
  std::stringstream text;
  text << file.rdbuf();
  // The whole entry is compared, so any added or reordered key fails; Exec holds the quoted path.
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=KelmarHand服务\n"
            "Exec=\"/opt/kelmar/KelmarHand\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");

  ASSERT_TRUE(SetAutoRun(false, "/opt/kelmar/KelmarHand", &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(EntryPath()));
  // Removing an entry that was never written is no error.
  EXPECT_TRUE(SetAutoRun(false, "/opt/kelmar/KelmarHand", &error)) << error;
}

TEST_F(AutostartTest, FolderFallsBackToHomeConfig) {
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = ::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // With no XDG_CONFIG_HOME the folder is .config/autostart under HOME, and a relative value is
  // treated the same way.
  EXPECT_EQ(AutostartFolder(), std::string(home) + "/.config/autostart");
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(AutostartFolder(), std::string(home) + "/.config/autostart");
}

// The path is quoted in two layers. Inside the double quotes, a quote, dollar, backtick or
// backslash gets a backslash, and every backslash is then doubled again, so a quote is written as
// two backslashes and the quote. A % is doubled to %%. A relative path, or one with a line break,
// gives an empty value.
TEST(DesktopExecValue, QuotesThePath) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/kelmar/KelmarHand", R"("/opt/kelmar/KelmarHand")"},
      {"/home/店 一/KelmarHand", R"("/home/店 一/KelmarHand")"},
      {"/a\"b/K", R"("/a\\"b/K")"},
      {"/a$b`c/K", R"("/a\\$b\\`c/K")"},
      {"/a\\b/K", R"("/a\\\\b/K")"},
      {"/100%/K", R"("/100%%/K")"},
      {"relative/KelmarHand", ""},
      {"/a\nb/K", ""},
  };
  for (const Case& test : cases) EXPECT_EQ(DesktopExecValue(test.path), test.exec) << test.path;
}

}  // namespace
}  // namespace gateway
