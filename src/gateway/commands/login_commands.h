// Handlers of the login and password commands.
#pragma once

namespace gateway {

class CommandRequest;

// XGMM: a password change from a handheld, always refused.
bool RunChangePassword(CommandRequest& request);

}  // namespace gateway
