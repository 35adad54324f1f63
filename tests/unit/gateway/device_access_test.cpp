// --check's advice on a station device the account cannot read and write follows the
// cause: the device's mode, the account's groups, or a login that predates them.
#include <grp.h>
#include <gtest/gtest.h>

#include "gateway/station_port_check.h"

namespace gateway {
namespace {

// Looks up a group's id and gives 0 when the group is unknown; the test skips on 0.
gid_t Group(const char* name) {
  const group* entry = ::getgrnam(name);
  return entry ? entry->gr_gid : 0;
}

TEST(DeviceAccessTest, TheAdviceMatchesTheCause) {
  const gid_t dialout = Group("dialout");
  const gid_t tty = Group("tty");
  if (dialout == 0 || tty == 0) GTEST_SKIP() << "needs the groups dialout and tty";
  // kelmar has dialout in both group lists, and not_in_group has it in neither.
  // not_logged_in_again has it only in the first list, which the advice reads as a membership the
  // current login has not yet picked up.
  const CheckAccount kelmar{999, "kelmar", {999, dialout}, {999, dialout}};
  const CheckAccount not_in_group{999, "kelmar", {999}, {999}};
  const CheckAccount not_logged_in_again{999, "kelmar", {999, dialout}, {999}};
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    CheckAccount account;
    std::string advice;
  };
  // The cases cover a device only its owner may use, a group that may only write, and an owner
  // without read and write. They also cover a 0660 device whose group the account lacks, lacks
  // only in its login, or holds. In the last case the modes explain nothing, and the advice points
  // to the device's access control list.
  const Case cases[] = {
      {"a simulator's pseudo-terminal, its owner's alone", 0, 0, 0600, kelmar,
       "当前用户kelmar不能读写（设备为root:root 0600）：它的组没有读写权限。基站的设备应属于一个组"
       "并允许组读写，如串口为root:dialout 0660"},
      {"a terminal's group may only write", 0, tty, 0620, kelmar,
       "（设备为root:" + std::string("tty") + " 0620）：它的组没有读写权限"},
      {"the account's own device without its owner's rights", 999, dialout, 0460, kelmar,
       "：它的所有者没有读写权限"},
      {"not in the group", 0, dialout, 0660, not_in_group,
       "：用户kelmar不在组dialout中；运行 usermod -aG dialout kelmar 后重新登录（服务则重新启动）"},
      {"in the group since the last login", 0, dialout, 0660, not_logged_in_again,
       "：用户kelmar已在组dialout中，但本次登录尚未获得该组；重新登录（服务则重新启动）后生效"},
      {"nothing the modes explain", 0, dialout, 0660, kelmar,
       "；检查设备的访问控制（如 getfacl /dev/ttyUSB0）"},
  };
  for (const Case& c : cases) {
    // Only owner, group and mode are filled in, and S_IFCHR makes it a character device.
    struct stat info {};
    info.st_uid = c.owner;
    info.st_gid = c.group;
    info.st_mode = S_IFCHR | c.mode;
    const std::string advice = DeviceAccessAdvice("/dev/ttyUSB0", info, c.account);
    EXPECT_NE(advice.find(c.advice), std::string::npos) << c.name << "\n" << advice;
    // Only the not-in-group case may suggest usermod.
    EXPECT_EQ(advice.find("usermod") != std::string::npos,
              std::string(c.name) == "not in the group")
        << c.name << "\n"
        << advice;
  }
}

}  // namespace
}  // namespace gateway
