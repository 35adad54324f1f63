// The real driver's start-up and the real gateway's control of it: handshake, the single
// instance with its hand-over, the watchdog and the stop sequence.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using testing_support::ProgramFolder;
using testing_support::WaitUntil;
using namespace std::chrono_literals;

// Process ids running `executable` (a path in a program folder).
std::vector<pid_t> ProcessesOf(const std::string& executable) {
  std::vector<pid_t> found;
  auto wanted = std::filesystem::canonical(executable);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == wanted) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

// The command line of a process, arguments joined by spaces.
std::string CommandLine(pid_t pid) {
  std::string raw;
  exchange::ReadFile("/proc/" + std::to_string(pid) + "/cmdline", raw);
  for (char& c : raw)
    if (c == '\0') c = ' ';
  return raw;
}

void Kill(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
}

// Processes still running the file that was at `executable` before another was installed
// in its place.
std::vector<pid_t> ProcessesOfReplaced(const std::string& executable) {
  std::vector<pid_t> found;
  const std::string wanted = std::filesystem::canonical(executable).string() + " (deleted)";
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == wanted) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

// Puts a copy of `source` at `target` as an installer does: `install` writes a new file,
// and a program running from the old one runs on from the old, now nameless file.
void Install(const std::string& source, const std::string& target) {
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/usr/bin/install", "install", "-m", "0755", source.c_str(), target.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "install " << target;
}

// The drivers running `driver_file`, and whether the first of them has bound the gateway.
bool DriverBound(ProgramFolder& folder, const std::string& driver_file,
                 std::vector<pid_t>& drivers) {
  drivers = ProcessesOf(driver_file);
  return !drivers.empty() &&
         folder.GatewayLogUtf8().find("端点:" + std::to_string(drivers[0])) != std::string::npos;
}

// True once process `pid` catches SIGTERM: its stop sequence is in place (a signal before
// that ends it at once, as any program).
bool CatchesStopSignal(pid_t pid) {
  exchange::Lines status;
  exchange::ReadLines("/proc/" + std::to_string(pid) + "/status", status);
  for (const auto& line : status)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
  return false;
}

// Ends every driver of the folder the test leaves behind, current or replaced.
struct DriverSweeper {
  std::string executable;
  ~DriverSweeper() {
    Kill(ProcessesOf(executable));
    Kill(ProcessesOfReplaced(executable));
  }
};

