// The device registry on the private database: the channel setting, the editor's saves and
// their refusals, deletes, and the two device files byte for byte. Rolled back afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/config.h"
#include "gateway/mapping/device_registry.h"
#include "integration/database/test_database.h"

namespace {

using exchange::G;
using exchange::ToUtf8;
using gateway::DeviceFields;
using gateway::DeviceKind;

class DeviceRegistryTest : public testing_support::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    Exec("delete from tbl_handzr_set");
    folder_ = ::testing::TempDir() + "/device-files-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "'").c_str());
  }
  std::string File(std::string_view name) {
    std::string content;
    exchange::ReadFile(exchange::JoinPath(exchange::ExchangeFolder(folder_), name), content);
    return content;
  }
  std::string Id(const std::string& code) {
    return Value("select id from tbl_handzr_set where hand_code='" + code + "'");
  }
  std::string Refusal(DeviceKind kind, const DeviceFields& fields, const std::string& id = "") {
    gateway::DeviceResult result = gateway::SaveDevice(db_, kind, id, fields);
    return result.ok ? "" : ToUtf8(result.message);
  }

  gateway::Config config_;
  std::string folder_;
};

TEST_F(DeviceRegistryTest, ChannelSettingIsAListOfWholeNumbers) {
  EXPECT_EQ(gateway::ParseChannelSetting(""), std::vector<int>{});
  EXPECT_EQ(gateway::ParseChannelSetting("1,2"), (std::vector<int>{1, 2}));
  EXPECT_EQ(gateway::ParseChannelSetting(" 3 , 12"), (std::vector<int>{3, 12}));
  for (const char* bad : {"1;2", "1,,2", "1,", "-1", "1) or (1=1", "a", "1 2"}) {
    SCOPED_TRACE(bad);
    try {
      gateway::ParseChannelSetting(bad);
      ADD_FAILURE() << "accepted";
    } catch (const gateway::ChannelSettingError& error) {
      EXPECT_NE(ToUtf8(error.what()).find("HandSetDefCode"), std::string::npos);
    }
  }
  // No statement is built from a bad setting; the device files stay as they were.
  config_.hand_set_def_code = "1) or (1=1";
  std::vector<std::string> sent;
  db_.SetStatementObserver([&](const std::string& text) { sent.push_back(text); });
  EXPECT_THROW(gateway::OpenHand(db_, config_), gateway::ChannelSettingError);
  gateway::DeviceResult written = gateway::WriteDeviceFiles(db_, config_, folder_);
  db_.SetStatementObserver(nullptr);
  EXPECT_FALSE(written.ok);
  EXPECT_NE(ToUtf8(written.message).find("HandSetDefCode"), std::string::npos);
  EXPECT_TRUE(sent.empty());
}

