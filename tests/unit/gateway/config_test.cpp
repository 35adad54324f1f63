#include "gateway/core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/host_info.h"
#include "gateway/core/ini_file.h"

namespace gateway {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "/config-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void WriteIni(const exchange::Lines& lines) {
    ASSERT_TRUE(exchange::WriteLines(ConfigPath(folder_), lines));
  }

  std::string folder_;
};

TEST_F(ConfigTest, MissingFileGivesDefaultsAndFalse) {
  Config config;
  config.server_ip = "10.0.0.9";
  EXPECT_FALSE(LoadConfig(folder_, config));
  EXPECT_EQ(config.server_ip, "127.0.0.1");
  EXPECT_EQ(config.orvex_file_name, "Orvex");
  EXPECT_FALSE(std::filesystem::exists(ConfigPath(folder_)));  // nothing is created
}

TEST_F(ConfigTest, EmptySectionGivesEveryDefault) {
  WriteIni({"[Configs]"});
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.server_ip, "127.0.0.1");
  EXPECT_EQ(config.server_name, "root");
  EXPECT_EQ(config.server_password, "fjordex");
  EXPECT_EQ(config.hand_type, "ZR-09-6.03A");
  EXPECT_EQ(config.orvex_file_name, "Orvex");
  EXPECT_EQ(config.hand_set_def_code, "");
  EXPECT_EQ(config.auto_open_orvex, 0);
  EXPECT_EQ(config.prn_def_ticket, 0);
}

TEST_F(ConfigTest, ReadsEveryKeyWithoutRegardToCase) {
  WriteIni({"; site settings", "[configs]", "serverip = 192.168.1.5", "ServerName=pos",
            "HandSetDefCode=1,3", exchange::ToGbk("HandType=型号A"), "IsUseGoodsCodeSet=1",
            "IsUseTCCodeSet=1", "IsUseGoodsTypCodeSet=1", "IsUseTblCodeSet=1", "IsUseBackCodeSet=1",
            "IsUseGiftCodeSet=1", "AutoRunOrvex=1", "AutoOpenOrvex=1", "ShowAllLogs=1",
            "FormShowMode=5", "AddGoodsMustKT=1", "PrnDefTicket=2", "OrvexFileName=Orvex2"});
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.server_ip, "192.168.1.5");
  EXPECT_EQ(config.server_name, "pos");
  EXPECT_EQ(config.hand_type, exchange::ToGbk("型号A"));
  EXPECT_EQ(config.hand_set_def_code, "1,3");
  EXPECT_EQ(config.orvex_file_name, "Orvex2");
  for (int value : {config.is_use_goods_code_set, config.is_use_tc_code_set,
                    config.is_use_goods_typ_code_set, config.is_use_tbl_code_set,
                    config.is_use_back_code_set, config.is_use_gift_code_set, config.auto_run_orvex,
                    config.auto_open_orvex, config.show_all_logs, config.add_goods_must_kt})
    EXPECT_EQ(value, 1);
  EXPECT_EQ(config.form_show_mode, 5);
  EXPECT_EQ(config.prn_def_ticket, 2);
}

TEST_F(ConfigTest, ValueThatIsNotANumberGivesTheDefault) {
  WriteIni(
      {"[Configs]", "AutoOpenOrvex=yes", "ShowAllLogs=", "FormShowMode=2x", "PrnDefTicket=-1"});
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.auto_open_orvex, 0);
  EXPECT_EQ(config.show_all_logs, 0);
  EXPECT_EQ(config.form_show_mode, 0);
  EXPECT_EQ(config.prn_def_ticket, -1);
}

TEST_F(ConfigTest, GiftSwitchKeepsItsHeldValueWhenMissing) {
  WriteIni({"[Configs]", "IsUseGiftCodeSet=1", "IsUseBackCodeSet=1"});
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.is_use_gift_code_set, 1);
  WriteIni({"[Configs]"});
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.is_use_gift_code_set, 1);  // held
  EXPECT_EQ(config.is_use_back_code_set, 0);  // default
}