TEST(DriverStart, WithoutArgumentEndsAtOnce) {
  ProgramFolder folder({"Orvex"});
  pid_t driver = folder.Start("Orvex", {});
  int status = folder.WaitExit(driver, 5000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(exchange::IsEndpointAlive(folder.path(), exchange::kDriverInstanceName));
}

TEST(DriverStart, AnnouncesItselfAndASecondCopyHandsOver) {
  ProgramFolder folder({"Orvex"});
  std::string error;
  // The second gateway is this test process: the driver takes WM_CLOSE only from the
  // process of its gateway.
  const std::string second_number = std::to_string(::getpid());
  auto first_gateway = exchange::LinkEndpoint::Bind(folder.path(), "920001", &error);
  auto second_gateway = exchange::LinkEndpoint::Bind(folder.path(), second_number, &error);
  ASSERT_TRUE(first_gateway && second_gateway) << error;

  pid_t driver = folder.Start("Orvex", {"920001"});
  auto handshake = first_gateway->Wait(10000);
  ASSERT_TRUE(handshake);
  EXPECT_EQ(*handshake, (exchange::LinkMessage{exchange::kWmLink, driver, driver}));

  pid_t second = folder.Start("Orvex", {second_number});
  int status = folder.WaitExit(second, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto handover = second_gateway->Wait(10000);
  ASSERT_TRUE(handover);
  EXPECT_EQ(*handover, (exchange::LinkMessage{exchange::kWmLink, driver, driver}));
  EXPECT_TRUE(folder.IsRunning(driver));

  // A hand-over posted by a program that is not a copy of the driver is ignored: the driver
  // stays bound to this test and does not greet the number it names.
  exchange::PostLinkMessage(folder.path(), exchange::kDriverInstanceName,
                            {exchange::kWmHandover, 920001, 0});
  EXPECT_FALSE(first_gateway->Wait(300));
  // The driver's error log names the sender. (An entry's key is the second it was written
  // in, so a later entry of the same second replaces it: each is looked for in turn.)
  auto logged = [&](const std::string& text) {
    return WaitUntil([&] {
      std::string log;
      exchange::ReadFile(folder.File("Orvex.txt"), log);
      return exchange::ToUtf8(log).find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(logged("忽略非网关的消息,发送进程:" + second_number + " 消息:1924/0"));
  // Nor does WM_CLOSE from a process that is not its gateway end it.
  pid_t stranger = ::fork();
  if (stranger == 0) {
    exchange::PostLinkMessage(folder.path(), driver, {exchange::kWmClose, 0, 0});
    ::_exit(0);
  }
  ::waitpid(stranger, nullptr, 0);
  EXPECT_EQ(folder.WaitExit(driver, 300), -1);
  ASSERT_TRUE(folder.IsRunning(driver));
  EXPECT_TRUE(logged("忽略非网关的消息,发送进程:" + std::to_string(stranger) + " 消息:16/0"));

  // WM_CLOSE ends the driver, which asks its gateway to close in turn.
  exchange::PostLinkMessage(folder.path(), driver, {exchange::kWmClose, 0, 0});
  status = folder.WaitExit(driver, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  auto close = second_gateway->Wait(5000);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->msg, exchange::kWmClose);
}

TEST(GatewayControl, LaunchesTheDriverWhichBindsTheGateway) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> drivers;
  ASSERT_TRUE(WaitUntil([&] { return !(drivers = ProcessesOf(folder.File("Orvex"))).empty(); }));
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(CommandLine(drivers[0]), folder.File("Orvex") + " " + std::to_string(gateway) + " ");
  EXPECT_TRUE(WaitUntil([&] {
    return folder.GatewayLogUtf8().find("端点:" + std::to_string(drivers[0])) != std::string::npos;
  }));
  Kill(ProcessesOf(folder.File("Orvex")));
}

TEST(GatewayControl, StopEndsOnlyThisFoldersDriver) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  folder.WriteConfig({"AutoOpenOrvex=1"});
  // A second system in another folder, whose driver must survive.
  ProgramFolder other({"Orvex"});
  std::string error;
  auto other_gateway = exchange::LinkEndpoint::Bind(other.path(), "930001", &error);
  ASSERT_TRUE(other_gateway) << error;
  pid_t other_driver = other.Start("Orvex", {"930001"});
  ASSERT_TRUE(other_gateway->Wait(10000));

  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  ASSERT_TRUE(
      WaitUntil([&] { return folder.GatewayLogUtf8().find("端点:") != std::string::npos; }));
  int status = folder.Stop(gateway, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(folder.File("Orvex")).empty(); }));
  EXPECT_TRUE(other.IsRunning(other_driver));

  std::string log = folder.GatewayLogUtf8();
  size_t quit = log.find("    程序退出\r\n");
  size_t end = log.find("    结束-------------------\r\n");
  size_t close = log.find("    ===CLOSE===\r\n");
  size_t gone = log.find("    ===程序退出===\r\n");
  ASSERT_NE(quit, std::string::npos) << log;
  EXPECT_LT(quit, end);
  EXPECT_LT(end, close);
  EXPECT_LT(close, gone);
  EXPECT_NE(gone, std::string::npos);
}

TEST(GatewayControl, WatchdogRelaunchesAKilledDriver) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  folder.WriteConfig({"AutoOpenOrvex=1"});
  folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> first;
  ASSERT_TRUE(WaitUntil([&] {
    first = ProcessesOf(folder.File("Orvex"));
    return !first.empty() &&
           folder.GatewayLogUtf8().find("端点:" + std::to_string(first[0])) != std::string::npos;
  }));
  Kill(first);
  std::vector<pid_t> relaunched;
  ASSERT_TRUE(WaitUntil(
      [&] {
        relaunched = ProcessesOf(folder.File("Orvex"));
        return !relaunched.empty() && relaunched[0] != first[0];
      },
      25s));
  // The gateway is bound to the new driver, so its handhelds get their replies again.
  EXPECT_TRUE(WaitUntil([&] {
    return folder.GatewayLogUtf8().find("通讯程序已重新连接，端点:" +
                                        std::to_string(relaunched[0])) != std::string::npos;
  }));
  Kill(relaunched);
}

