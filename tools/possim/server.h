// The HTTP side of possim: the POS operations under /vantry/ and the test paths under
// /possim/ (fault switches, received requests).
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "db.h"
#include "faults.h"
#include "request_log.h"

namespace possim {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8091;
  DbSettings db;
  Fault fault;  // in force from the start
  int token_hours = 12;
};

class PosServer {
 public:
  // Connects to the database and checks possim's own tables; throws DbError.
  explicit PosServer(const ServerOptions& options);
  PosServer(const PosServer&) = delete;
  PosServer& operator=(const PosServer&) = delete;

  // Serves until Stop(); false when the address cannot be bound.
  bool Run();
  // May be called from any thread (a signal-watching one). Slow answers still waiting are
  // dropped without running their operation, so nothing changes after the server stopped.
  void Stop();

 private:
  void HandleOperation(const httplib::Request& request, httplib::Response& response);
  // Runs the operation on the database; the answer's JSON and a short outcome word.
  Json Execute(const std::string& path, const std::string& body, const httplib::Request& request,
               std::string& outcome);
  bool ApplyFault(const Fault& fault, const httplib::Request& request, httplib::Response& response,
                  std::string& outcome);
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
  RequestLog requests_;
  std::mutex print_mutex_;
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;  // guarded by stop_mutex_
};

}  // namespace possim
