// Handlers of the login and password commands.
#pragma once

namespace gateway {

class CommandRequest;

// DL: a waiter logs in on a handheld; the POS checks the account, and the account and
// token are stored for the handheld.
bool RunLogin(CommandRequest& request);

// XGMM: a password change from a handheld, always refused.
bool RunChangePassword(CommandRequest& request);

}  // namespace gateway