TEST_F(DeviceRegistryTest, SavesAreCheckedAndBound) {
  struct Case {
    const char* name;
    DeviceKind kind;
    DeviceFields fields;
    const char* message;
  };
  const Case cases[] = {
      {"station without channel",
       DeviceKind::kBaseStation,
       {"1", " ", "COM1", ""},
       "基站信道号不能为空! "},
      {"station without port",
       DeviceKind::kBaseStation,
       {"1", "1", "", ""},
       "基站端口号不能为空! "},
      {"station channel 10",
       DeviceKind::kBaseStation,
       {"1", "10", "COM1", ""},
       "基站信道号必须是0到9的整数! "},
      {"station channel text",
       DeviceKind::kBaseStation,
       {"1", "1 or 1", "COM1", ""},
       "基站信道号必须是0到9的整数! "},
      {"handheld without code", DeviceKind::kHandheld, {"", "1", "", "F1"}, "手持机编码不能为空! "},
      {"handheld without channel",
       DeviceKind::kHandheld,
       {"7", "", "", "F1"},
       "手持机信道号不能为空! "},
      {"handheld code 1234",
       DeviceKind::kHandheld,
       {"1234", "1", "", "F1"},
       "手持机编码必须是1到3位数字! "},
      {"handheld code not digits",
       DeviceKind::kHandheld,
       {"7a", "1", "", "F1"},
       "手持机编码必须是1到3位数字! "},
      {"handheld channel -1",
       DeviceKind::kHandheld,
       {"7", "-1", "", "F1"},
       "手持机信道号必须是0到9的整数! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.kind, c.fields), c.message);
  }
  EXPECT_EQ(Value("select count(*) from tbl_handzr_set"), "0") << "nothing stored";

  // Accepted: an empty station code, values with quotes stored as entered.
  EXPECT_EQ(Refusal(DeviceKind::kBaseStation, {"", "2", "COM3", ""}), "");
  EXPECT_EQ(Refusal(DeviceKind::kBaseStation, {"J'--", "3", "COM4", ""}), "");
  EXPECT_EQ(Refusal(DeviceKind::kHandheld, {" 7 ", "0", "", G("出厂'号")}), "");
  EXPECT_EQ(Value("select group_concat(concat_ws('|', hand_type, hand_code, hand_port, "
                  "hand_orvexno) order by id) from tbl_handzr_set where hand_type='JZ'"),
            "JZ||COM3|2,JZ|J'--|COM4|3");
  EXPECT_EQ(Value("select concat_ws('|', hand_code, hand_no, hand_orvexno) from tbl_handzr_set "
                  "where hand_type='ZR'"),
            "007|出厂'号|0");

  // Changes: the entry of that kind only; a refused change keeps the entry as it was.
  std::string handheld = Id("007");
  EXPECT_EQ(Refusal(DeviceKind::kHandheld, {"8", "3", "", "F8"}, handheld), "");
  EXPECT_EQ(Value("select concat_ws('|', hand_code, hand_no, hand_orvexno) from tbl_handzr_set "
                  "where id=" +
                  handheld),
            "008|F8|3");
  EXPECT_NE(Refusal(DeviceKind::kHandheld, {"9", "12", "", "F9"}, handheld), "");
  EXPECT_NE(Refusal(DeviceKind::kBaseStation, {"9", "1", "COM1", ""}, handheld), "")
      << "not a base station";
  EXPECT_NE(Refusal(DeviceKind::kHandheld, {"9", "1", "", ""}, "1 or 1=1"), "");
  EXPECT_EQ(Value("select concat_ws('|', hand_code, hand_no, hand_orvexno) from tbl_handzr_set "
                  "where id=" +
                  handheld),
            "008|F8|3");

  EXPECT_FALSE(gateway::DeleteDevice(db_, "999999999").ok);
  EXPECT_FALSE(gateway::DeleteDevice(db_, handheld + " or 1=1").ok);
  EXPECT_TRUE(gateway::DeleteDevice(db_, handheld).ok);
  EXPECT_EQ(Value("select count(*) from tbl_handzr_set"), "2");
}

TEST_F(DeviceRegistryTest, HandheldsAreNumberedOneTo240AndUniqueWhateverTheChannel) {
  // A handheld stored by other means, written without its zeros.
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) values "
      "('ZR','7','F7',1)");
  const struct {
    const char* name;
    DeviceFields fields;
    const char* refusal;  // "" when saved
  } cases[] = {
      {"000", {"000", "1", "", "F"}, "手持机编码必须是1到240之间的数字! "},
      {"0", {"0", "1", "", "F"}, "手持机编码必须是1到240之间的数字! "},
      {"241", {"241", "1", "", "F"}, "手持机编码必须是1到240之间的数字! "},
      {"255", {"255", "1", "", "F"}, "手持机编码必须是1到240之间的数字! "},
      {"999", {"999", "1", "", "F"}, "手持机编码必须是1到240之间的数字! "},
      {"1 is stored as 001", {"1", "1", "", "F1"}, ""},
      {"001 next to 1, on another channel",
       {"001", "2", "", "F1b"},
       "手持机编码001已被手持机001(信道1，ID "},
      {"01 next to 1", {"01", "1", "", "F1c"}, "手持机编码001已被手持机001"},
      {"007 next to a stored 7", {"007", "3", "", "F7b"}, "手持机编码007已被手持机7(信道1，ID "},
      {"240", {"240", "9", "", "F240"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = Refusal(DeviceKind::kHandheld, c.fields);
    if (std::string(c.refusal).empty())
      EXPECT_EQ(refusal, "");
    else
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
  }
  EXPECT_EQ(Value("select group_concat(hand_code order by id) from tbl_handzr_set where "
                  "hand_type='ZR'"),
            "7,001,240");
  // A handheld keeps its own number when it changes; it cannot take another's.
  const std::string first = Id("001");
  EXPECT_EQ(Refusal(DeviceKind::kHandheld, {"1", "4", "", "F1"}, first), "");
  EXPECT_NE(Refusal(DeviceKind::kHandheld, {"240", "4", "", "F1"}, first), "");
  EXPECT_EQ(Value("select hand_orvexno from tbl_handzr_set where id=" + first), "4");
}

TEST_F(DeviceRegistryTest, StationPortsAreThoseTheDriverServes) {
  const struct {
    const char* entered;
    const char* stored;  // "" when refused
    const char* told;    // the start of the warning or the refusal; "" for neither
  } cases[] = {
      {"COM1", "COM1", ""},
      {" com8 ", "COM8", ""},
      {"COM9", "COM9", "注意：通讯程序只处理COM1到COM8上基站的请求"},
      {"192.168.1.50", "192.168.1.50",
       "注意：网口基站192.168.1.50已保存，但通讯程序只服务串口基站"},
      {"COM10", "", "基站端口号无效：COM10。基站端口号应为COM1到COM9"},
      {"COM0", "", "基站端口号无效：COM0。"},
      {"/dev/ttyUSB0", "", "基站端口号无效：/dev/ttyUSB0。"},
      {"OM10", "", "基站端口号无效：OM10。"},
      {"256.1.1.1", "", "基站端口号无效：256.1.1.1。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entered);
    Exec("delete from tbl_handzr_set");
    gateway::DeviceResult result =
        gateway::SaveDevice(db_, DeviceKind::kBaseStation, "", {"J", "1", c.entered, ""});
    EXPECT_EQ(result.ok, std::string(c.stored) != "");
    EXPECT_EQ(Value("select ifnull(max(hand_port),'') from tbl_handzr_set"), c.stored);
    const std::string told = ToUtf8(result.ok ? result.warning : result.message);
    EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
    if (std::string(c.told).empty()) EXPECT_EQ(told, "");
  }
  // A device path is refused with the way to map it.
  const std::string refusal = Refusal(DeviceKind::kBaseStation, {"J", "1", "/dev/ttyUSB0", ""});
  EXPECT_NE(refusal.find("Orvex.dat"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("Orvex --set-port COM1 /dev/ttyUSB0"), std::string::npos) << refusal;
}

TEST_F(DeviceRegistryTest, DeviceFilesByteForByte) {
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_port,hand_orvexno) values "
      "('JZ','A','COM3',2),('JZ','B','192.168.1.20',1),('JZ','C','COM5',3)");
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) values "
      "('ZR','12','F12',1),('ZR','7','F7',0),('ZR','123','F123',2),('ZR','5','F5',3)");
  ASSERT_TRUE(gateway::WriteDeviceFiles(db_, config_, folder_).ok);
  EXPECT_EQ(File(exchange::kStationFile), "2 COM3\r\n1 192.168.1.20\r\n3 COM5\r\n");
  EXPECT_EQ(File(exchange::kHandheldFile), "12  1\r\n123 2\r\n5   3\r\n7   0\r\n");

  config_.hand_set_def_code = "1,2";
  EXPECT_EQ(gateway::OpenHandJZ(db_, config_).rows.size(), 2u);
  ASSERT_TRUE(gateway::WriteDeviceFiles(db_, config_, folder_).ok);
  EXPECT_EQ(File(exchange::kStationFile), "2 COM3\r\n1 192.168.1.20\r\n");
  EXPECT_EQ(File(exchange::kHandheldFile), "12  1\r\n123 2\r\n");

  // An entry stored by other means that its field would cut: no file is replaced.
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) values "
      "('ZR','1234','F',1)");
  gateway::DeviceResult cut = gateway::WriteDeviceFiles(db_, config_, folder_);
  EXPECT_FALSE(cut.ok);
  EXPECT_NE(ToUtf8(cut.message).find("1234"), std::string::npos);
  EXPECT_EQ(File(exchange::kHandheldFile), "12  1\r\n123 2\r\n");

  Exec("delete from tbl_handzr_set");
  ASSERT_TRUE(gateway::WriteDeviceFiles(db_, config_, folder_).ok);
  EXPECT_EQ(File(exchange::kStationFile), "");
  EXPECT_EQ(File(exchange::kHandheldFile), "");

  // A file that cannot be written is named as it lies on disk, with the system's reason.
  const std::string station_file =
      exchange::JoinPath(exchange::ExchangeFolder(folder_), exchange::kStationFile);
  std::filesystem::remove(station_file);
  std::filesystem::create_directory(station_file);
  gateway::DeviceResult failed = gateway::WriteDeviceFiles(db_, config_, folder_);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(ToUtf8(failed.message), "写入文件失败：" + station_file + ": Is a directory");
}

