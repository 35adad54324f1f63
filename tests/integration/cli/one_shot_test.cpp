// The gateway's one-shot actions on a temporary program folder, against the private
// database and the POS substitute on the gateway's fixed POS port.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

}  // namespace
