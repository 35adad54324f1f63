// The HTTP side of possim: the POS operations under /vantry/ and the test paths under
// /possim/ (fault switches, received requests).
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "call_count.h"
#include "db.h"
#include "faults.h"
#include "latency.h"
#include "request_log.h"

namespace possim {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8091;
  DbSettings db;
  Fault fault;             // in force from the start
  Latency latency;         // in force from the start
  std::uint64_t seed = 1;  // of the latency draws
  int token_hours = 12;
  // Calls served at the same time; a busy restaurant has several in flight per station.
  int threads = 32;
};

class PosServer {
 public:
  // Connects to the database and checks possim's own tables; throws DbError.
  explicit PosServer(const ServerOptions& options);
  PosServer(const PosServer&) = delete;
  PosServer& operator=(const PosServer&) = delete;

  // Binds the address; false when it cannot be bound.
  bool Bind();
  // Serves on the bound address until Stop().
  void Serve();
  // May be called from any thread (a signal-watching one). Slow answers still waiting are
  // dropped without running their operation, so nothing changes after the server stopped;
  // answers held back by the latency and kept-alive connections are dropped at once.
  void Stop();

 private:
  void HandleOperation(const httplib::Request& request, httplib::Response& response);
  // Runs the operation on the database; the answer's JSON and a short outcome word.
  Json Execute(const std::string& path, const std::string& body, const httplib::Request& request,
               std::string& outcome);
  // Answers the request the fault's way and returns true, or returns false when the
  // operation is to be carried out (none, slow after its delay, trickle).
  bool ApplyFault(const Fault& fault, const httplib::Request& request, httplib::Response& response,
                  std::string& outcome);
  // Waits `delay_ms` unless the server stops first (then false).
  bool Hold(int delay_ms);
  bool Stopping();
  // Sends `text` as the answer one byte per `interval_ms`.
  void TrickleAnswer(std::string text, int interval_ms, httplib::Response& response);
  void AddAdminRoutes();
  void Print(const std::string& method, const std::string& path, const std::string& outcome,
             const std::string& msg);

  ServerOptions options_;
  httplib::Server http_;
  std::mutex db_mutex_;
  Db db_;  // guarded by db_mutex_: one operation at a time, as one POS transaction each
  FaultSwitch faults_;
  LatencySwitch latency_;
  RequestLog requests_;
  CallCount in_flight_;  // /vantry/ calls being served
  CallCount held_;       // answers being held back by the latency
  std::mutex print_mutex_;
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;  // guarded by stop_mutex_
  bool stopped_ = false;   // guarded by stop_mutex_: Stop() has done all it does
};

}  // namespace possim