TEST_F(ConfigTest, SaveKeepsOtherLinesAndRestrictsTheFile) {
  WriteIni({"; comment", "[Other]", "a=1", "[Configs]", "ServerIP=10.1.1.1", "Custom=keep"});
  ::chmod(ConfigPath(folder_).c_str(), 0644);
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  config.auto_open_orvex = 1;
  config.server_password = "s3cret";
  ASSERT_TRUE(SaveConfig(folder_, config));
  struct stat info;
  ASSERT_EQ(::stat(ConfigPath(folder_).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  IniFile ini;
  ASSERT_TRUE(ini.Load(ConfigPath(folder_)));
  EXPECT_EQ(ini.ReadString("Other", "a", ""), "1");
  EXPECT_EQ(ini.ReadString("Configs", "Custom", ""), "keep");
  Config again;
  ASSERT_TRUE(LoadConfig(folder_, again));
  EXPECT_EQ(again.server_ip, "10.1.1.1");
  EXPECT_EQ(again.auto_open_orvex, 1);
  EXPECT_EQ(again.server_password, "s3cret");
}

TEST_F(ConfigTest, AFileWithThePasswordReadableByOthersIsTightened) {
  struct Case {
    const char* name;
    exchange::Lines lines;
    unsigned mode;
    std::optional<unsigned> widened;  // what TightenConfigFile reports
    unsigned after;
  } cases[] = {
      {"password, world-readable", {"[Configs]", "ServerPassword=x"}, 0644, 0644, 0600},
      {"password, group-readable", {"[configs]", "serverpassword=x"}, 0640, 0640, 0600},
      {"password, private already", {"[Configs]", "ServerPassword=x"}, 0600, std::nullopt, 0600},
      {"no password", {"[Configs]", "ServerIP=10.0.0.2"}, 0644, std::nullopt, 0644},
  };
  for (const auto& c : cases) {
    WriteIni(c.lines);
    ASSERT_EQ(::chmod(ConfigPath(folder_).c_str(), c.mode), 0);
    EXPECT_EQ(TightenConfigFile(folder_), c.widened) << c.name;
    struct stat info;
    ASSERT_EQ(::stat(ConfigPath(folder_).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.after) << c.name;
  }
  // A link in the INI's place is not followed: the file it points to keeps its mode.
  std::string target = folder_ + "/elsewhere.ini";
  ASSERT_TRUE(exchange::WriteLines(target, {"[Configs]", "ServerPassword=x"}));
  ::chmod(target.c_str(), 0644);
  std::filesystem::remove(ConfigPath(folder_));
  std::filesystem::create_symlink(target, ConfigPath(folder_));
  EXPECT_FALSE(TightenConfigFile(folder_));
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(TightenConfigFile(folder_ + "/missing"));
}

TEST(HostInfo, MacOfFirstNonLoopbackInterfaceInUpperCase) {
  std::string net = ::testing::TempDir() + "/sysnet";
  std::filesystem::remove_all(net);
  for (auto [name, address] :
       {std::pair{"lo", "00:00:00:00:00:00"}, std::pair{"eth1", "aa:bb:cc:dd:ee:02"},
        std::pair{"eth0", "0a:1b:2c:3d:4e:5f"}}) {
    std::filesystem::create_directories(net + "/" + name);
    exchange::WriteLines(net + "/" + name + "/address", {address});
  }
  EXPECT_EQ(GetMacAddress(net), "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(GetMacAddress(net + "/missing"), "");
  std::filesystem::remove_all(net);
}

TEST(HostInfo, IdentityIsDerivedFromTheMachine) {
  Identity identity = DeriveIdentity("/opt/kelmar");
  EXPECT_EQ(identity.program_folder, "/opt/kelmar/");
  EXPECT_EQ(identity.log_folder, "/opt/kelmar/Log/");
  EXPECT_EQ(identity.identify_code, GetMacAddress() + ":HD");
  EXPECT_EQ(identity.version, "V1.0.20250415");
  EXPECT_EQ(identity.client_type, "22");
  std::string name = identity.device_name;
  for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
}

}  // namespace
}  // namespace gateway
