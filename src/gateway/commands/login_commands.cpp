#include "gateway/commands/login_commands.h"

#include "exchange/gbk.h"
#include "gateway/commands/command_request.h"

namespace gateway {

using exchange::G;

bool RunChangePassword(CommandRequest& request) {
  request.Log(G("修改密码: 机号:") + request.hand_no());
  request.KeepHeader();
  request.Reply(G("不允许修改密码！"));
  request.Log(G("不允许修改密码: 机号:") + request.hand_no());
  request.LogEnd();
  return true;
}

}  // namespace gateway
