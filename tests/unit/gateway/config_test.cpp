/*
 * Tests how the gateway's INI at ConfigPath is read into a Config and written back. It covers
 * defaults for missing keys, keys matched without regard to case, numbers that fall back to their
 * default, one switch that keeps its earlier value, and a save that keeps foreign lines and leaves
 * the file 0600. TightenConfigFile narrows a file that holds a password. LoadConfig reports
 * through ConfigRead whether a file in another encoding was converted or refused, and a refused
 * file also makes SaveConfig fail. The last tests cover GetMacAddress, over a folder laid out like
 * the system's network list, and DeriveIdentity.
 */
#include "gateway/core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/host_info.h"
#include "gateway/core/ini_file.h"

namespace gateway {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so no two tests share an INI file.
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
  // A missing file returns false yet still resets the values to their defaults, as the overwritten
  // server_ip shows.
  EXPECT_FALSE(LoadConfig(folder_, config));
  EXPECT_EQ(config.server_ip, "127.0.0.1");
  EXPECT_EQ(config.orvex_file_name, "Orvex");
  EXPECT_FALSE(std::filesystem::exists(ConfigPath(folder_)));  // nothing is created
}

TEST_F(ConfigTest, EmptySectionGivesEveryDefault) {
  // A section with no keys still counts as read, and every field takes its default; the code list
  // is empty.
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
  EXPECT_EQ(config.log_keep_days, 90);
  EXPECT_EQ(config.log_max_mb, 1024);
}

TEST_F(ConfigTest, ReadsEveryKeyWithoutRegardToCase) {
  // A lowercase section name, spaces around the equals sign and a leading comment line are all
  // accepted. HandType is written as GBK and comes back as the same GBK bytes.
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

TEST_F(ConfigTest, ReadsTheLogLimits) {
  WriteIni({"[Configs]", "LogKeepDays=30", "logmaxmb=200"});
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.log_keep_days, 30);
  EXPECT_EQ(config.log_max_mb, 200);
}

TEST_F(ConfigTest, ValueThatIsNotANumberGivesTheDefault) {
  // yes, an empty value and 2x all give 0, so a number must fill the whole value; -1 is a number
  // and is kept.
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
  // The second file lacks both switches. The gift switch keeps the 1 read before, while the back
  // switch returns to its default 0.
  WriteIni({"[Configs]"});
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.is_use_gift_code_set, 1);  // held
  EXPECT_EQ(config.is_use_back_code_set, 0);  // default
}

TEST_F(ConfigTest, SaveKeepsOtherLinesAndRestrictsTheFile) {
  // The Other section and the unknown Custom key must survive the save, and the 0644 file must
  // come out 0600.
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
  // A password key, matched without regard to case, in a file that the group or others may read is
  // narrowed to 0600 and the old mode is returned. A private file, or one without a password, is
  // left as it is and nullopt is returned.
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
  // Here TightenConfigFile reports nothing, as it also does for a folder with no INI.
  EXPECT_FALSE(TightenConfigFile(folder_));
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(TightenConfigFile(folder_ + "/missing"));
}

// KelmarHand.ini saved by an editor as UTF-8 with a byte-order mark is read as UTF-8 and
// saved again as GBK; a file that is no text the system reads refuses to be read at all,
// rather than every key silently taking its default.
TEST_F(ConfigTest, AFileOfAnotherEncodingIsConvertedOrRefused) {
  const std::string utf8_lines =
      "[Configs]\r\nServerIP=10.0.0.7\r\nServerPassword=密码9\r\n"
      "HandType=型号A\r\nIsUseGoodsCodeSet=1\r\n";
  // Builds UTF-16 text from ASCII input: the byte-order mark for the chosen order, then each
  // character as two bytes with a zero high byte.
  auto utf16 = [](const std::string& ascii, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  // Each case gives the raw file bytes, the expected status and a part of the note that must
  // appear in it.
  struct Case {
    const char* name;
    std::string bytes;
    ConfigRead::Status status;
    const char* note;  // part of the note, UTF-8
  } cases[] = {
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8_lines, ConfigRead::Status::kRead,
       "是带BOM的UTF-8编码（编辑器所存），已按UTF-8读取并转为GBK"},
      {"UTF-16 LE", utf16("[Configs]\r\nServerIP=10.0.0.7\r\n", false),
       ConfigRead::Status::kRefused, "是UTF-16编码，不能读取"},
      {"UTF-16 BE", utf16("[Configs]\r\n", true), ConfigRead::Status::kRefused,
       "是UTF-16编码，不能读取"},
      {"binary",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       ConfigRead::Status::kRefused, "含有控制字符或二进制数据，不是文本文件"},
      {"BOM before GBK bytes", "\xEF\xBB\xBF" + exchange::ToGbk(utf8_lines),
       ConfigRead::Status::kRefused, "带UTF-8的BOM，但内容不是UTF-8"},
      {"BOM before a character GBK lacks",
       "\xEF\xBB\xBF[Configs]\r\nServerPassword=p\xF0\x9F\x98\x80\r\n",
       ConfigRead::Status::kRefused, "含有GBK不能表示的字符"},
  };
  for (const auto& c : cases) {
    {
      // The file is written in binary, so the bytes reach it unchanged, byte-order marks and zeros
      // included.
      std::ofstream out(ConfigPath(folder_), std::ios::binary);
      out << c.bytes;
    }
    Config config;
    // No file holds this value, so it shows whether a refused file left the settings untouched.
    config.server_ip = "held";
    ConfigRead read = LoadConfig(folder_, config);
    EXPECT_EQ(read.status, c.status) << c.name;
    const std::string note = exchange::ToUtf8(read.note);
    // Every note names the file by its path.
    EXPECT_NE(note.find("配置文件" + ConfigPath(folder_)), std::string::npos) << c.name << note;
    EXPECT_NE(note.find(c.note), std::string::npos) << c.name << note;
    if (c.status == ConfigRead::Status::kRefused) {
      EXPECT_EQ(config.server_ip, "held") << c.name << ": a refused file changed the settings";
      // After a refusal SaveConfig fails too, and the file keeps its exact bytes.
      EXPECT_FALSE(SaveConfig(folder_, config)) << c.name;
      std::string after;
      ASSERT_TRUE(exchange::ReadFile(ConfigPath(folder_), after));
      EXPECT_EQ(after, c.bytes) << c.name << ": a refused file was overwritten";
    }
  }
}

