// The gateway's one-shot actions on a temporary program folder, against the private
// database and the POS substitute on the gateway's fixed POS port.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using testing_support::ProgramFolder;
using testing_support::WaitUntil;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class OneShotTest : public ::testing::Test {
 protected:
  OneShotTest() : folder_({"KelmarHand", "possim"}) {}

  void SetUp() override {
    possim_ = folder_.Start("possim", {"--port", "8091"});
    ASSERT_TRUE(WaitUntil([&] { return !folder_.ReadUtf8Lines("possim.out").empty(); }))
        << "possim did not start";
    folder_.WriteConfig({"ServerIP=127.0.0.1"});
  }
  void TearDown() override { folder_.Stop(possim_); }

  // Runs KelmarHand with `arguments` to its end; its exit code and what it printed.
  std::pair<int, std::string> Run(const std::vector<std::string>& arguments) {
    ::unlink(folder_.File("KelmarHand.out").c_str());
    int status = folder_.WaitExit(folder_.Start("KelmarHand", arguments), 20000);
    std::string output;
    exchange::ReadFile(folder_.File("KelmarHand.out"), output);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  ProgramFolder folder_;
  pid_t possim_ = -1;
};

TEST_F(OneShotTest, RegisterPrintsTheVerdict) {
  auto [code, output] = Run({"--register"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("设备注册成功"), std::string::npos) << output;
  EXPECT_NE(folder_.GatewayLogUtf8().find("设备注册成功"), std::string::npos);
}

TEST_F(OneShotTest, RegisterWithoutAServerSaysWhy) {
  folder_.Stop(possim_);
  auto [code, output] = Run({"--register"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("设备注册失败：Failed to connect to 127.0.0.1 port 8091"),
            std::string::npos)
      << output;
}

TEST_F(OneShotTest, SimulatePrintsTheReplyOfARequestFileInEitherEncoding) {
  // A request without handler echoes its data: the Chinese line shows the file was read
  // right, whether a person wrote it in UTF-8 or the driver in GBK.
  const std::string utf8 = "ABCD 007\r\n测试一行\r\n";
  WriteBytes(folder_.File("request-utf8.txt"), utf8);
  WriteBytes(folder_.File("request-gbk.txt"), exchange::ToGbk(utf8));
  for (const char* file : {"request-utf8.txt", "request-gbk.txt"}) {
    SCOPED_TRACE(file);
    auto [code, output] = Run({"--simulate", "3", folder_.File(file)});
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output, "ABCD 007\n测试一行\n收到,程序未处理！\n");
  }
  // Nothing is written for the driver.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("TXT/T3.TXT")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("TXT/R3.TXT")));
}

TEST_F(OneShotTest, SimulateRefusesAnEmptyRequestAndAWrongSlot) {
  WriteBytes(folder_.File("blank.txt"), "  \r\n\r\n");
  auto [code, output] = Run({"--simulate", "1", folder_.File("blank.txt")});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("模拟基站数据为空,不能进行模拟测试"), std::string::npos) << output;

  std::tie(code, output) = Run({"--simulate", "10", folder_.File("blank.txt")});
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("--simulate needs a slot number 1-9, not '10'"), std::string::npos)
      << output;
}

