// The exchange folder against hostile contents, with the real gateway and the driver's own
// file code (driverprobe): links, FIFOs, devices, huge files and wide modes in TXT/ never
// lead a program to write, chmod or read outside the folder, nor to hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exchange/gbk.h"
#include "exchange/link.h"
#include "support/driver_side.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using exchange::G;
using testing_support::DriverSide;
using testing_support::ProgramFolder;
using testing_support::WaitUntil;
using namespace std::chrono_literals;

unsigned ModeOf(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string Content(const std::string& path) {
  std::string content;
  exchange::ReadFile(path, content);
  return content;
}

class ExchangeFilesTest : public ::testing::Test {
 protected:
  ExchangeFilesTest() : folder_({"KelmarHand"}) {}

  void SetUp() override {
    fs::create_directories(folder_.File("TXT"));
    secret_ = outside_.File("private.txt");
    std::ofstream(secret_) << "PRIVATE-SECRET\r\n";
    ::chmod(secret_.c_str(), 0644);
  }
  void StartGateway(std::vector<std::string> config = {"AutoOpenOrvex=0"}) {
    folder_.WriteConfig(config);
    gateway_ = folder_.Start("KelmarHand", {"--headless"});
    ASSERT_TRUE(WaitUntil(
        [&] { return exchange::IsEndpointAlive(folder_.path(), std::to_string(gateway_)); }));
    driver_ = std::make_unique<DriverSide>(folder_, gateway_);
    driver_->Announce();
    ASSERT_TRUE(WaitUntil([&] {
      return folder_.GatewayLogUtf8().find("端点:" + std::to_string(driver_->endpoint())) !=
             std::string::npos;
    }));
  }
  void Link(const std::string& target, const std::string& relative) {
    fs::remove(folder_.File(relative));
    fs::create_symlink(target, folder_.File(relative));
  }
  // The secret file outside the folder is as it was, and nothing of it leaked.
  void ExpectSecretUntouched() {
    EXPECT_EQ(Content(secret_), "PRIVATE-SECRET\r\n");
    EXPECT_EQ(ModeOf(secret_), 0644u);
    EXPECT_EQ(folder_.GatewayLogUtf8().find("PRIVATE-SECRET"), std::string::npos);
  }

  ProgramFolder folder_;
  ProgramFolder outside_;
  std::string secret_;
  pid_t gateway_ = -1;
  std::unique_ptr<DriverSide> driver_;
};

TEST_F(ExchangeFilesTest, LinksInTxtAreReplacedOrRefusedNeverFollowed) {
  StartGateway();
  // A request file that is a link: the driver's request replaces it with a file of its own.
  Link(secret_, "TXT/T1.TXT");
  EXPECT_EQ(exchange::ToUtf8(driver_->Exchange(1, {"XGMM 001", "old new"}).at(0)),
            "不允许修改密码！");
  // A reply file that is a link (put there after the driver removed the old reply): the
  // gateway's reply replaces it.
  folder_.WriteUtf8Lines("TXT/T3.TXT", {"XGMM 003"});
  Link(secret_, "TXT/R3.TXT");
  driver_->Post({exchange::kWmLink, 0, 3});
  exchange::Lines reply;
  ASSERT_TRUE(driver_->AwaitReply("XGMM 003", reply, 5000ms));
  EXPECT_EQ(exchange::ToUtf8(reply.at(1)), "不允许修改密码！");
  for (const char* name : {"TXT/T1.TXT", "TXT/R3.TXT"}) {
    EXPECT_FALSE(fs::is_symlink(folder_.File(name))) << name;
    EXPECT_EQ(ModeOf(folder_.File(name)), 0600u) << name;
  }
  EXPECT_EQ(Content(folder_.File("TXT/T1.TXT")), "XGMM 001\r\nold new\r\n");

  // The login check file as a link: refused as input, replaced by the verdict.
  Link(secret_, "TXT/DL.TXT");
  driver_->Post({exchange::kWmLink, 0, exchange::kLinkLogin});
  ASSERT_TRUE(WaitUntil([&] { return driver_->login_answers() == 1; }));
  EXPECT_FALSE(fs::is_symlink(folder_.File("TXT/DL.TXT")));
  EXPECT_EQ(Content(folder_.File("TXT/DL.TXT")), "0\r\n");
  EXPECT_EQ(ModeOf(folder_.File("TXT/DL.TXT")), 0600u);

  // A request file that is a link to a private file is not read: no reply, a log line.
  Link(secret_, "TXT/T4.TXT");
  driver_->Post({exchange::kWmLink, 0, 4});
  EXPECT_TRUE(driver_->Ping());
  // The slot's worker says so in the log, the reply is never written.
  EXPECT_TRUE(WaitUntil([&] {
    return folder_.GatewayLogUtf8().find("T4.TXT 是符号链接,拒绝读取") != std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(folder_.File("TXT/R4.TXT")));
  ExpectSecretUntouched();
}

TEST_F(ExchangeFilesTest, FifosDevicesAndHugeFilesAreRefusedWithoutHanging) {
  StartGateway();
  ASSERT_EQ(::mkfifo(folder_.File("TXT/T5.TXT").c_str(), 0600), 0);
  Link("/dev/zero", "TXT/T6.TXT");
  {
    int fd = ::open(folder_.File("TXT/T7.TXT").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // 2 GiB, sparse
    ::close(fd);
  }
  struct Case {
    int slot;
    const char* log;
  } cases[] = {
      {5, "T5.TXT 不是普通文件,拒绝读取"},
      {6, "T6.TXT 是符号链接,拒绝读取"},
      {7, "T7.TXT 文件过大,拒绝读取"},
  };
  for (const auto& c : cases) {
    driver_->Post({exchange::kWmLink, 0, c.slot});
    EXPECT_TRUE(driver_->Ping()) << c.slot;  // still serving
    EXPECT_TRUE(WaitUntil([&] {
      return folder_.GatewayLogUtf8().find(c.log) != std::string::npos;
    })) << c.slot;
    EXPECT_FALSE(fs::exists(folder_.File("TXT/R" + std::to_string(c.slot) + ".TXT")));
  }
  // Still answering requests, and a stop request still stops it.
  EXPECT_EQ(exchange::ToUtf8(driver_->Exchange(2, {"XGMM 002"}).at(0)), "不允许修改密码！");
  int status = folder_.Stop(gateway_, 10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ExchangeFilesTest, ExistingFilesAndTheFolderGetPrivateModes) {
  ::chmod(folder_.File("TXT").c_str(), 0777);
  folder_.WriteUtf8Lines("TXT/T1.TXT", {"old request"});
  ::chmod(folder_.File("TXT/T1.TXT").c_str(), 0644);
  StartGateway();
  // A login line with a password lands in a file for this user only.
  driver_->Exchange(1, {"DL   001", "0000000001 8001 secret77"});
  EXPECT_EQ(ModeOf(folder_.File("TXT/T1.TXT")), 0600u);
  EXPECT_EQ(ModeOf(folder_.File("TXT")), 0700u);
  EXPECT_EQ(ModeOf(folder_.File("TXT/R1.TXT")), 0600u);
}

TEST_F(ExchangeFilesTest, ALinkedTxtFolderIsRefused) {
  fs::remove(folder_.File("TXT"));
  fs::create_directories(outside_.File("elsewhere"));
  ::chmod(outside_.File("elsewhere").c_str(), 0755);
  Link(outside_.File("elsewhere"), "TXT");
  StartGateway();
  driver_->Post({exchange::kWmLink, 0, 2});
  EXPECT_TRUE(driver_->Ping());
  EXPECT_TRUE(WaitUntil(
      [&] { return folder_.GatewayLogUtf8().find("交换文件夹不可用：") != std::string::npos; }));
  // Neither program wrote into nor tightened the folder the link points to.
  driver_->Send(3, {"DL   003", "0000000001 8001 secret77"});
  exchange::Lines reply;
  EXPECT_FALSE(driver_->AwaitReply("DL   003", reply, 300ms));
  EXPECT_TRUE(fs::is_empty(outside_.File("elsewhere")));
  EXPECT_EQ(ModeOf(outside_.File("elsewhere")), 0755u);
}

TEST_F(ExchangeFilesTest, AConfigurationWithThePasswordReadableByOthersIsTightened) {
  folder_.WriteConfig({"AutoOpenOrvex=0", "ServerPassword=fjordex"});
  ::chmod(folder_.File("KelmarHand.ini").c_str(), 0644);
  folder_.Start("KelmarHand", {"--headless"});
  std::string log;
  EXPECT_TRUE(WaitUntil([&] {
    log = folder_.GatewayLogUtf8();
    return log.find("含数据库密码却可被其他用户读取（权限0644），已改为仅本用户可读写（0600）") !=
           std::string::npos;
  })) << log;
  EXPECT_EQ(ModeOf(folder_.File("KelmarHand.ini")), 0600u);
  EXPECT_EQ(log.find("fjordex"), std::string::npos);
}

}  // namespace
