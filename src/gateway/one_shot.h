// The console's actions as one-shot commands for installers and tests: each opens the
// site folder's settings and database, does one thing, prints what it did (UTF-8) and
// ends. They take no lock, so they may run beside the folder's running service.
#pragma once

#include <memory>
#include <string>

#include "gateway/commands/command_processor.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_context.h"

namespace gateway {

// Keeps the last normal log line of an action, which says why it failed.
class LastLinePane : public LogPane {
 public:
  bool IsEmpty() const override { return false; }  // no start line: this is no console
  void AddLine(const std::string& line) override { last_ = line; }
  // The last line without its time stamp (GBK).
  std::string LastText() const;

 private:
  std::string last_;
};

// What every one-shot action works with. The log goes to the folder's daily log file; the
// last normal line is kept for the failure message. Opening gzips the log's earlier days
// and prunes the logs with the site's settings, as the service does at its start.
class OneShotSession {
 public:
  // Reads KelmarHand.ini and connects to the database. Null, with the reason (UTF-8) in
  // `error`, when either fails.
  static std::unique_ptr<OneShotSession> Open(const std::string& site_folder, std::string* error);
  // Connects to the database with `config` as it stands, without reading KelmarHand.ini
  // (--init, before the file is written). Null, with the reason (UTF-8), when that fails.
  static std::unique_ptr<OneShotSession> OpenWith(const std::string& site_folder,
                                                  const Config& config, std::string* error);

  const Identity& identity() const { return identity_; }
  const Config& config() const { return config_; }
  Logger& log() { return log_; }
  const LastLinePane& last_line() const { return last_line_; }
  Database& db() { return db_; }
  PosContext& pos() { return *pos_; }
  CommandProcessor& processor() { return *processor_; }
  // The commands' services; the simulation sets the slot its request stands for.
  CommandContext& command_context() { return *command_context_; }

 private:
  explicit OneShotSession(const std::string& site_folder);
  // Compresses and prunes the logs with config_'s limits, and waits for it.
  void KeepLogs();
  // Connects and builds what the actions use, from config_.
  static std::unique_ptr<OneShotSession> Connect(std::unique_ptr<OneShotSession> session,
                                                 std::string* error);

  Identity identity_;
  Config config_;
  LastLinePane last_line_;
  Logger log_;
  Database db_;
  PosInfo pos_info_;
  BusinessDay day_;
  std::unique_ptr<PosContext> pos_;
  std::unique_ptr<CommandContext> command_context_;
  std::unique_ptr<CommandProcessor> processor_;
};

// The exit codes of the actions.
inline constexpr int kActionDone = 0;
inline constexpr int kActionFailed = 1;
// The files were written, but the handhelds cannot work with them as they are (codes that
// items share, no base station, more records than a download carries): the warnings on
// standard error say what to change. (2 is a wrong command line.)
inline constexpr int kActionWarned = 3;

// --register: registers this PC with the POS server; prints the server's verdict.
int RunRegister(OneShotSession& session);

// --simulate N FILE: FILE (GBK, or UTF-8 which is converted) as the request of slot N
// through the command processor; prints the reply lines. Writes no exchange file and
// sends nothing to the driver; the command itself acts on the POS as a real one would.
int RunSimulate(OneShotSession& session, int slot, const std::string& file);

}  // namespace gateway
