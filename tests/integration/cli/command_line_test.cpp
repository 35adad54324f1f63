// What a person at a terminal sees from both programs: --help, --version and a wrong
// command line. (The start-up failures are tested with the steps that fail.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "exchange/text_lines.h"
#include "exchange/version.h"
#include "support/program_folder.h"

namespace {

using testing_support::ProgramFolder;

// The result of one finished run. exit_code stays -1 when the program did not end through exit,
// for example when a signal ended it, so it matches no expected code in the table.
struct Outcome {
  int exit_code = -1;
  std::string output;  // standard output and standard error together, UTF-8
};

// Starts the program in the folder and waits for it through WaitExit. Only then does it read the
// text from the folder's file named after the program with ".out" added.
Outcome RunToEnd(ProgramFolder& folder, const std::string& program,
                 const std::vector<std::string>& arguments) {
  Outcome run;
  int status = folder.WaitExit(folder.Start(program, arguments), 15000);
  // WEXITSTATUS is meaningful only after a normal exit, so it is read just in that case.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  exchange::ReadFile(folder.File(program + ".out"), run.output);
  return run;
}

// One row of the table: the program, its arguments, the exit code it must give, and texts that
// must each appear somewhere in its output, in any order.
struct CommandLineCase {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  int exit_code;
  std::vector<std::string> shown;  // texts the output must contain
};

// Lets googletest show a failing parameter by its name instead of printing the struct's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// Each case builds its own ProgramFolder holding only the program it runs.
TEST_P(CommandLineTest, AnswersAndEnds) {
  const CommandLineCase& c = GetParam();
  ProgramFolder folder({c.program});
  Outcome run = RunToEnd(folder, c.program, c.arguments);
  // The whole output is attached to every failed check, so a failure shows what the program
  // actually printed.
  EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  for (const auto& text : c.shown)
    EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
}

// The version cases expect the program name, a space, then exchange::kVersion, for example "Orvex
// " followed by that text.
const std::string kVersionText = exchange::kVersion;

// Help and version must exit with 0, and every wrong command line with 2. The lambda names each
// test after its case, such as BothPrograms/CommandLineTest.AnswersAndEnds/GatewayHelp.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"GatewayHelp",
                        "KelmarHand",
                        {"--help"},
                        0,
                        {"Usage: KelmarHand", "KelmarHand.ini", "Log/ErrorLog", "TXT/",
                         "--headless", "--register", "--simulate N FILE", "--check"}},
        CommandLineCase{
            "GatewayVersion", "KelmarHand", {"--version"}, 0, {"KelmarHand " + kVersionText}},
        CommandLineCase{"GatewayUnknownOption",
                        "KelmarHand",
                        {"--headles"},
                        2,
                        {"Unknown option 'headles'", "KelmarHand --help"}},
        CommandLineCase{"GatewayCheckWithAnArgument",
                        "KelmarHand",
                        {"--check", "all"},
                        2,
                        {"--check takes no argument", "KelmarHand --help"}},
        CommandLineCase{"GatewayStrayArgument",
                        "KelmarHand",
                        {"--headless", "now"},
                        2,
                        {"unexpected argument 'now'"}},
        CommandLineCase{"GatewayTwoActions",
                        "KelmarHand",
                        {"--register", "--headless"},
                        2,
                        {"give one action at a time"}},
        CommandLineCase{"GatewaySimulateWithoutFile",
                        "KelmarHand",
                        {"--simulate", "2"},
                        2,
                        {"--simulate takes 2 argument(s), not 1"}},
        CommandLineCase{"DriverHelp",
                        "Orvex",
                        {"--help"},
                        0,
                        {"Usage: Orvex", "Orvex.dat", "Orvex.txt", "基站.TXT", "Orvex --list-ports",
                         "Orvex --set-port COMn DEVICE [--folder DIR]", "Orvex --unset-port COMn"}},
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

// A KelmarHand.ini in UTF-16 (or binary) would give every key its default: the service,
// the console and every action refuse to start and say why, before they touch anything.
TEST(GatewaySettingsFileTest, ASettingsFileThatIsNoTextRefusesTheStartAndEveryAction) {
  ProgramFolder folder({"KelmarHand"});
  // The UTF-16LE byte order mark, followed by each ASCII character widened to two bytes with a
  // zero second byte, gives a well-formed UTF-16LE settings file.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[Configs]\r\nServerIP=10.9.9.9\r\n")) utf16 += {c, '\0'};
  {
    // Binary mode keeps the zero bytes and CR LF pairs exactly as built.
    std::ofstream out(folder.File("KelmarHand.ini"), std::ios::binary);
    out << utf16;
  }
  const std::string reason = "配置文件" + folder.File("KelmarHand.ini") + "是UTF-16编码，不能读取";
  // Three start paths each must end with exit code 1 and print the same reason naming the file:
  // the service, a listing and a file-writing action.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--headless"}, {"--list-devices"}, {"--write-files"}}) {
    // Removed before each run, so the text read afterwards cannot come from an earlier run.
    std::filesystem::remove(folder.File("KelmarHand.out"));
    Outcome run = RunToEnd(folder, "KelmarHand", arguments);
    EXPECT_EQ(run.exit_code, 1) << arguments[0] << run.output;
    EXPECT_NE(run.output.find(reason), std::string::npos) << arguments[0] << run.output;
  }
  std::string after;
  exchange::ReadFile(folder.File("KelmarHand.ini"), after);
  // A byte-for-byte match shows that none of the three runs rewrote or converted the settings
  // file.
  EXPECT_EQ(after, utf16);  // left as it was
}

}  // namespace
