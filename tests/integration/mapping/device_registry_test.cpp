// The device registry on the private database: the channel setting, the editor's saves and
// their refusals, deletes, and the two device files byte for byte. Rolled back afterwards.
#include <gtest/gtest.h>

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
  EXPECT_EQ(Refusal(DeviceKind::kBaseStation, {"", "2", "COM3'--", ""}), "");
  EXPECT_EQ(Refusal(DeviceKind::kHandheld, {" 7 ", "0", "", G("出厂'号")}), "");
  EXPECT_EQ(Value("select concat_ws('|', hand_type, hand_code, hand_port, hand_orvexno) from "
                  "tbl_handzr_set where hand_type='JZ'"),
            "JZ||COM3'--|2");
  EXPECT_EQ(Value("select concat_ws('|', hand_code, hand_no, hand_orvexno) from tbl_handzr_set "
                  "where hand_type='ZR'"),
            "7|出厂'号|0");

  // Changes: the entry of that kind only; a refused change keeps the entry as it was.
  std::string handheld = Id("7");
  EXPECT_EQ(Refusal(DeviceKind::kHandheld, {"8", "3", "", "F8"}, handheld), "");
  EXPECT_EQ(Value("select concat_ws('|', hand_code, hand_no, hand_orvexno) from tbl_handzr_set "
                  "where id=" +
                  handheld),
            "8|F8|3");
  EXPECT_NE(Refusal(DeviceKind::kHandheld, {"9", "12", "", "F9"}, handheld), "");
  EXPECT_NE(Refusal(DeviceKind::kBaseStation, {"9", "1", "COM1", ""}, handheld), "")
      << "not a base station";
  EXPECT_NE(Refusal(DeviceKind::kHandheld, {"9", "1", "", ""}, "1 or 1=1"), "");
  EXPECT_EQ(Value("select concat_ws('|', hand_code, hand_no, hand_orvexno) from tbl_handzr_set "
                  "where id=" +
                  handheld),
            "8|F8|3");

  EXPECT_FALSE(gateway::DeleteDevice(db_, "999999999").ok);
  EXPECT_FALSE(gateway::DeleteDevice(db_, handheld + " or 1=1").ok);
  EXPECT_TRUE(gateway::DeleteDevice(db_, handheld).ok);
  EXPECT_EQ(Value("select count(*) from tbl_handzr_set"), "1");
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
}

}  // namespace