TEST(GatewayControl, ASecondGatewayOnTheFolderRefusesToStartAndLeavesTheDriverAlone) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t first = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> drivers;
  ASSERT_TRUE(WaitUntil([&] {
    drivers = ProcessesOf(folder.File("Orvex"));
    return !drivers.empty() &&
           folder.GatewayLogUtf8().find("端点:" + std::to_string(drivers[0])) != std::string::npos;
  }));

  pid_t second = folder.Start("KelmarHand", {"--headless"});
  int status = folder.WaitExit(second, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(folder.GatewayLogUtf8().find("本文件夹已有KelmarHand在运行（进程号 " +
                                         std::to_string(first) + "）"),
            std::string::npos);
  EXPECT_EQ(ProcessesOf(folder.File("Orvex")), drivers);
  EXPECT_TRUE(folder.IsRunning(first));

  // The first gateway still owns its driver: stopping it ends that driver, and a gateway
  // started afterwards takes the folder.
  ASSERT_TRUE(WIFEXITED(folder.Stop(first, 10000)));
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(folder.File("Orvex")).empty(); }));
  pid_t third = folder.Start("KelmarHand", {"--headless"});
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(folder.File("Orvex")).size() == 1; }));
  EXPECT_TRUE(folder.IsRunning(third));
  folder.Stop(third, 10000);
}

// Whether systemd starts a service again after its main process exited with `exit_code`,
// under the unit's Restart= setting (systemd.service(5)).
bool SystemdRestarts(const std::string& policy, int exit_code) {
  if (policy == "always") return true;
  if (policy == "on-success") return exit_code == 0;
  if (policy == "on-failure") return exit_code != 0;
  return false;  // no, on-abnormal, on-watchdog, on-abort: not for an exit
}

// The Restart= value of the shipped service unit.
std::string ShippedRestartPolicy() {
  exchange::Lines lines;
  exchange::ReadLines(testing_support::SourceDir() + "/packaging/systemd/kelmar-gateway.service",
                      lines);
  std::string policy;
  for (const auto& line : lines)
    if (line.rfind("Restart=", 0) == 0) policy = line.substr(8);
  return policy;
}

// A driver stopped from outside asks its gateway to close on the way out, and the gateway
// ends cleanly, saying why. The shipped service unit starts it again, and with it the
// driver.
TEST(GatewayControl, ADriverStoppedFromOutsideEndsTheGatewayAndTheServiceComesBack) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  DriverSweeper sweeper{folder.File("Orvex")};
  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> drivers;
  ASSERT_TRUE(WaitUntil([&] {
    drivers = ProcessesOf(folder.File("Orvex"));
    return !drivers.empty() &&
           folder.GatewayLogUtf8().find("端点:" + std::to_string(drivers[0])) != std::string::npos;
  }));
  ASSERT_TRUE(WaitUntil([&] { return CatchesStopSignal(drivers[0]); }));
  ::kill(drivers[0], SIGTERM);
  int status = folder.WaitExit(gateway, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(folder.GatewayLogUtf8().find("通讯程序已退出（端点" + std::to_string(drivers[0]) +
                                         "），网关随之关闭"),
            std::string::npos)
      << folder.GatewayLogUtf8();
  const std::string policy = ShippedRestartPolicy();
  EXPECT_TRUE(SystemdRestarts(policy, WEXITSTATUS(status)))
      << "Restart=" << policy << " leaves the service down after exit " << WEXITSTATUS(status);
}

