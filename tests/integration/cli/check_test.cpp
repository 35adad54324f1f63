// KelmarHand --check on a temporary program folder, against the private database, the POS
// substitute on the gateway's POS port and a base station simulated on a pseudo-terminal:
// a site that is right passes and is left as it was; each broken part gives its line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "exchange/text_lines.h"
#include "integration/database/test_database.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;

// Gives `folder` and everything below it to `uid` (root: 0).
void GiveTo(const std::string& folder, uid_t uid) {
  ASSERT_EQ(::lchown(folder.c_str(), uid, uid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

// Runs `program` of `folder` as the user nobody (65534) through setpriv: its exit code and
// its output.
std::pair<int, std::string> RunAsNobody(const std::string& folder, const std::string& program,
                                        const std::string& arguments) {
  const std::string command =
      "cd / && /usr/bin/setpriv --reuid=65534 --regid=65534 "
      "--clear-groups '" +
      folder + "/" + program + "' " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Every file below the folder with its size and modification time, without the outputs
// of the processes the test started.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) continue;
    struct stat info {};
    ::lstat(name.c_str(), &info);
    files[name] = std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
                  std::to_string(info.st_mtim.tv_nsec) + "/" + std::to_string(info.st_mode);
  }
  return files;
}

class CheckTest : public ::testing::Test {
 protected:
  CheckTest() : folder_({"KelmarHand", "Orvex", "possim", "handheldsim"}) {}

  // The site: the mapping synchronised (the service does it at start-up), a base station on channel
  // 8 (the site's only channel, so other tests' stations do not count), its port on a
  // pseudo-terminal, the files written.
  void SetUp() override {
    StartPossim();
    WriteSettings(true);
    auto [code, output] = Run({"--sync-maps"});
    ASSERT_EQ(code, 0) << output;
    // The categories' codes of the demo, cut to the handhelds' two places, are all "00".
    std::tie(code, output) = Run({"--generate-map-codes", "GT", "number", "0", "1"});
    ASSERT_EQ(code, 0) << output;
    std::tie(code, output) = Run({"--add-station", "8", "8", "COM1"});
    ASSERT_EQ(code, 0) << output;
    std::tie(code, output) = Run({"--add-handheld", "238", "8", "SNCHECK238"});
    ASSERT_EQ(code, 0) << output;
    station_ = folder_.Start("handheldsim",
                             {"--station", "COM1:1", "--folder", folder_.path(), "--keep-running"});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder_.File("Orvex.dat")); }));
    ASSERT_TRUE(WaitUntil([&] { return !Device().empty(); }));
    std::tie(code, output) = Run({"--write-files"});
    ASSERT_EQ(code, 0) << output;
  }

  void TearDown() override {
    folder_.Stop(station_);
    folder_.Stop(possim_);
    // The registry is shared with the other tests: the station goes again.
    StartPossim();
    Run({"--clear-map-codes", "GT", "all"});
    Delete("\t8\t8\tCOM1\n");
    Delete("\t238\t8\tSNCHECK238\n");
    folder_.Stop(possim_);
  }

  // Deletes the device whose line of --list-devices ends in `line` (its id is the second
  // column).
  void Delete(const std::string& line) {
    const std::string output = Run({"--list-devices"}).second;
    const size_t at = output.find(line);
    if (at == std::string::npos) return;
    const size_t start = output.rfind('\n', at) + 1;
    const size_t tab = output.find('\t', start);
    Run({"--delete-device", output.substr(tab + 1, output.find('\t', tab + 1) - tab - 1)});
  }

  void StartPossim() {
    ::unlink(folder_.File("possim.out").c_str());
    possim_ = folder_.Start("possim", {"--port", "8091"});
    ASSERT_TRUE(WaitUntil([&] { return !folder_.ReadUtf8Lines("possim.out").empty(); }))
        << "possim did not start";
  }

  void WriteSettings(bool own_codes, const std::string& server = "127.0.0.1") {
    const std::string codes = own_codes ? "1" : "0";
    folder_.WriteConfig({"ServerIP=" + server, "HandSetDefCode=8", "IsUseGoodsCodeSet=" + codes,
                         "IsUseTCCodeSet=" + codes, "IsUseGoodsTypCodeSet=" + codes});
    ::chmod(folder_.File("KelmarHand.ini").c_str(), 0600);
  }

  // The station's pseudo-terminal, as handheldsim prints it ("COM1 /dev/pts/N").
  std::string Device() {
    for (const std::string& line : folder_.ReadUtf8Lines("handheldsim.out"))
      if (line.rfind("COM1 /dev/", 0) == 0) return line.substr(5);
    return {};
  }

  std::pair<int, std::string> Run(const std::vector<std::string>& arguments) {
    ::unlink(folder_.File("KelmarHand.out").c_str());
    int status = folder_.WaitExit(folder_.Start("KelmarHand", arguments), 30000);
    std::string output;
    exchange::ReadFile(folder_.File("KelmarHand.out"), output);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  ProgramFolder folder_;
  pid_t possim_ = -1;
  pid_t station_ = -1;
};

