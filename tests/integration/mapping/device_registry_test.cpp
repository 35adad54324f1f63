// The device registry on the private database: the channel setting, the editor's saves and
// their refusals, one station per port, the registration at a first login, the rewrite of
// old handheld codes, deletes, and the two device files byte for byte. Rolled back
// afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/config.h"
#include "gateway/core/log.h"
#include "gateway/mapping/device_registry.h"
#include "gateway/mapping/handheld_numbers.h"
#include "integration/database/test_database.h"
#include "support/recording_pane.h"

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
  // Saved when `start` is empty, else refused with a message that begins with it.
  static void ExpectOutcome(const std::string& refusal, const std::string& start) {
    if (start.empty())
      EXPECT_EQ(refusal, "");
    else
      EXPECT_EQ(refusal.rfind(start, 0), 0u) << refusal;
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
    ExpectOutcome(Refusal(DeviceKind::kHandheld, c.fields), c.refusal);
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

// The driver opens a port once: a second base station on it, whatever its channel or code,
// would take the first one's handhelds or never be served.
TEST_F(DeviceRegistryTest, OneBaseStationPerPort) {
  // Stored by an older version: the port in lower case.
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_port,hand_orvexno) values "
      "('JZ','OLD','com4',4)");
  const std::string old_station = Id("OLD");
  ASSERT_EQ(Refusal(DeviceKind::kBaseStation, {"A", "1", "COM1", ""}), "");
  ASSERT_EQ(Refusal(DeviceKind::kBaseStation, {"B", "2", "COM2", ""}), "");
  ASSERT_EQ(Refusal(DeviceKind::kBaseStation, {"N", "3", "192.168.1.50", ""}), "");
  const std::string a = Id("A"), b = Id("B");
  const struct {
    const char* name;
    DeviceFields fields;
    std::string id;       // empty: an addition
    std::string refusal;  // the start of the message; "" when saved
  } cases[] = {
      {"COM1 again on another channel",
       {"C", "5", "COM1", ""},
       "",
       "基站端口COM1已有基站A(信道1，ID " + a + ")! 一个端口只能接一个基站"},
      {"com1 in lower case", {"C", "1", " com1 ", ""}, "", "基站端口COM1已有基站A(信道1"},
      {"the port an older version stored in lower case",
       {"C", "6", "COM4", ""},
       "",
       "基站端口COM4已有基站OLD(信道4，ID " + old_station + ")"},
      {"a network station's address again",
       {"C", "7", "192.168.1.50", ""},
       "",
       "基站端口192.168.1.50已有基站N(信道3"},
      {"B moved onto A's port", {"B", "2", "COM1", ""}, b, "基站端口COM1已有基站A(信道1"},
      {"A keeps its own port on another channel", {"A", "8", "COM1", ""}, a, ""},
      {"B moved to a free port", {"B", "2", "COM5", ""}, b, ""},
      {"a new station on B's old port", {"D", "2", "COM2", ""}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOutcome(Refusal(DeviceKind::kBaseStation, c.fields, c.id), c.refusal);
  }
  EXPECT_EQ(Value("select group_concat(concat(hand_code,'|',hand_port,'|',hand_orvexno) order by "
                  "hand_code) from tbl_handzr_set where hand_type='JZ'"),
            "A|COM1|8,B|COM5|2,D|COM2|2,N|192.168.1.50|3,OLD|com4|4");
}

// A handheld the registry does not know, at its first login: registered on the channel of
// the station its request came through, or refused without storing anything.
TEST_F(DeviceRegistryTest, ALoginRegistersItsHandheldOnTheStationOfItsPort) {
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_port,hand_orvexno) values "
      "('JZ','S2','COM2',3),('JZ','S6','COM6',1),('JZ','S6b','COM6',2),('JZ','S9','COM7',9)");
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) values "
      "('ZR','7','F7',1)");
  config_.hand_set_def_code = "1,2,3";
  const struct {
    const char* name;
    const char* code;
    int slot;
    const char* refusal;  // the start of the message; "" when registered
  } cases[] = {
      {"on COM2's channel", "012", 2, ""},
      {"a number above 240", "241", 2, "手持机241未登记，其编号不是1到240之间的数字，无法登记"},
      {"a number not in three digits", "12", 2, "手持机12未登记，其编号不是1到240"},
      {"no port known", "013", 0, "手持机013未登记，且不知道它通过哪个基站登录，无法登记"},
      {"no station on the port", "014", 5, "手持机014未登记，COM5上也没有登记可用的基站"},
      {"the port's station on another site's channel", "015", 7,
       "手持机015未登记，COM7上也没有登记可用的基站"},
      {"two stations on the port", "016", 6, "手持机016未登记，COM6上登记了不同信道的几个基站"},
      {"the number registered without its zeros", "007", 2, "手持机007已登记为手持机7(信道1，ID "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway::DeviceResult result =
        gateway::RegisterAtLogin(db_, config_, c.code, G("出厂号"), c.slot);
    EXPECT_EQ(result.ok, std::string(c.refusal).empty());
    EXPECT_EQ(ToUtf8(result.message).rfind(c.refusal, 0), 0u) << ToUtf8(result.message);
  }
  EXPECT_EQ(ToUtf8(gateway::RegisterAtLogin(db_, config_, "017", "", 2).warning),
            "手持机017首次登录，已登记在COM2的基站上(信道3)");
  EXPECT_EQ(Value("select group_concat(concat(hand_code,'|',hand_no,'|',hand_orvexno) order by "
                  "hand_code) from tbl_handzr_set where hand_type='ZR'"),
            "012|出厂号|3,017||3,7|F7|1");
}

