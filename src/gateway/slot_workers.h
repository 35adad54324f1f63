// The gateway's slot workers: one thread per slot (slot n = the driver's COMn), each with
// its own database connection, its own copy of the running settings and its own POS
// context, so a slow POS answer to one station holds up no other station. One slot's work
// runs in order; different slots run at the same time. What the workers share is read-only
// (the identity, the POS identity, the POS transport) or locked (the log, the table locks,
// the published settings).
//
// A handheld's request runs as a block: the request file is read, the tables it acts on are
// taken, and its command starts only when it can still finish inside the driver's wait;
// its log lines are written together at its end; the reply file and the message back
// follow. A request announced too long ago is logged and gets no reply, so the handheld's
// busy text stays true and the waiter's repeat is served normally. A repeat of a request
// carried out for a driver that was relaunched since gets the reply written then, without
// being carried out again (RecentReplies).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/commands/command_processor.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/recent_replies.h"
#include "gateway/core/request_file.h"
#include "gateway/core/table_locks.h"
#include "gateway/posapi/pos_context.h"

namespace gateway {

class Logger;
class LogBlock;
struct PosInfo;

// What a worker's work runs with. Belongs to the worker's thread.
struct SlotSession {
  int slot = 0;
  Config config;  // the published settings, copied before each piece of work
  Database db;
  BusinessDay day;
  std::unique_ptr<PosContext> pos;
  std::unique_ptr<CommandContext> commands;
  std::unique_ptr<CommandProcessor> processor;
  RequestFileStamp last_request;  // the request file version taken last
};

class SlotWorkers {
 public:
  // Tells the driver that the reply of `slot` is ready (WM_LINK slot). Called on a worker.
  using ReplyReady = std::function<void(int64_t slot)>;
  using Work = std::function<void(SlotSession&)>;

  // `identity`, `pos_info` and `log` must outlive the workers and stay unchanged while
  // they run. `transport` is called from several workers at once. `pos_deadline` is the
  // longest one POS call may take (the transport's deadline).
  SlotWorkers(std::string site_folder, const Config& settings, const Identity& identity,
              const PosInfo& pos_info, Logger& log, PosTransport transport, ReplyReady reply_ready,
              std::chrono::milliseconds pos_deadline);
  // Stops the workers (Stop).
  ~SlotWorkers();
  SlotWorkers(const SlotWorkers&) = delete;
  SlotWorkers& operator=(const SlotWorkers&) = delete;

  // New running settings: each worker takes them before its next piece of work.
  void PublishSettings(const Config& settings);

  // Queues the request the driver run `driver_run` (ProcessRunId; "" when unknown)
  // announced on `slot`; returns at once. Thread-safe.
  void Request(int64_t slot, const std::string& driver_run = "");
  // Queues `work` on the worker of `slot` (a positive number), after what is queued there;
  // returns at once. False when the workers are stopping (the work never runs).
  bool Run(int slot, Work work);
  // Runs `work` on the worker of `slot` and waits until it is done; an exception of the
  // work is raised here. False when the workers stopped before it could run.
  bool RunAndWait(int slot, const Work& work);

  // Starts nothing new: what is queued is dropped (and logged), each worker ends when the
  // work it is in ends, and a POS call asked for after this is refused without being sent,
  // so a worker waits at most for the call it is in. Returns when every worker has ended.
  // Idempotent; call it from the thread that owns the workers.
  void Stop();

  TableLocks& table_locks() { return table_locks_; }

 private:
  struct Worker {
    int slot = 0;
    std::deque<Work> work;  // guarded by mutex_
    std::condition_variable wake;
    std::thread thread;
  };

  void Loop(Worker& worker);
  void Prepare(SlotSession& session);
  void AnswerRequest(SlotSession& session, const std::string& driver_run);
  // Writes `reply` as the reply file of the session's slot and tells the driver.
  void SendReply(SlotSession& session, const exchange::Lines& reply, LogBlock& block);
  // Logs a failed save of the remembered replies, once per failure.
  void LogSaveProblem();
  std::string RequestPath(int slot) const;

  const std::string site_folder_;
  const Identity& identity_;
  const PosInfo& pos_info_;
  Logger& log_;
  const PosTransport transport_;
  const ReplyReady reply_ready_;
  const std::chrono::milliseconds pos_deadline_;
  TableLocks table_locks_;
  RecentReplies replies_;

  std::mutex settings_mutex_;
  Config settings_;  // guarded by settings_mutex_

  std::mutex mutex_;
  std::map<int, std::unique_ptr<Worker>> workers_;  // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_
  std::atomic<bool> refuse_calls_{false};
};

}  // namespace gateway