TEST_F(CheckTest, ARightSitePassesEveryLineAndIsLeftAsItWas) {
  const auto before = Snapshot(folder_.path());
  auto [code, output] = Run({"--check"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.find("错误："), std::string::npos) << output;
  for (const std::string& line :
       {"正常：站点目录" + folder_.path(), std::string("正常：配置文件KelmarHand.ini：0600"),
        std::string("正常：数据库127.0.0.1:3308 db_localserver：已连接，POS数据表齐全\n"),
        std::string("正常：网关数据表：4张齐全\n"),
        std::string("正常：POS服务器http://127.0.0.1:8091/vantry/：营业日期 "),
        "正常：驱动程序" + folder_.File("Orvex") + "：可执行\n",
        "正常：基站8(COM1，信道8)：设备" + Device() + "可读写，没有其他程序占用\n",
        std::string("菜品表.TXT "), std::string("正常：手持机编码："),
        std::string("检查完毕：错误 0 项，警告 0 项\n")})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  // No log, no exchange file, no socket: nothing was written.
  EXPECT_EQ(Snapshot(folder_.path()), before);
}

TEST_F(CheckTest, ThePortOfTheRunningServiceIsItsOwnDriversAndRightWhileItServes) {
  folder_.WriteConfig({"ServerIP=127.0.0.1", "HandSetDefCode=8", "IsUseGoodsCodeSet=1",
                       "IsUseTCCodeSet=1", "IsUseGoodsTypCodeSet=1", "AutoOpenOrvex=1"});
  ::chmod(folder_.File("KelmarHand.ini").c_str(), 0600);
  const pid_t gateway = folder_.Start("KelmarHand", {"--headless"});
  const std::string line =
      "正常：基站8(COM1，信道8)：设备" + Device() + "可读写，本目录的驱动程序正在使用\n";
  std::pair<int, std::string> check;
  EXPECT_TRUE(WaitUntil(
      [&] {
        check = Run({"--check"});
        return check.second.find(line) != std::string::npos;
      },
      std::chrono::seconds(30)))
      << check.second;
  EXPECT_EQ(check.first, 0) << check.second;
  EXPECT_NE(check.second.find("正常：连接目录.link/：0700"), std::string::npos) << check.second;
  folder_.Stop(gateway, 10000);
}

TEST_F(CheckTest, EachBrokenPartGivesItsLineAndFailsTheCheck) {
  int held = -1;
  gateway::Database db;
  ASSERT_TRUE(db.Connect(testing_support::TestDbSettings()));
  struct Case {
    const char* name;
    std::function<void()> breaks;
    std::function<void()> mends;
    std::string line;  // what the check prints about it
    int code;
  };
  const std::string ini = folder_.File("KelmarHand.ini");
  const std::string dishes = folder_.File("TXT/菜品表.TXT");
  const std::string tables = folder_.File("TXT/包房名称表.TXT");
  std::string kept;
  bool owned = true;  // chown needs root: without it the case is passed over
  const Case cases[] = {
      {"database unreachable", [&] { WriteSettings(true, "127.0.0.2"); },
       [&] { WriteSettings(true); }, "错误：本地数据库连接失败! 127.0.0.2:3308 用户 root，原因：",
       1},
      {"POS server down", [&] { folder_.Stop(possim_); }, [&] { StartPossim(); },
       "错误：POS服务器http://127.0.0.1:8091/vantry/：获取营业日及班次失败：Failed to connect to "
       "127.0.0.1 port 8091",
       1},
      {"settings readable by others", [&] { ::chmod(ini.c_str(), 0644); },
       [&] { ::chmod(ini.c_str(), 0600); },
       "错误：" + ini + "其他用户可读写（0644），它含数据库密码；运行 chmod 600 " + ini + "\n", 1},
      {"a switch that is no switch",
       [&] {
         folder_.WriteConfig({"ServerIP=127.0.0.1", "HandSetDefCode=8", "IsUseGoodsCodeSet=1",
                              "IsUseTCCodeSet=1", "IsUseGoodsTypCodeSet=1", "AutoOpenOrvex=yes"});
       },
       [&] { WriteSettings(true); }, "错误：设置AutoOpenOrvex=yes无效，只能是0到1", 1},
      {"a data file missing", [&] { fs::rename(dishes, dishes + ".away"); },
       [&] { fs::rename(dishes + ".away", dishes); },
       "错误：TXT/中的文件不可用：菜品表.TXT(文件不存在)；运行 KelmarHand --write-files\n", 1},
      {"the driver not executable", [&] { ::chmod(folder_.File("Orvex").c_str(), 0644); },
       [&] { ::chmod(folder_.File("Orvex").c_str(), 0755); },
       "错误：驱动程序" + folder_.File("Orvex") + "不可执行；运行 chmod 755 ", 1},
      {"no handheld registered", [&] { Delete("\t238\t8\tSNCHECK238\n"); },
       [&] {
         Run({"--add-handheld", "238", "8", "SNCHECK238"});
       },
       "错误：本站信道上没有登记手持机；运行 KelmarHand --add-handheld", 1},
      {"a handheld registered after the device files were written",
       [&] {
         Run({"--add-handheld", "239", "8", "SNCHECK239"});
       },
       [&] { Delete("\t239\t8\tSNCHECK239\n"); },
       "错误：点菜机.TXT与基站、手持机的登记不一致，驱动程序按文件工作；运行 KelmarHand "
       "--write-device-files\n",
       1},
      // The handhelds keep working with what they hold: a warning.
      {"a data file older than the menu",
       [&] {
         exchange::ReadFile(tables, kept);
         std::ofstream(tables, std::ios::binary | std::ios::trunc)
             << kept.substr(0, kept.find("\r\n") + 2);
       },
       [&] { std::ofstream(tables, std::ios::binary | std::ios::trunc) << kept; },
       "警告：包房名称表.TXT与数据库现在的菜单或编码不一致；运行 KelmarHand --write-files", 0},
      {"the exchange folder left to another user",
       [&] { owned = ::chown(folder_.File("TXT").c_str(), 65534, 65534) == 0; },
       [&] {
         if (owned) ::chown(folder_.File("TXT").c_str(), ::getuid(), ::getgid());
       },
       "错误：" + folder_.File("TXT") + "属于用户", 1},
      {"the port held by another program",
       [&] { held = ::open(Device().c_str(), O_RDWR | O_NOCTTY); }, [&] { ::close(held); },
       "的设备" + Device() + "被其他程序占用：进程" + std::to_string(::getpid()) + "(", 1},
      {"dishes sharing a code", [&] { WriteSettings(false); }, [&] { WriteSettings(true); },
       "错误：菜品表.TXT：多个菜品共用手持机编码", 1},
      {"a gateway table missing, and not created",
       [&] { db.Execute("rename table tbl_goods_practice_handzr to tbl_check_test_away"); },
       [&] {
         EXPECT_FALSE(db.TableExists("tbl_goods_practice_handzr")) << "the check created it";
         db.Execute("rename table tbl_check_test_away to tbl_goods_practice_handzr");
       },
       "错误：数据库缺少网关数据表tbl_goods_practice_handzr；运行 KelmarHand --sync-maps", 1},
      // Read, and written as GBK by the next save: a warning, which alone does not fail.
      {"settings saved as UTF-8",
       [&] {
         std::ofstream(ini, std::ios::binary | std::ios::trunc)
             << "\xEF\xBB\xBF[Configs]\r\nServerIP=127.0.0.1\r\nHandSetDefCode=8\r\n"
                "IsUseGoodsCodeSet=1\r\nIsUseTCCodeSet=1\r\nIsUseGoodsTypCodeSet=1\r\n";
       },
       [&] { WriteSettings(true); }, "警告：配置文件" + ini, 0},
  };
  for (const Case& broken : cases) {
    SCOPED_TRACE(broken.name);
    broken.breaks();
    if (!owned) {
      owned = true;
      continue;
    }
    auto [code, output] = Run({"--check"});
    EXPECT_EQ(code, broken.code) << output;
    EXPECT_NE(output.find(broken.line), std::string::npos) << broken.line << "\n" << output;
    broken.mends();
  }
  EXPECT_TRUE(db.TableExists("tbl_goods_practice_handzr"));
  auto [code, output] = Run({"--check"});
  EXPECT_EQ(code, 0) << output;
}

// Run as root for a folder another user owns, the check looks at every program's open
// files before it takes that user's rights: a program of root that holds the station's
// port is named. Run as that user, it cannot see root's programs and says so on the
// station's line. A device the user cannot read and write gets the advice its cause calls
// for.
TEST_F(CheckTest, AsRootItSeesEveryHolderAndAdvisesOnTheDevicesAccessAsTheOwner) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv";
  const std::string device = Device();
  struct stat original {};
  ASSERT_EQ(::stat(device.c_str(), &original), 0);
  GiveTo(folder_.path(), 65534);
  ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  const std::string station = "基站8(COM1，信道8)";
  const int held = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  auto [code, output] = Run({"--check"});
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("错误：" + station + "的设备" + device + "被其他程序占用：进程" +
                        std::to_string(::getpid()) + "("),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("其他用户的程序无法查看"), std::string::npos) << output;
  std::tie(code, output) = RunAsNobody(folder_.path(), "KelmarHand", "--check");
  EXPECT_NE(output.find("正常：" + station + "：设备" + device +
                        "可读写，没有其他程序占用；其他用户的程序无法查看，以root运行 "
                        "KelmarHand --check 才能确认没有其他程序占用\n"),
            std::string::npos)
      << output;
  ::close(held);

  struct Case {
    const char* name;
    gid_t group;
    mode_t mode;
    std::string advice;
  };
  const Case cases[] = {
      {"the device is its owner's alone", 0, 0600,
       "不能读写（设备为root:root 0600）：它的组没有读写权限。基站的设备应属于一个组并允许组读写，"
       "如串口为root:dialout 0660"},
      {"the account is not in the device's group", 20, 0660,
       "不能读写（设备为root:dialout 0660）：用户nobody不在组dialout中；运行 usermod -aG dialout "
       "nobody 后重新登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chown(device.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
    std::tie(code, output) = Run({"--check"});
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("错误：" + station + "的设备" + device + "当前用户nobody" + c.advice),
              std::string::npos)
        << output;
  }
  ASSERT_EQ(::chown(device.c_str(), original.st_uid, original.st_gid), 0);
  ASSERT_EQ(::chmod(device.c_str(), original.st_mode & 07777), 0);
  GiveTo(folder_.path(), 0);
}

