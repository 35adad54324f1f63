// What a person at a terminal sees from both programs: --help, --version, a wrong command
// line, and the gateway's start-up failures that must say what failed and why.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "exchange/text_lines.h"
#include "exchange/version.h"
#include "support/program_folder.h"

namespace {

using testing_support::ProgramFolder;

struct Outcome {
  int exit_code = -1;
  std::string output;  // standard output and standard error together, UTF-8
};

Outcome RunToEnd(ProgramFolder& folder, const std::string& program,
                 const std::vector<std::string>& arguments) {
  Outcome run;
  int status = folder.WaitExit(folder.Start(program, arguments), 15000);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  exchange::ReadFile(folder.File(program + ".out"), run.output);
  return run;
}

struct CommandLineCase {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  int exit_code;
  std::vector<std::string> shown;  // texts the output must contain
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersAndEnds) {
  const CommandLineCase& c = GetParam();
  ProgramFolder folder({c.program});
  Outcome run = RunToEnd(folder, c.program, c.arguments);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  for (const auto& text : c.shown)
    EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
}

const std::string kVersionText = exchange::kVersion;

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, CommandLineTest,
    ::testing::Values(
        CommandLineCase{
            "GatewayHelp",
            "KelmarHand",
            {"--help"},
            0,
            {"Usage: KelmarHand", "KelmarHand.ini", "Log/ErrorLog", "TXT/", "--headless"}},
        CommandLineCase{
            "GatewayVersion", "KelmarHand", {"--version"}, 0, {"KelmarHand " + kVersionText}},
        CommandLineCase{"GatewayUnknownOption",
                        "KelmarHand",
                        {"--headles"},
                        2,
                        {"Unknown option 'headles'", "KelmarHand --help"}},
        CommandLineCase{"GatewayStrayArgument",
                        "KelmarHand",
                        {"--headless", "now"},
                        2,
                        {"unexpected argument 'now'"}},
        CommandLineCase{"DriverHelp",
                        "Orvex",
                        {"--help"},
                        0,
                        {"Usage: Orvex", "Orvex.dat", "Orvex.txt", "基站.TXT"}},
        CommandLineCase{"DriverVersion", "Orvex", {"--version"}, 0, {"Orvex " + kVersionText}},
        CommandLineCase{"DriverUnknownOption",
                        "Orvex",
                        {"--download-all"},
                        2,
                        {"Unknown option 'download-all'", "Orvex --help"}},
        CommandLineCase{"DriverBogusEndpoint",
                        "Orvex",
                        {"gateway"},
                        2,
                        {"'gateway' is not a gateway endpoint number"}},
        CommandLineCase{
            "DriverTwoEndpoints", "Orvex", {"12", "13"}, 2, {"unexpected argument '13'"}}),
    [](const auto& info) { return info.param.name; });

TEST(GatewayStartFailure, AMissingSettingsFileNamesThePathLookedAt) {
  ProgramFolder folder({"KelmarHand"});
  Outcome run = RunToEnd(folder, "KelmarHand", {"--headless"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("未发现KelmarHand.ini配置文件! " + folder.File("KelmarHand.ini")),
            std::string::npos)
      << run.output;
}

TEST(GatewayStartFailure, ADatabaseThatCannotBeReachedIsNamedWithTheServersError) {
  ProgramFolder folder({"KelmarHand"});
  // Nothing listens on 127.0.0.2: the connection is refused at once.
  folder.WriteConfig({"ServerIP=127.0.0.2", "ServerPassword=Secret-Pw-77"});
  Outcome run = RunToEnd(folder, "KelmarHand", {"--headless"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("本地数据库连接失败! 127.0.0.2:3308 用户 root，原因："),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("127.0.0.2", run.output.find("原因：")), std::string::npos)
      << "the server's own error names the host: " << run.output;
  EXPECT_EQ(run.output.find("Secret-Pw-77"), std::string::npos);
  EXPECT_EQ(folder.GatewayLogUtf8().find("Secret-Pw-77"), std::string::npos);
}

TEST(GatewayStartFailure, AWrongDatabasePasswordIsTheServersRefusal) {
  ProgramFolder folder({"KelmarHand"});
  folder.WriteConfig({"ServerPassword=Secret-Pw-77"});
  Outcome run = RunToEnd(folder, "KelmarHand", {"--headless"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("本地数据库连接失败! 127.0.0.1:3308 用户 root，原因：Access denied"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Secret-Pw-77"), std::string::npos);
}

}  // namespace