// OrvexFileName names the file the gateway launches, looks for and stops: anything but a
// plain file name of the folder refuses the start, saying which key and value.
TEST(GatewayControl, ADriverFileNameThatIsNoFileOfTheFolderRefusesTheStart) {
  ProgramFolder folder({"KelmarHand"});
  ProgramFolder other;
  for (const std::string& name :
       {std::string(), std::string("/bin/sleep"),
        "../" + std::filesystem::path(other.path()).filename().string() + "/sleep",
        std::string(".."), std::string("TXT/Orvex")}) {
    folder.WriteConfig({"OrvexFileName=" + name, "AutoOpenOrvex=1"});
    pid_t gateway = folder.Start("KelmarHand", {"--headless"});
    int status = folder.WaitExit(gateway, 10000);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << name;
    const std::string message =
        "中OrvexFileName=\"" + name +
        "\"不能使用：通讯程序只能是程序文件夹中的文件名，不能为空，不能含路径";
    EXPECT_NE(folder.GatewayLogUtf8().find(message), std::string::npos) << name;
    std::string out;
    exchange::ReadFile(folder.File("KelmarHand.out"), out);
    EXPECT_NE(out.find(message), std::string::npos) << name << ": not on standard output";
  }
}

// A driver file that is a link to a program elsewhere is not launched, and the stop
// signals no process of that program.
TEST(GatewayControl, ADriverFileThatIsALinkIsNeitherLaunchedNorStopped) {
  ProgramFolder other;
  Install("/bin/sleep", other.File("sleepy"));
  pid_t unrelated = other.Start("sleepy", {"600"});
  ProgramFolder folder({"KelmarHand"});
  std::filesystem::create_symlink(other.File("sleepy"), folder.File("Orvex"));
  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  EXPECT_TRUE(WaitUntil([&] {
    return folder.GatewayLogUtf8().find("通讯程序文件是符号链接，不予启动：" +
                                        folder.File("Orvex")) != std::string::npos;
  })) << folder.GatewayLogUtf8();
  EXPECT_EQ(ProcessesOf(other.File("sleepy")), std::vector<pid_t>{unrelated});
  int status = folder.Stop(gateway, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(other.IsRunning(unrelated))
      << "the gateway's stop ended a program outside its folder";
}

// An upgrade while both programs run, then a crash of the gateway: the driver runs on from
// the replaced file. The new gateway's watchdog ends it and starts the installed file,
// which binds, within one watchdog tick.
TEST(GatewayControl, AfterAnUpgradeTheWatchdogReplacesTheDriverOfTheOldFile) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  const std::string driver_file = folder.File("Orvex");
  DriverSweeper sweeper{driver_file};
  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t first = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> old_driver;
  ASSERT_TRUE(WaitUntil([&] { return DriverBound(folder, driver_file, old_driver); }));
  Install(testing_support::BuiltProgramDir() + "/Orvex", driver_file);
  ASSERT_EQ(ProcessesOfReplaced(driver_file), old_driver);
  ::kill(first, SIGKILL);
  folder.WaitExit(first, 5000);

  folder.WriteConfig({"AutoOpenOrvex=0"});  // the watchdog does it
  const auto started = std::chrono::steady_clock::now();
  pid_t second = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> new_driver;
  ASSERT_TRUE(WaitUntil([&] { return DriverBound(folder, driver_file, new_driver); }, 30s))
      << folder.GatewayLogUtf8();
  EXPECT_LE(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(new_driver.size(), 1u);
  EXPECT_TRUE(ProcessesOfReplaced(driver_file).empty());
  std::string log = folder.GatewayLogUtf8();
  EXPECT_NE(log.find("关闭运行旧文件的通讯程序（进程号 " + std::to_string(old_driver[0]) + "）"),
            std::string::npos)
      << log;
  // The old driver's close request on its way out did not close the new gateway.
  EXPECT_TRUE(folder.IsRunning(second));
  EXPECT_EQ(log.find("忽略非通讯程序的消息"), std::string::npos) << log;

  ASSERT_TRUE(WIFEXITED(folder.Stop(second, 10000)));
  EXPECT_TRUE(ProcessesOf(driver_file).empty());
}

// A new driver file installed under a running gateway and its driver: the watchdog ends
// the bound driver of the old file and starts the new one, and the close request the old
// driver sends its gateway on the way out does not close the gateway.
TEST(GatewayControl, AnUpgradeUnderARunningGatewayIsTakenUpByItsWatchdog) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  const std::string driver_file = folder.File("Orvex");
  DriverSweeper sweeper{driver_file};
  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> old_driver;
  ASSERT_TRUE(WaitUntil([&] { return DriverBound(folder, driver_file, old_driver); }));
  Install(testing_support::BuiltProgramDir() + "/Orvex", driver_file);
  std::vector<pid_t> new_driver;
  ASSERT_TRUE(WaitUntil([&] { return DriverBound(folder, driver_file, new_driver); }, 30s))
      << folder.GatewayLogUtf8();
  EXPECT_TRUE(ProcessesOfReplaced(driver_file).empty());
  // The old driver's close request has arrived by the time the new one bound.
  EXPECT_TRUE(folder.IsRunning(gateway)) << folder.GatewayLogUtf8();
  EXPECT_EQ(folder.GatewayLogUtf8().find("网关随之关闭"), std::string::npos);
  ASSERT_TRUE(WIFEXITED(folder.Stop(gateway, 10000)));
  EXPECT_TRUE(ProcessesOf(driver_file).empty());
}