// Each wrong setting and each fault of the driver's settings file has its own line, however
// many there are at once; a broken settings file is never read as one without mappings.
TEST(CheckSettingsTest, EveryFaultHasItsOwnLine) {
  ProgramFolder folder({"KelmarHand", "Orvex"});
  const std::string dat = folder.File("Orvex.dat");
  auto write = [&](const std::string& bytes) { std::ofstream(dat, std::ios::binary) << bytes; };
  struct Case {
    const char* name;
    std::vector<std::string> settings;  // beside ServerIP: no database, no POS server
    std::function<bool()> breaks;       // false: the case cannot be made here
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"two settings wrong at once",
       {"HandSetDefCode=a,b", "OrvexFileName=../x"},
       [] { return true; },
       {"错误：站点基站信道号只能是数字，多个信道号中间用逗号隔开：a,b；改正KelmarHand.ini\n",
        "错误：无线接收程序名只能是文件名，不能含路径：../x；改正KelmarHand.ini\n"}},
      {"garbage, a switch and the channels",
       {"HandSetDefCode=x", "AutoOpenOrvex=yes"},
       [&] {
         write(std::string("\x01\x9c\xff\x00garbage", 11));
         return true;
       },
       {"错误：驱动程序的设置文件" + dat + "不是驱动程序的设置：第1行不是“[键] ==值”；删除它",
        "错误：设置AutoOpenOrvex=yes无效", "错误：站点基站信道号只能是数字"}},
      {"plain text and a window mode",
       {"FormShowMode=3"},
       [&] {
         write("[COM1] ==/dev/ttyUSB0\r\n");
         return true;
       },
       {"不是驱动程序的设置：第1行不是“[键] ==值”（文件是未取反的明文",
        "错误：设置FormShowMode=3无效"}},
      {"a FIFO",
       {"ShowAllLogs=2"},
       [&] { return ::mkfifo(dat.c_str(), 0600) == 0; },
       {"错误：驱动程序的设置文件" + dat + "不是普通文件；删除它，再用 Orvex --set-port",
        "错误：设置ShowAllLogs=2无效"}},
      {"a link to /dev/zero",
       {},
       [&] {
         fs::create_symlink("/dev/zero", dat);
         return true;
       },
       {"错误：驱动程序的设置文件" + dat + "是符号链接，驱动程序不会读取它"}},
      // Root checks another user's folder as that user: a settings file only root may read
      // is not read.
      {"a file only root may read, in another user's folder",
       {},
       [&] {
         if (::geteuid() != 0) return false;
         write(std::string("\xa5\xbd\xb3\xcf\xa3", 5));
         GiveTo(folder.path(), 65534);
         return ::chown(dat.c_str(), 0, 0) == 0 && ::chmod(dat.c_str(), 0600) == 0;
       },
       {"错误：驱动程序的设置文件" + dat + "无法读取（Permission denied）；它应属于nobody"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> settings{"ServerIP=127.0.0.2"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    folder.WriteConfig(settings);
    ::chmod(folder.File("KelmarHand.ini").c_str(), 0600);
    if (!c.breaks()) continue;
    ::unlink(folder.File("KelmarHand.out").c_str());
    const int status = folder.WaitExit(folder.Start("KelmarHand", {"--check"}), 30000);
    std::string output;
    exchange::ReadFile(folder.File("KelmarHand.out"), output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    for (const std::string& line : c.lines)
      EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_EQ(output.find("正常：驱动程序的设置文件"), std::string::npos) << output;
    fs::remove(dat);
    if (::geteuid() == 0) GiveTo(folder.path(), 0);
  }
}

}  // namespace
