// KelmarHand --check on a temporary program folder, against the private database, the POS
// substitute on the gateway's POS port and a base station simulated on a pseudo-terminal:
// a site that is right passes and is left as it was; each broken part gives its line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