// The stop of a gateway that has not replaced the old driver yet ends it too. A program
// that once ran from the driver file's path but holds no driver instance is not the
// folder's driver, and is left alone.
TEST(GatewayControl, AStopEndsTheDriverOfAReplacedFileAndNothingElse) {
  ProgramFolder folder({"KelmarHand"});
  const std::string driver_file = folder.File("Orvex");
  DriverSweeper sweeper{driver_file};
  Install("/bin/sleep", driver_file);
  pid_t stranger = folder.Start("Orvex", {"600"});
  ASSERT_TRUE(WaitUntil([&] { return ProcessesOf(driver_file).size() == 1; }));
  Install(testing_support::BuiltProgramDir() + "/Orvex", driver_file);

  folder.WriteConfig({"AutoOpenOrvex=1"});
  pid_t first = folder.Start("KelmarHand", {"--headless"});
  std::vector<pid_t> old_driver;
  ASSERT_TRUE(WaitUntil([&] { return DriverBound(folder, driver_file, old_driver); }));
  EXPECT_TRUE(folder.IsRunning(stranger)) << "the launch ended a program that is no driver";
  Install(testing_support::BuiltProgramDir() + "/Orvex", driver_file);
  ::kill(first, SIGKILL);
  folder.WaitExit(first, 5000);

  folder.WriteConfig({"AutoOpenOrvex=0"});
  pid_t second = folder.Start("KelmarHand", {"--headless"});
  ASSERT_TRUE(WaitUntil([&] { return CatchesStopSignal(second); }));
  int status = folder.Stop(second, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitUntil([&] { return !folder.IsRunning(old_driver[0]); }))
      << "the stop left the driver of the replaced file running";
  EXPECT_TRUE(folder.IsRunning(stranger));
}

}  // namespace
