// The database steps of the gateway's start-up, on the real binary: a connection that
// fails ends the gateway with "本地数据库连接失败! " followed by the server, the user and the
// server's own error (for a refused password of Chinese characters, the encoding it went
// in; the password in no log line); a
// connection that opens creates the missing gateway tables, rewrites handheld codes stored
// before the three-digit rule, synchronises the mappings (a pass that fails is logged and
// the gateway goes on) and reads the POS identity.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/core/schema.h"
#include "integration/database/test_database.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace {

using testing_support::ProgramFolder;
using testing_support::WaitUntil;

TEST(StartupTest, AFailedConnectionEndsTheGatewayWithoutRevealingThePassword) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    const char* password;
    const char* message;  // the start of the log line
    bool gbk_note;        // the line says how a non-ASCII password was sent
  };
  const Case cases[] = {
      {"wrong password",
       {"ServerPassword=Secret-4711"},
       "Secret-4711",
       "    本地数据库连接失败! 127.0.0.1:3308 用户 root，原因：Access denied for user 'root'",
       false},
      {"wrong password of Chinese characters",
       {"ServerPassword=秘密4711"},
       "秘密4711",
       "    本地数据库连接失败! 127.0.0.1:3308 用户 root，原因：Access denied for user 'root'",
       true},
      // Nothing listens on 127.0.0.2: the server's error names the address it tried.
      {"no server at that address",
       {"ServerIP=127.0.0.2", "ServerPassword=fjordex"},
       "fjordex",
       "    本地数据库连接失败! 127.0.0.2:3308 用户 root，原因：Can't connect to server on "
       "'127.0.0.2'",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder({"KelmarHand"});
    std::vector<std::string> settings = c.settings;
    settings.push_back("AutoOpenOrvex=0");
    folder.WriteConfig(settings);
    pid_t gateway = folder.Start("KelmarHand", {"--headless"});
    int status = folder.WaitExit(gateway, 20000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = folder.GatewayLogUtf8();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(log.find("密码含非ASCII字符，已按GBK编码（配置文件KelmarHand.ini的编码）发送") !=
                  std::string::npos,
              c.gbk_note)
        << log;
    EXPECT_EQ(log.find(c.password), std::string::npos);
    std::string output;
    exchange::ReadFile(folder.File("KelmarHand.out"), output);
    EXPECT_EQ(output.find(c.password), std::string::npos);
    EXPECT_NE(output.find(c.message + 4), std::string::npos) << "shown on the console too";
  }
}

class StartupSchemaTest : public testing_support::DatabaseTest {
 protected:
  StartupSchemaTest() : DatabaseTest(false) {}
};

TEST_F(StartupSchemaTest, CreatesMissingTablesAndReadsThePosIdentity) {
  Exec("drop table if exists tbl_goods_son_handzr");
  ASSERT_FALSE(db_.TableExists("tbl_goods_son_handzr"));
  // The mapping rows the start-up's synchronisation adds are removed again at the end. The
  // practices cannot be read, so the pass fails at its last step, keeps nothing, and the
  // gateway goes on.
  std::string last_mapping = Value("select coalesce(max(id), 0) from tbl_handzr_code");
  Exec("rename table tbl_goods_practice to kelmar_practice_away");
  // A handheld stored before the three-digit rule.
  Exec(
      "insert into tbl_handzr_set(hand_type,hand_code,hand_no,hand_orvexno) values "
      "('ZR','8','STARTUP8',1)");
  const std::string old_handheld = Value("select id from tbl_handzr_set where hand_no='STARTUP8'");
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } put_back{[this, last_mapping] {
    Exec("rename table kelmar_practice_away to tbl_goods_practice");
    Exec("delete from tbl_handzr_code where id > " + last_mapping);
    Exec("delete from tbl_handzr_set where hand_no='STARTUP8'");
  }};
  ProgramFolder folder({"KelmarHand"});
  folder.WriteConfig({"AutoOpenOrvex=0"});
  pid_t gateway = folder.Start("KelmarHand", {"--headless"});
  // The start-up ends with the line that names the gateway's endpoint.
  ASSERT_TRUE(WaitUntil([&] {
    return folder.GatewayLogUtf8().find("已启动，通讯端点") != std::string::npos;
  })) << folder.GatewayLogUtf8();
  EXPECT_TRUE(db_.TableExists("tbl_goods_son_handzr"));
  // The handheld's code is rewritten where the tables are checked, and the log says so.
  EXPECT_EQ(Value("select hand_code from tbl_handzr_set where hand_no='STARTUP8'"), "008");
  EXPECT_NE(
      folder.GatewayLogUtf8().find("手持机编码已改为三位数字：8→008(ID " + old_handheld + ")"),
      std::string::npos)
      << folder.GatewayLogUtf8();
  // The synchronisation ran after the tables were created: it got past the set-meal
  // contents to the practices, whose failed read is logged; the pass kept nothing.
  EXPECT_NE(folder.GatewayLogUtf8().find("同步映射数据失败："), std::string::npos)
      << folder.GatewayLogUtf8();
  EXPECT_NE(folder.GatewayLogUtf8().find("tbl_goods_practice'"), std::string::npos)
      << folder.GatewayLogUtf8();
  EXPECT_EQ(Value("select count(*) from tbl_goods_son_handzr"), "0");
  EXPECT_EQ(Value("select count(*) from tbl_handzr_code where id > " + last_mapping), "0");
  // The restaurant's name from the POS identity, written for the driver's greeting.
  EXPECT_EQ(folder.ReadUtf8Lines("TXT/" + std::string(exchange::kHotelNameFile)),
            std::vector<std::string>{"凯尔玛旗舰店"});
  folder.Stop(gateway);
}

}  // namespace
