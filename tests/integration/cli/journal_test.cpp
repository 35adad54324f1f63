// The headless gateway under systemd: when standard output is the journal's stream (the
// JOURNAL_STREAM variable names its device and inode), each console line starts with its
// priority, "<3>" errors, "<4>" warnings, "<6>" the rest; elsewhere the lines are as they
// were. The journal's stream is played by a pipe whose device and inode the variable names.
// Also: the real gateway, as a service and as a one-shot command, prunes a year of logs and
// gzips the days before today at its start, before it fails to reach the database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/program_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramFolder;

enum class Stream { kThePipe, kAnother, kNone };

struct HeadlessRun {
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output, UTF-8
};

// Runs `KelmarHand --headless` (or another `action`) of `folder` with its standard output
// on a pipe.
HeadlessRun RunHeadless(ProgramFolder& folder, Stream stream, const char* action = "--headless") {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  struct stat info;
  ::fstat(ends[1], &info);
  std::vector<std::string> variables;
  for (char** at = environ; *at; ++at)
    if (std::string(*at).rfind("JOURNAL_STREAM=", 0) != 0) variables.push_back(*at);
  if (stream == Stream::kThePipe)
    variables.push_back("JOURNAL_STREAM=" + std::to_string(info.st_dev) + ":" +
                        std::to_string(info.st_ino));
  if (stream == Stream::kAnother)
    variables.push_back("JOURNAL_STREAM=" + std::to_string(info.st_dev) + ":" +
                        std::to_string(info.st_ino + 1));
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string program = folder.File("KelmarHand");
  const char* argv[] = {program.c_str(), action, nullptr};

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::execve(program.c_str(), const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(ends[0]);
  HeadlessRun run;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  std::istringstream text(output);
  for (std::string line; std::getline(text, line);) run.lines.push_back(line);
  return run;
}

// The line that contains `text`, or "".
std::string LineWith(const HeadlessRun& run, const std::string& text) {
  for (const auto& line : run.lines)
    if (line.find(text) != std::string::npos) return line;
  return "";
}

struct JournalCase {
  const char* name;
  Stream stream;
  const char* info;     // what the opening line starts with
  const char* warning;  // what the warning starts with
  const char* error;    // what the start-up failure starts with
};

void PrintTo(const JournalCase& c, std::ostream* os) {
  *os << c.name;
}

class JournalTest : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalTest, ConsoleLinesCarryTheirPriorityOnlyOnTheJournalStream) {
  const JournalCase& c = GetParam();
  ProgramFolder folder({"KelmarHand"});
  // A password readable by others (a warning), and a database user the server refuses.
  folder.WriteConfig(
      {"ServerIP=127.0.0.1", "ServerName=journal_test_nobody", "ServerPassword=wrong"});
  ::chmod(folder.File("KelmarHand.ini").c_str(), 0644);
  HeadlessRun run = RunHeadless(folder, c.stream);
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.front().rfind(std::string(c.info) + "20", 0), 0u) << run.lines.front();
  EXPECT_NE(run.lines.front().find("开始-------------------"), std::string::npos);
  const std::string warning = LineWith(run, "含数据库密码却可被其他用户读取");
  EXPECT_EQ(warning.rfind(std::string(c.warning) + "20", 0), 0u) << warning;
  const std::string error = LineWith(run, "本地数据库连接失败!");
  EXPECT_EQ(error.rfind(std::string(c.error) + "20", 0), 0u) << error;
}

TEST_P(JournalTest, AMissingSettingsFileIsAnError) {
  const JournalCase& c = GetParam();
  ProgramFolder folder({"KelmarHand"});
  HeadlessRun run = RunHeadless(folder, c.stream);
  EXPECT_EQ(run.exit_code, 1);
  const std::string error = LineWith(run, "未发现KelmarHand.ini配置文件!");
  EXPECT_EQ(error.rfind(std::string(c.error) + "20", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, JournalTest,
    ::testing::Values(JournalCase{"OnTheJournalStream", Stream::kThePipe, "<6>", "<4>", "<3>"},
                      JournalCase{"OnAnotherStream", Stream::kAnother, "", "", ""},
                      JournalCase{"WithoutTheVariable", Stream::kNone, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

std::string DateBefore(int days) {
  std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 24 * 3600;
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The service and a one-shot command alike. The one-shot waits for the compression; the
// service, ending on the refused database, may leave days raw (whole) for its next start.
class GatewayStartUp : public ::testing::TestWithParam<const char*> {};

TEST_P(GatewayStartUp, PrunesAYearOfLogsAndTestRecordsAndCompressesEarlierDays) {
  const bool one_shot = std::string(GetParam()) != "--headless";
  ProgramFolder folder({"KelmarHand"});
  folder.WriteConfig({"ServerIP=127.0.0.1", "ServerName=journal_test_nobody",
                      "ServerPassword=wrong", "LogKeepDays=30", "LogMaxMB=0"});
  fs::create_directories(folder.File("Log"));
  fs::create_directories(folder.File("测试数据"));
  for (int age = 0; age < 365; ++age)
    std::ofstream(folder.File("Log/ErrorLog" + DateBefore(age) + ".TXT")) << "x\r\n";
  for (int age : {1, 29, 30, 300})
    std::ofstream(folder.File("测试数据/测试记录" + DateBefore(age) + "第01.html")) << "x";
  std::ofstream(folder.File("Log/readme.txt")) << "x";

  HeadlessRun run = RunHeadless(folder, Stream::kNone, GetParam());
  EXPECT_EQ(run.exit_code, 1);  // the database refuses; the logs were kept before
  std::vector<std::string> logs;
  for (const auto& entry : fs::directory_iterator(folder.File("Log")))
    logs.push_back(entry.path().filename().string());
  EXPECT_EQ(logs.size(), 31u) << ::testing::PrintToString(logs);  // 30 days and readme.txt
  EXPECT_TRUE(fs::exists(folder.File("Log/ErrorLog" + DateBefore(0) + ".TXT")));
  for (int age = 1; age < 30; ++age) {
    const std::string day = folder.File("Log/ErrorLog" + DateBefore(age) + ".TXT");
    EXPECT_NE(fs::exists(day), fs::exists(day + ".gz")) << age;
    if (one_shot) {
      EXPECT_TRUE(fs::exists(day + ".gz")) << age;
    }
  }
  EXPECT_FALSE(fs::exists(folder.File("Log/ErrorLog" + DateBefore(30) + ".TXT")));
  EXPECT_FALSE(fs::exists(folder.File("Log/ErrorLog" + DateBefore(30) + ".TXT.gz")));
  EXPECT_TRUE(fs::exists(folder.File("测试数据/测试记录" + DateBefore(29) + "第01.html")));
  EXPECT_FALSE(fs::exists(folder.File("测试数据/测试记录" + DateBefore(30) + "第01.html")));
  EXPECT_FALSE(fs::exists(folder.File("测试数据/测试记录" + DateBefore(300) + "第01.html")));
}

INSTANTIATE_TEST_SUITE_P(ServiceAndOneShot, GatewayStartUp,
                         ::testing::Values("--headless", "--list-devices"), [](const auto& info) {
                           return std::string(info.index == 0 ? "Service" : "OneShotCommand");
                         });

}  // namespace