TEST_F(ConfigTest, AUtf8FileWithBomIsReadTightenedAndSavedAsGbk) {
  {
    std::ofstream out(ConfigPath(folder_), std::ios::binary);
    out << "\xEF\xBB\xBF; 本店设置\r\n[Configs]\r\nServerPassword=密码9\r\nHandType=型号A\r\n"
           "IsUseGoodsCodeSet=1\r\n";
  }
  ::chmod(ConfigPath(folder_).c_str(), 0644);
  // TightenConfigFile works on this file before any conversion: it finds the password and reports
  // the old 0644.
  EXPECT_EQ(TightenConfigFile(folder_), std::optional<unsigned>(0644));
  Config config;
  ASSERT_TRUE(LoadConfig(folder_, config));
  EXPECT_EQ(config.server_password, exchange::ToGbk("密码9"));
  EXPECT_EQ(config.hand_type, exchange::ToGbk("型号A"));
  EXPECT_EQ(config.is_use_goods_code_set, 1);
  // The save writes GBK with no byte-order mark and keeps the comment line first, ahead of the
  // section.
  ASSERT_TRUE(SaveConfig(folder_, config));
  std::string saved;
  ASSERT_TRUE(exchange::ReadFile(ConfigPath(folder_), saved));
  EXPECT_EQ(saved.rfind(exchange::ToGbk("; 本店设置\r\n[Configs]\r\n"), 0), 0u) << saved;
  EXPECT_NE(saved.find(exchange::ToGbk("ServerPassword=密码9\r\n")), std::string::npos);
  Config again;
  // Loaded again, the file is now GBK and the password reads the same.
  ConfigRead read = LoadConfig(folder_, again);
  EXPECT_EQ(read.status, ConfigRead::Status::kRead);
  EXPECT_TRUE(read.note.empty());  // GBK now: nothing to say
  EXPECT_EQ(again.server_password, exchange::ToGbk("密码9"));
}

TEST(HostInfo, MacOfFirstNonLoopbackInterfaceInUpperCase) {
  std::string net = ::testing::TempDir() + "/sysnet";
  std::filesystem::remove_all(net);
  // The entries are a loopback and two interfaces. The expected result is eth0's address,
  // upper-cased, although eth1 was created first.
  for (auto [name, address] :
       {std::pair{"lo", "00:00:00:00:00:00"}, std::pair{"eth1", "aa:bb:cc:dd:ee:02"},
        std::pair{"eth0", "0a:1b:2c:3d:4e:5f"}}) {
    std::filesystem::create_directories(net + "/" + name);
    exchange::WriteLines(net + "/" + name + "/address", {address});
  }
  EXPECT_EQ(GetMacAddress(net), "0A:1B:2C:3D:4E:5F");
  // A folder that does not exist gives an empty address.
  EXPECT_EQ(GetMacAddress(net + "/missing"), "");
  std::filesystem::remove_all(net);
}

TEST(HostInfo, IdentityIsDerivedFromTheMachine) {
  // The site folder gains a trailing slash and the log folder is Log beneath it. The identify code
  // is the machine's address plus :HD, the version and client type are fixed, and the device name
  // holds no uppercase ASCII letter.
  Identity identity = DeriveIdentity("/opt/kelmar");
  EXPECT_EQ(identity.site_folder, "/opt/kelmar/");
  EXPECT_EQ(identity.log_folder, "/opt/kelmar/Log/");
  EXPECT_EQ(identity.identify_code, GetMacAddress() + ":HD");
  EXPECT_EQ(identity.version, "V1.0.20250415");
  EXPECT_EQ(identity.client_type, "22");
  std::string name = identity.device_name;
  for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
}

}  // namespace
}  // namespace gateway
