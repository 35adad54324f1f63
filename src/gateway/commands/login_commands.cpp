#include "gateway/commands/login_commands.h"

#include "exchange/gbk.h"
#include "gateway/commands/command_request.h"
#include "gateway/posapi/device_operations.h"

namespace gateway {

using exchange::G;

bool RunLogin(CommandRequest& request) {
  std::string hand_no_field = request.Field(2, 1, 10);
  std::string login = request.Field(2, 12, 15);
  std::string password = request.Field(2, 17, 24);
  request.Log(G("登录： 员工:") + login + G(" 机号:") + request.hand_no());
  request.KeepHeader();
  PosContext& pos = request.context().pos();
  QueryDateAndShift(pos);
  LoginResult result = Login(pos, request.hand_no(), hand_no_field, login, password,
                             /*store=*/true, request.context().slot);
  if (result.result.ok()) {
    request.Reply("1 " + result.user_name);
    request.Log(G("登录成功: 员工:") + login + "  " + result.user_name);
  } else {
    request.Reply(G("0 账密错误"));
    request.Log(G("登录失败: 员工:") + login + " " + result.result.message);
  }
  request.LogEnd();
  // True even for a rejected password: the handler ran to its end and the reply carries the
  // outcome.
  return true;
}

bool RunChangePassword(CommandRequest& request) {
  request.Log(G("修改密码: 机号:") + request.hand_no());
  request.KeepHeader();
  request.Reply(G("不允许修改密码！"));
  request.Log(G("不允许修改密码: 机号:") + request.hand_no());
  request.LogEnd();
  return true;
}

}  // namespace gateway