// Two programs saving the same handheld number at once (the console and a one-shot
// command): one of them is refused. Not rolled back: each save commits on its own
// connection; the rows are removed afterwards.
class DeviceRaceTest : public testing_support::DatabaseTest {
 protected:
  DeviceRaceTest() : DatabaseTest(false) {}
  void TearDown() override {
    db_.ExecSql("delete from tbl_handzr_set where hand_no like 'RACE%'");
    DatabaseTest::TearDown();
  }
};

TEST_F(DeviceRaceTest, TwoSavesOfOneNumberAtOnceStoreItOnce) {
  db_.ExecSql("delete from tbl_handzr_set where hand_no like 'RACE%'");
  gateway::Database other;
  ASSERT_TRUE(other.Connect(testing_support::TestDbSettings()));
  for (int number = 200; number < 210; ++number) {
    SCOPED_TRACE(number);
    const std::string code = std::to_string(number);
    std::atomic<int> saved{0};
    auto save = [&](gateway::Database& db, const char* channel) {
      if (gateway::SaveDevice(db, DeviceKind::kHandheld, "", {code, channel, "", "RACE"}).ok)
        ++saved;
    };
    std::thread first([&] { save(db_, "1"); });
    save(other, "2");
    first.join();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(Value("select count(*) from tbl_handzr_set where hand_code='" + code + "'"), "1");
  }
}

}  // namespace