TEST_F(OneShotTest, MappingActionsSyncListChangeAndClear) {
  auto [code, output] = Run({"--sync-maps"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.rfind("同步映射数据完成: 新增映射：", 0), 0u) << output;

  std::tie(code, output) = Run({"--list-maps", "TB"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.rfind("序号\t台位编码\t映射台位编码\t台位名称\n", 0), 0u) << output;
  EXPECT_NE(output.find("\t1001\t"), std::string::npos) << output;

  // Rows 1 and 2 are two tables: a code is given to one, refused for the other, and
  // cleared again so the demo's mapping stays as it was.
  std::tie(code, output) = Run({"--set-map-code", "TB", "1", "Q7"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output, "映射编码已更新: 1\n");
  std::tie(code, output) = Run({"--set-map-code", "TB", "2", "Q7"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("映射编码Q7已被"), std::string::npos) << output;
  std::tie(code, output) = Run({"--clear-map-codes", "TB", "codes", "Q7", "Q7"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output, "映射编码已更新: 1\n");

  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--list-maps", "XX"},
        std::vector<std::string>{"--set-map-code", "TB", "99999", "Q8"},
        std::vector<std::string>{"--generate-map-codes", "TB", "guess"},
        std::vector<std::string>{"--clear-map-codes", "TB", "codes", "Q7"}}) {
    SCOPED_TRACE(wrong[0] + " " + wrong[1]);
    std::tie(code, output) = Run(wrong);
    EXPECT_EQ(code, 1) << output;
  }
  std::tie(code, output) = Run({"--set-map-code", "TB", "1"});
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("--set-map-code takes 3 argument(s), not 2"), std::string::npos) << output;
}

// What a code must be is said where it is entered: a code the handhelds will see cut is
// kept with a note, a control byte or a code longer than the column is refused.
TEST_F(OneShotTest, MappingCodesAreCheckedWhereTheyAreEntered) {
  // The dishes' mapping rows exist whatever an earlier test left of the gateway's tables.
  auto [code, output] = Run({"--sync-maps"});
  ASSERT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--list-maps", "GD"});
  ASSERT_EQ(code, 0) << output;
  // Row 1's mapping code (序号, 菜品编码, 菜品SKU编码, 映射菜品编码, ...), given back at the end.
  std::vector<std::string> row;
  std::string line = output.substr(output.find('\n') + 1);
  line = line.substr(0, line.find('\n'));
  for (size_t start = 0, tab;; start = tab + 1) {
    tab = line.find('\t', start);
    row.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) break;
  }
  ASSERT_GT(row.size(), 3u) << output;
  ASSERT_EQ(row[0], "1");

  std::tie(code, output) = Run({"--set-map-code", "GD", "1", "1234567"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output, "映射编码已更新: 1\n注意：手持机的菜品编码只有5位，手持机上将显示为12345\n");

  std::tie(code, output) = Run({"--set-map-code", "GD", "1", "X\r\nY"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output, "KelmarHand: 映射编码含控制字符(0x0D)，不能使用! \n");
  std::tie(code, output) = Run({"--list-maps", "GD"});
  EXPECT_NE(output.find("\t1234567\t"), std::string::npos) << "nothing changed after the note";

  // A dish without a code, so the generation has one to give.
  std::tie(code, output) = Run({"--set-map-code", "GD", "1", ""});
  ASSERT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--generate-map-codes", "GD", "number", std::string(40, 'P'), "0"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("有41个字符，超过了数据库映射编码列的40个字符"), std::string::npos)
      << output;
  std::tie(code, output) = Run({"--list-maps", "GD"});
  EXPECT_EQ(output.find("PPPP"), std::string::npos) << output;
  std::tie(code, output) = Run({"--set-map-code", "GD", "1", row[3]});
  EXPECT_EQ(code, 0) << output;
}

TEST_F(OneShotTest, DeviceActionsKeepTheRegistryAndWriteItsFiles) {
  // COM9 is saved, and the command says what the driver makes of it.
  auto [code, output] = Run({"--add-station", "9", "9", "COM9"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("已保存\nKelmarHand: 注意：通讯程序只处理COM1到COM8上基站的请求"),
            std::string::npos)
      << output;
  // Refused with the reason: a handheld the driver drops, a port it cannot open, a port
  // that has a station.
  for (const auto& [arguments, reason] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--add-handheld", "1234", "9", "SN-CLI"}, "手持机编码必须是1到3位数字"},
           {{"--add-handheld", "241", "9", "SN-CLI"}, "手持机编码必须是1到240之间的数字"},
           {{"--add-station", "8", "8", "/dev/ttyUSB0"}, "Orvex --set-port COM1 /dev/ttyUSB0"},
           {{"--add-station", "7", "7", "com9"}, "基站端口COM9已有基站9(信道9，ID "}}) {
    std::tie(code, output) = Run(arguments);
    EXPECT_EQ(code, 1) << arguments[1];
    EXPECT_NE(output.find(reason), std::string::npos) << output;
  }
  std::tie(code, output) = Run({"--add-handheld", "99", "9", "SN-CLI"});
  EXPECT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--add-handheld", "099", "8", "SN-CLI2"});
  EXPECT_EQ(code, 1) << "one number twice: " << output;

  std::tie(code, output) = Run({"--list-devices"});
  EXPECT_EQ(code, 0) << output;
  // The ids of the two new entries, from their lines "n<TAB>id<TAB>code<TAB>channel<TAB>...".
  auto id_of = [&](const std::string& tail) {
    size_t at = output.find(tail);
    if (at == std::string::npos) return std::string();
    size_t start = output.rfind('\n', at) + 1;
    size_t first_tab = output.find('\t', start);
    return output.substr(first_tab + 1, output.find('\t', first_tab + 1) - first_tab - 1);
  };
  const std::string station = id_of("\t9\t9\tCOM9\n");
  const std::string handheld = id_of("\t099\t9\tSN-CLI\n");
  ASSERT_FALSE(station.empty()) << output;
  ASSERT_FALSE(handheld.empty()) << output;

  std::tie(code, output) = Run({"--change-handheld", handheld, "98", "9", "SN-CLI"});
  EXPECT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--write-device-files"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("基站及手持机文件生成完毕"), std::string::npos);
  std::vector<std::string> stations = folder_.ReadUtf8Lines("TXT/基站.TXT");
  std::vector<std::string> handhelds = folder_.ReadUtf8Lines("TXT/点菜机.TXT");
  EXPECT_NE(std::find(stations.begin(), stations.end(), "9 COM9"), stations.end());
  EXPECT_NE(std::find(handhelds.begin(), handhelds.end(), "098 9"), handhelds.end());

  for (const std::string& id : {station, handheld}) {
    std::tie(code, output) = Run({"--delete-device", id});
    EXPECT_EQ(code, 0) << output;
  }
  std::tie(code, output) = Run({"--delete-device", station});
  EXPECT_EQ(code, 1) << "deleted twice: " << output;
}

TEST_F(OneShotTest, WriteFilesWritesTheDeviceAndDataFilesAndCountsTheirRecords) {
  // A new site as the defaults leave it: no base station, POS codes cut to their fields.
  auto [code, output] = Run({"--write-files"});
  EXPECT_EQ(code, 3) << output;
  EXPECT_EQ(output.rfind("基站及手持机文件生成完毕! \n", 0), 0u) << output;
  for (const char* content : {"菜品类别", "菜品", "菜品套餐", "菜品套餐内容", "客户要求",
                              "包房名称", "退菜理由", "赠菜理由"}) {
    SCOPED_TRACE(content);
    const std::string path = folder_.File(std::string("TXT/") + content + "表.TXT");
    size_t at = output.find(path + "\t");
    ASSERT_NE(at, std::string::npos) << output;
    // The printed count is the file's number of lines.
    size_t count = std::stoul(output.substr(at + path.size() + 1));
    EXPECT_EQ(count, folder_.ReadUtf8Lines(std::string("TXT/") + content + "表.TXT").size());
  }
  // The warnings follow the files, each with what to do.
  for (const char* warning :
       {"\nKelmarHand: 警告：基站文件中没有本站点(全部信道)的基站，通讯程序连不上任何手持机。"
        "请先登记基站(基站手持机设置，或 KelmarHand --add-station)，再生成设备文件。\n",
        "\nKelmarHand: 警告：菜品表.TXT：多个菜品共用手持机编码", "共用的编码：SKU10(66个)\n",
        "--generate-map-codes GD)", "\nKelmarHand: 警告：菜品类别表.TXT：", "共用的编码：01(7个)\n",
        "\nKelmarHand: 警告：菜品套餐表.TXT："})
    EXPECT_NE(output.find(warning), std::string::npos) << warning << "\n" << output;
  EXPECT_LT(output.find(folder_.File("TXT/赠菜理由表.TXT")), output.find("警告")) << output;
  std::tie(code, output) = Run({"--write-device-files"});
  EXPECT_EQ(code, 3) << output;
  EXPECT_NE(output.find("基站及手持机文件生成完毕! \nKelmarHand: 警告：基站文件中没有本站点"),
            std::string::npos)
      << output;

  // The way out the warnings name: a base station, the code switches and the codes.
  folder_.WriteConfig({"ServerIP=127.0.0.1", "HandSetDefCode=7", "IsUseGoodsCodeSet=1",
                       "IsUseTCCodeSet=1", "IsUseGoodsTypCodeSet=1"});
  std::tie(code, output) = Run({"--add-station", "7", "7", "COM1"});
  ASSERT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--generate-map-codes", "GT", "number", "0", "1"});
  ASSERT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--write-files"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.find("警告"), std::string::npos) << output;
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/基站.TXT"), std::vector<std::string>{"7 COM1"});
  std::tie(code, output) = Run({"--write-device-files"});
  EXPECT_EQ(code, 0) << output;

  std::tie(code, output) = Run({"--clear-map-codes", "GT", "all"});
  EXPECT_EQ(code, 0) << output;
  std::tie(code, output) = Run({"--list-devices"});
  const size_t line = output.find("\t7\t7\tCOM1\n");
  ASSERT_NE(line, std::string::npos) << output;
  const size_t start = output.rfind('\n', line) + 1;
  const size_t tab = output.find('\t', start);
  std::tie(code, output) =
      Run({"--delete-device", output.substr(tab + 1, output.find('\t', tab + 1) - tab - 1)});
  EXPECT_EQ(code, 0) << output;
}

}  // namespace