// Codes stored before the three-digit rule are rewritten once; a row whose three-digit form
// is taken stays and is named, each time, until someone removes one of the two.
TEST_F(DeviceRegistryTest, OldHandheldCodesAreRewrittenOnce) {
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) values "
      "('ZR','7','F7',1),('ZR','07','F07',2),('ZR','12','F12',1),('ZR','012','F012',1),"
      "('ZR','240','F240',1),('ZR','950','F950',1),('ZR','AB','FAB',1),('ZR',' 5','F5',1)");
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_port,hand_orvexno) values "
      "('JZ','5','COM5',5)");
  const std::string seven = Id("7"), oh_seven = Id("07"), twelve = Id("12"), oh_twelve = Id("012"),
                    five = Value(
                        "select id from tbl_handzr_set where "
                        "hand_code=' 5'");
  testing_support::RecordingPane pane;
  gateway::Logger log(::testing::TempDir() + "/rewrite-log", &pane);
  // The rewrite's own lines, without the log's separators.
  auto rewrite = [&] {
    pane.lines.clear();
    gateway::RewriteOldHandCodes(db_, log);
    std::vector<std::string> lines;
    for (const std::string& line : pane.lines)
      if (line.rfind("手持机编码", 0) == 0) lines.push_back(line);
    return lines;
  };
  const std::string left_07 = "手持机编码07(ID " + oh_seven + ")未改为007：手持机007(ID " + seven +
                              ")已登记，请在基站手持机设置中删除多余的一个";
  const std::string left_12 = "手持机编码12(ID " + twelve + ")未改为012：手持机012(ID " +
                              oh_twelve + ")已登记，请在基站手持机设置中删除多余的一个";
  EXPECT_EQ(rewrite(), (std::vector<std::string>{"手持机编码已改为三位数字：7→007(ID " + seven +
                                                     ")、 5→005(ID " + five + ")",
                                                 left_07, left_12}));
  const std::string after =
      Value("select group_concat(concat(hand_type,hand_code) order by id) from tbl_handzr_set");
  EXPECT_EQ(after, "ZR007,ZR07,ZR12,ZR012,ZR240,ZR950,ZRAB,ZR005,JZ5");

  // Again: nothing changes, and only the two rows left are named.
  EXPECT_EQ(rewrite(), (std::vector<std::string>{left_07, left_12}));
  EXPECT_EQ(Value("select group_concat(concat(hand_type,hand_code) order by id) from "
                  "tbl_handzr_set"),
            after);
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
    db_.ExecSql("delete from tbl_handzr_set where hand_no like 'RACE%' or hand_code like 'RACE%'");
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

// The same for two base stations on one port (a network station's address, which no other
// test uses).
TEST_F(DeviceRaceTest, TwoStationsOnOnePortAtOnceStoreOne) {
  db_.ExecSql("delete from tbl_handzr_set where hand_code like 'RACE%'");
  gateway::Database other;
  ASSERT_TRUE(other.Connect(testing_support::TestDbSettings()));
  for (int host = 1; host <= 10; ++host) {
    const std::string port = "10.99.0." + std::to_string(host);
    SCOPED_TRACE(port);
    std::atomic<int> saved{0};
    auto save = [&](gateway::Database& db, const char* code, const char* channel) {
      if (gateway::SaveDevice(db, DeviceKind::kBaseStation, "", {code, channel, port, ""}).ok)
        ++saved;
    };
    std::thread first([&] { save(db_, "RACE1", "1"); });
    save(other, "RACE2", "2");
    first.join();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(Value("select count(*) from tbl_handzr_set where hand_port='" + port + "'"), "1");
  }
}

}  // namespace
