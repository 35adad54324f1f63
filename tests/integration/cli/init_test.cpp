// KelmarHand --init on a temporary program folder against the private database, and who
// runs the commands: root acts as the folder's owner, anyone else is refused and shown the
// sudo command. (The README's new-site recipe runs --init on a POS that has never seen the
// gateway; this test runs it on the tests' POS, whose dishes and set meals have codes.)
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "support/program_folder.h"

namespace {

using testing_support::ProgramFolder;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Result {
  int code = -1;
  std::string output;  // standard output and standard error
};

// Runs `program` of `folder` with `arguments`, standard input from `input` (a file), and,
// when `as_nobody`, with the rights of the user nobody.
Result RunProgram(const ProgramFolder& folder, const std::string& program,
                  const std::vector<std::string>& arguments, const std::string& input = "/dev/null",
                  bool as_nobody = false) {
  const std::string out = folder.path() + ".out";
  int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int in_fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string path = folder.File(program);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(out_fd, 2);
    if (as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(126);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(in_fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  Result result;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  exchange::ReadFile(out, result.output);
  ::unlink(out.c_str());
  return result;
}

class InitTest : public ::testing::Test {
 protected:
  InitTest() : folder_({"KelmarHand", "Orvex"}) {}

  void SetUp() override {
    password_ = folder_.path() + ".password";
    std::ofstream(password_) << "fjordex\n";
    ::chmod(password_.c_str(), 0600);
  }
  void TearDown() override {
    ::unlink(password_.c_str());
    if (!registered_) return;
    // The tests' POS as the other tests know it: no category codes, no device of channel 5.
    RunProgram(folder_, "KelmarHand", {"--clear-map-codes", "GT", "all"});
    // Every device of the site's channels (the folder's HandSetDefCode) is the test's.
    Result devices = RunProgram(folder_, "KelmarHand", {"--list-devices"});
    for (const std::string& line : exchange::SplitLines(devices.output)) {
      size_t first = line.find('\t');
      if (first == std::string::npos) continue;
      std::string id = line.substr(first + 1, line.find('\t', first + 1) - first - 1);
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
        RunProgram(folder_, "KelmarHand", {"--delete-device", id});
    }
  }

  std::vector<std::string> Init(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--init", "--server-ip",        "127.0.0.1", "--db-user",
                                       "root",   "--db-password-file", password_};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  ProgramFolder folder_;
  std::string password_;
  bool registered_ = false;
};

TEST_F(InitTest, RefusesEveryWrongArgumentNamingItAndWritesNothing) {
  const std::string open_file = folder_.path() + ".open";
  std::ofstream(open_file) << "fjordex\n";
  ::chmod(open_file.c_str(), 0644);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {"no address",
       {"--init", "--db-user", "root", "--db-password-file", password_},
       "--init needs --server-ip: the address of the POS database"},
      {"no password",
       {"--init", "--server-ip", "127.0.0.1", "--db-user", "root"},
       "--init needs --db-password-file: a file holding the database password"},
      {"address with a space",
       {"--init", "--server-ip", "1.2.3.4 x", "--db-user", "root", "--db-password-file", password_},
       "--server-ip: '1.2.3.4 x' is no address"},
      {"COM9", Init({"--stations", "COM9:1-4"}), "--stations: 'COM9' is no port COM1 to COM8"},
      {"COM0", Init({"--stations", "COM0:1"}), "--stations: 'COM0' is no port COM1 to COM8"},
      {"handheld 0", Init({"--stations", "COM1:0-4"}), "'0-4' is no handheld number or range"},
      {"handheld 241", Init({"--stations", "COM1:1-241"}), "'1-241' is no handheld number"},
      {"reversed range", Init({"--stations", "COM1:9-3"}), "'9-3' is no handheld number"},
      {"a handheld twice", Init({"--stations", "COM1:1-4,COM2:4+5"}),
       "--stations: handheld 4 is given twice"},
      {"a station twice", Init({"--stations", "COM1:1,COM1:2"}), "COM1 is given twice"},
      {"no handhelds", Init({"--stations", "COM1"}), "'COM1' has no handhelds after ':'"},
      {"handhelds first", Init({"--stations", "1-4"}), "'1-4' does not begin with a station"},
      {"missing password file",
       {"--init", "--server-ip", "127.0.0.1", "--db-user", "root", "--db-password-file",
        folder_.path() + ".none"},
       "--db-password-file: cannot read"},
      {"password file others read",
       {"--init", "--server-ip", "127.0.0.1", "--db-user", "root", "--db-password-file", open_file},
       "can be read by others (mode 0644); expected a file only its owner can read"},
      {"no folder", Init({"--folder", folder_.path() + "/none"}),
       "is no existing folder; expected the site folder"},
      {"unknown option", Init({"--colour"}), "Unknown option 'colour'"},
  };
  for (const Case& wrong : cases) {
    SCOPED_TRACE(wrong.name);
    Result result = RunProgram(folder_, "KelmarHand", wrong.arguments);
    EXPECT_EQ(result.code, 2) << result.output;
    EXPECT_NE(result.output.find(wrong.message), std::string::npos) << result.output;
  }
  // An empty password from standard input.
  Result empty = RunProgram(
      folder_, "KelmarHand",
      {"--init", "--server-ip", "127.0.0.1", "--db-user", "root", "--db-password-file", "-"});
  EXPECT_EQ(empty.code, 2) << empty.output;
  EXPECT_NE(empty.output.find("--db-password-file: standard input holds no password"),
            std::string::npos)
      << empty.output;
  EXPECT_FALSE(fs::exists(folder_.File("KelmarHand.ini")));
  EXPECT_FALSE(fs::exists(folder_.File("TXT")));
  ::unlink(open_file.c_str());
}

std::string Utf8File(const std::string& path) {
  std::string bytes;
  exchange::ReadFile(path, bytes);
  return exchange::ToUtf8(bytes);
}

void ExpectLines(const std::string& output, const std::vector<std::string>& expected) {
  for (const std::string& line : expected)
    EXPECT_NE(output.find(line), std::string::npos) << "no \"" << line << "\" in\n" << output;
}

TEST_F(InitTest, WritesASiteAndKeepsItsRegistrationsWhenForced) {
  registered_ = true;
  Result result = RunProgram(folder_, "KelmarHand", Init({"--stations", "COM5:201-202+209"}));
  EXPECT_EQ(result.code, 0) << result.output;
  // The dishes' SKU codes cut to five bytes repeat (SKU10...), the tables' codes do not.
  ExpectLines(result.output, {"数据库已连接：root@127.0.0.1\n", "同步映射数据完成: ",
                              "菜品：66个菜品的POS编码截成5位后重复，启用映射编码\n",
                              "台位：POS编码在手持机上各不相同，使用POS编码\n",
                              "配置文件已写入：" + folder_.File("KelmarHand.ini") + "\n",
                              "菜品类别：映射编码已更新: 7\n", "已登记基站COM5(信道5)\n",
                              "已登记COM5的手持机：201,202,209\n", "基站及手持机文件生成完毕! \n",
                              folder_.File("TXT/菜品表.TXT") + "\t66\n", "下一步：\n",
                              folder_.File("Orvex") + " --download COM5 --handhelds 201-202,209\n",
                              "systemctl enable --now kelmar-gateway\n"});
  // Every key, GBK with CR LF, readable by its owner only.
  struct stat info;
  ASSERT_EQ(::stat(folder_.File("KelmarHand.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Utf8File(folder_.File("KelmarHand.ini")),
            "[Configs]\r\nServerIP=127.0.0.1\r\nServerName=root\r\nServerPassword=fjordex\r\n"
            "HandType=ZR-09-6.03A\r\nOrvexFileName=Orvex\r\nHandSetDefCode=5\r\n"
            "IsUseGoodsCodeSet=1\r\nIsUseTCCodeSet=1\r\nIsUseGoodsTypCodeSet=1\r\n"
            "IsUseTblCodeSet=0\r\nIsUseBackCodeSet=0\r\nIsUseGiftCodeSet=0\r\nAutoRunOrvex=0\r\n"
            "AutoOpenOrvex=0\r\nShowAllLogs=0\r\nFormShowMode=0\r\nAddGoodsMustKT=0\r\n"
            "PrnDefTicket=0\r\nLogKeepDays=90\r\nLogMaxMB=1024\r\n");
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/基站.TXT"), std::vector<std::string>{"5 COM5"});
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/点菜机.TXT"),
            (std::vector<std::string>{"201 5", "202 5", "209 5"}));
  // The categories' generated codes are in their file, two bytes each, none shared.
  std::vector<std::string> categories = folder_.ReadUtf8Lines("TXT/菜品类别表.TXT");
  ASSERT_EQ(categories.size(), 7u);
  EXPECT_EQ(categories[0].substr(0, 2), "01");
  EXPECT_EQ(categories[6].substr(0, 2), "07");

  // A configured folder is left alone...
  result = RunProgram(folder_, "KelmarHand", Init({"--stations", "COM5:201"}));
  EXPECT_EQ(result.code, 1) << result.output;
  ExpectLines(result.output, {"exists: this folder is configured already. Add --force"});
  // ...unless forced: the registrations stay, what is new is added; the password may come
  // from standard input. The station counts as registered by its channel and port, whatever
  // code it was given since.
  Result devices = RunProgram(folder_, "KelmarHand", {"--list-devices"});
  const size_t station_line = devices.output.find("\t5\t5\tCOM5\n");
  ASSERT_NE(station_line, std::string::npos) << devices.output;
  const size_t id_start = devices.output.rfind('\n', station_line) + 1;
  const size_t id_from = devices.output.find('\t', id_start) + 1;
  const std::string station_id =
      devices.output.substr(id_from, devices.output.find('\t', id_from) - id_from);
  result = RunProgram(folder_, "KelmarHand", {"--change-station", station_id, "大厅", "5", "COM5"});
  ASSERT_EQ(result.code, 0) << result.output;
  result = RunProgram(folder_, "KelmarHand",
                      {"--init", "--force", "--server-ip", "127.0.0.1", "--db-user", "root",
                       "--db-password-file", "-", "--stations", "COM5:201-202+209+210"},
                      password_);
  EXPECT_EQ(result.code, 0) << result.output;
  ExpectLines(result.output,
              {"基站COM5(信道5)已登记，编码为大厅\n", "已登记COM5的手持机：210\n",
               "COM5的手持机已登记：201,202,209\n", "菜品类别：映射编码已更新: 0\n"});
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/基站.TXT"), std::vector<std::string>{"5 COM5"});
  EXPECT_EQ(folder_.ReadUtf8Lines("TXT/点菜机.TXT"),
            (std::vector<std::string>{"201 5", "202 5", "209 5", "210 5"}));
  // A handheld number that another station holds ends the run after the settings were
  // written, and says how to go on.
  result = RunProgram(folder_, "KelmarHand", Init({"--force", "--stations", "COM6:202"}));
  EXPECT_EQ(result.code, 1) << result.output;
  ExpectLines(result.output,
              {"已登记基站COM6(信道6)\n", "KelmarHand: 手持机202: ", "用 --init --force 再运行"});
  // A wrong password is the database's refusal, and the settings stay as they were.
  std::ofstream(password_) << "wrong\n";
  const std::string before = Utf8File(folder_.File("KelmarHand.ini"));
  result = RunProgram(folder_, "KelmarHand", Init({"--force"}));
  EXPECT_EQ(result.code, 1) << result.output;
  EXPECT_EQ(Utf8File(folder_.File("KelmarHand.ini")), before);
  std::ofstream(password_) << "fjordex\n";
}

TEST_F(InitTest, WithoutStationsTheFilesNeedAttention) {
  registered_ = true;
  Result result = RunProgram(folder_, "KelmarHand", Init({}));
  EXPECT_EQ(result.code, 3) << result.output;
  ExpectLines(result.output,
              {"KelmarHand --add-station", "KelmarHand: 警告：基站文件中没有本站点"});
  EXPECT_NE(Utf8File(folder_.File("KelmarHand.ini")).find("\r\nHandSetDefCode=\r\n"),
            std::string::npos);
}

// Root acts as the owner of the folder (here the user nobody), so every file it writes is
// that user's; the password file is read with root's rights before.
TEST_F(InitTest, RootActsAsTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  registered_ = true;
  ASSERT_EQ(::chown(folder_.path().c_str(), kNobody, kNobody), 0);
  Result result = RunProgram(folder_, "KelmarHand", Init({"--stations", "COM5:211"}));
  EXPECT_EQ(result.code, 0) << result.output;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "KelmarHand" || name == "Orvex") continue;  // copied in by the test
    struct stat info;
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody) << entry.path();
    EXPECT_EQ(info.st_gid, kNobody) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 13u);  // KelmarHand.ini, Log/ and its log, TXT/ and its ten files
  // A one-shot command too.
  result = RunProgram(folder_, "KelmarHand", {"--write-device-files"});
  EXPECT_EQ(result.code, 0) << result.output;
  struct stat info;
  ASSERT_EQ(::stat(folder_.File("TXT/基站.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
}

// Anyone but root and the owner is refused before anything is written, and shown the
// command that works.
TEST_F(InitTest, AnotherUserIsShownTheSudoCommand) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    const char* shown;  // the arguments as the command to use shows them
  };
  const Case cases[] = {
      {"KelmarHand", {"--list-devices"}, "--list-devices"},
      {"KelmarHand",
       {"--simulate", "1", "my request's.txt"},
       "--simulate 1 'my request'\\''s.txt'"},
      {"KelmarHand",
       {"--init", "--server-ip", "127.0.0.1", "--db-user", "root", "--db-password-file", "-"},
       "--init --server-ip 127.0.0.1 --db-user root --db-password-file -"},
      {"Orvex", {"--download", "COM1", "--handhelds", "1-2"}, "--download COM1 --handhelds 1-2"},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.shown);
    Result result = RunProgram(folder_, refused.program, refused.arguments, password_, true);
    EXPECT_EQ(result.code, 1) << result.output;
    ExpectLines(result.output,
                {"belongs to root, and its commands run as that user: run it as root",
                 "\n  " + folder_.File(refused.program) + " " + refused.shown + "\n"});
  }
  EXPECT_FALSE(fs::exists(folder_.File("Log")));
  EXPECT_FALSE(fs::exists(folder_.File("KelmarHand.ini")));
}

}  // namespace
