// Routing, the request envelope, fault injection and the per-request output line.
#include "server.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

#include "auth.h"
#include "connection_drop.h"
#include "operations.h"

namespace possim {
namespace {

// Content type of every JSON answer, on both the /vantry/ paths and the /possim/ paths.
constexpr const char* kJsonType = "application/json; charset=UTF-8";
// The constructor refuses to start unless each of these tables exists.
constexpr const char* kOwnTables[] = {"possim_staff_password", "possim_token", "possim_device",
                                      "possim_ticket", "possim_order_entry"};

// Classifies each lead byte. Below 0x80 there are no continuation bytes; C2 to DF take one, E0 to
// EF two, and F0 to F4 three. Any other byte of 0x80 or above is refused, which covers a stray
// continuation byte, C0, C1 and F5 and above.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (byte >= 0xC2 && byte <= 0xDF)
      extra = 1;
    else if ((byte & 0xF0) == 0xE0)
      extra = 2;
    else if (byte >= 0xF0 && byte <= 0xF4)
      extra = 3;
    else if (byte >= 0x80)
      return false;
    // The lead byte and its continuations must all be present. Example: C3 as the last byte leaves
    // size - i = 1, which is not more than extra = 1, so the text is refused.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// The envelope of every refused or failed answer: success false and msg.
Json Failure(const std::string& msg) {
  Json json;
  json["success"] = false;
  json["msg"] = msg;
  return json;
}

// Compact output with non-ASCII text left as it is. Invalid UTF-8 inside a value is replaced
// instead of making dump throw.
std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Case-insensitive starts-with test, so "Application/JSON;charset=GBK" passes; whatever follows
// the prefix is not checked.
bool StartsWithJsonType(const std::string& content_type) {
  std::string lower;
  for (char c : content_type)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("application/json", 0) == 0;
}

}  // namespace

// The database is checked before any route is registered, so a DbError leaves no half-configured
// server.
PosServer::PosServer(const ServerOptions& options)
    : options_(options), db_(options.db), latency_(options.seed) {
  db_.Connect();
  for (const char* table : kOwnTables)
    if (!db_.TableExists(table))
      throw DbError(std::string("table ") + table + " is missing: load sql/03_possim.sql into " +
                    options.db.database);
  // The library's default shares the port (SO_REUSEPORT) with any other server on it; a
  // second possim on 8091 must fail instead of taking half of the requests.
  http_.set_socket_options([](socket_t sock) {
    int yes = 1;
    // Only SO_REUSEADDR is set, so bind_to_port fails while another server is listening on the
    // same port.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int threads = options.threads;
  // One pool of options.threads workers serves every connection. A call waiting in Hold or in a
  // slow fault keeps its worker busy.
  http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  faults_.Set(options.fault);
  latency_.Set(options.latency);
  SetTokenLifetime(options.token_hours);
  // The captured group becomes request.matches[1], the path that Routes, the faults and the
  // request log are keyed by.
  http_.Post(R"(/vantry/(.+))",
             [this](const httplib::Request& request, httplib::Response& response) {
               HandleOperation(request, response);
             });
  AddAdminRoutes();
}

// stopping_ is set and every waiter is woken before the listener stops, so held answers, slow
// faults and trickles end at once. stopped_ is set only after kept-alive connections are dropped,
// and Serve waits for it.
void PosServer::Stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  http_.stop();
  // A kept-alive connection would hold its worker for the whole idle time.
  DropConnections(options_.port);
  {
    std::lock_guard lock(stop_mutex_);
    stopped_ = true;
  }
  stop_signal_.notify_all();
}

bool PosServer::Stopping() {
  std::lock_guard lock(stop_mutex_);
  return stopping_;
}

// held_ counts this call for as long as it waits. The result is true when the delay ran out and
// false when stopping_ turned true first.
bool PosServer::Hold(int delay_ms) {
  CallCount::Scope held(held_);
  std::unique_lock lock(stop_mutex_);
  return !stop_signal_.wait_for(lock, std::chrono::milliseconds(delay_ms),
                                [this] { return stopping_; });
}

bool PosServer::Bind() {
  if (!http_.bind_to_port(options_.bind.c_str(), options_.port)) return false;
  Print("-", "possim", "listening",
        options_.bind + ":" + std::to_string(options_.port) + " threads " +
            std::to_string(options_.threads));
  return true;
}

// If Stop is still running when the listener returns, this waits until Stop has finished;
// otherwise it returns at once.
void PosServer::Serve() {
  http_.listen_after_bind();
  // Stop() runs on another thread: the server is done once Stop() is.
  std::unique_lock lock(stop_mutex_);
  if (stopping_) stop_signal_.wait(lock, [this] { return stopped_; });
}

// Order of a call: log the body, check for stop, take the fault, draw the latency, apply the fault
// or run the operation, hold for the latency, drop the connection if the fault asks for it. finish
// records the outcome in the log and prints the line on every return path.
void PosServer::HandleOperation(const httplib::Request& request, httplib::Response& response) {
  CallCount::Scope in_flight(in_flight_);
  std::string path = request.matches[1];
  // The request is logged before any check, so refused and stopped calls also show in
  // /possim/requests.
  auto seq = requests_.Add(path, request.get_header_value("Content-Type"), request.body);
  std::string outcome, msg;
  auto finish = [&] {
    requests_.SetOutcome(seq, outcome, msg);
    Print(request.method, request.path, outcome, msg);
  };
  // After Stop nothing runs: the connection is dropped with no answer.
  if (Stopping()) {
    outcome = "stopped";
    DropConnection(request.local_port, request.remote_addr, request.remote_port);
    return finish();
  }
  std::optional<Fault> fault = faults_.Take(path);
  // Drawn for every call that gets past the stop check, including calls that a fault answers.
  const int delay_ms = latency_.Draw();
  bool answered = fault && ApplyFault(*fault, request, response, outcome);
  // A slow fault interrupted by Stop has already dropped the connection without running the
  // operation, so the latency is skipped.
  if (answered && outcome.ends_with("(stopped)")) return finish();  // a slow fault cut short
  if (!answered) {
    Json answer = Execute(path, request.body, request, outcome);
    msg = answer.value("msg", "");
    // Only an unknown path gets 404; refusals and internal errors answer 200 with success false.
    response.status = outcome == "unknown path" ? 404 : 200;
    if (fault && fault->mode == FaultMode::kTrickle) {
      // Carried out; the answer follows one byte per interval, as long as the client waits.
      outcome = "fault:trickle (" + outcome + ")";
      TrickleAnswer(Dump(answer), fault->interval_ms, response);
    } else {
      response.set_content(Dump(answer), kJsonType);
    }
  }
  // The POS's answer time: the operation is done, its answer (or the fault's) waits, outside
  // the database lock so that other calls go on meanwhile.
  if (delay_ms > 0 && !Hold(delay_ms)) {
    outcome += " (stopped)";
    DropConnection(request.local_port, request.remote_addr, request.remote_port);
    return finish();
  }
  // For a drop fault the operation never runs and the response stays empty; the connection is cut
  // after any latency. If no such connection is found, the outcome says so.
  if (fault && fault->mode == FaultMode::kDrop &&
      !DropConnection(request.local_port, request.remote_addr, request.remote_port))
    outcome += " (not found)";
  finish();
}

bool PosServer::ApplyFault(const Fault& fault, const httplib::Request& request,
                           httplib::Response& response, std::string& outcome) {
  // Set before the switch, so the outcome names the mode in every case that answers.
  outcome = std::string("fault:") + FaultModeName(fault.mode);
  switch (fault.mode) {
    case FaultMode::kNone:
      return false;
    case FaultMode::kSlow: {
      // The operation still runs, only late, like a busy POS.
      std::unique_lock lock(stop_mutex_);
      // When the delay runs out without a stop, false is returned so the operation is carried out
      // late.
      if (!stop_signal_.wait_for(lock, std::chrono::milliseconds(fault.delay_ms),
                                 [this] { return stopping_; }))
        return false;
      outcome += " (stopped)";
      DropConnection(request.local_port, request.remote_addr, request.remote_port);
      return true;
    }
    case FaultMode::kHttp500:
      response.status = 500;
      response.set_content("服务器内部错误", "text/plain; charset=UTF-8");
      return true;
    case FaultMode::kNotJson:
      // Holds the word success, so a client must parse it to find that it is not JSON.
      response.set_content(R"({"success":true,"msg":"处理中)", kJsonType);
      return true;
    case FaultMode::kNoSuccess:
      response.set_content(R"({"code":"0","msg":"系统维护中"})", kJsonType);
      return true;
    case FaultMode::kDrop:
      return true;  // dropped once the latency, if any, has passed
    case FaultMode::kTrickle:
      return false;  // carried out, then answered slowly
    case FaultMode::kDeep: {
      // "data" nested `depth` arrays deep: a client that copies or walks it recursively
      // runs out of stack.
      std::string text = R"({"success":true,"msg":"ok","data":)";
      // Example: a depth of 3 gives "data":[[[]]].
      text.append(static_cast<size_t>(fault.depth), '[');
      text.append(static_cast<size_t>(fault.depth), ']');
      text += "}";
      response.set_content(std::move(text), kJsonType);
      return true;
    }
    case FaultMode::kRedirect:
      // A client that follows a 307 repeats the same POST at fault.location.
      response.status = 307;
      response.set_header("Location", fault.location);
      return true;
  }
  return false;
}

// Checks run in this order: route, Content-Type, UTF-8, JSON, header members, then the token, and
// only then the operation. outcome is set to "refused" first, so every early Failure below is
// reported as refused.
Json PosServer::Execute(const std::string& path, const std::string& body,
                        const httplib::Request& request, std::string& outcome) {
  const Route* route = nullptr;
  for (const Route& each : Routes())
    if (path == each.path) route = &each;
  if (route == nullptr) {
    outcome = "unknown path";
    return Failure("接口不存在：/vantry/" + path);
  }
  outcome = "refused";
  if (!StartsWithJsonType(request.get_header_value("Content-Type")))
    return Failure("Content-Type应为application/json");
  if (!IsUtf8(body)) return Failure("请求报文不是UTF-8编码");
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return Failure("请求报文不是有效的JSON");
  try {
    Fields fields(json, "");
    Fields header = fields.Object("reqHeader");
    // These members are read only to check them; their values are not used.
    for (const char* name : {"identifyCode", "ipAddress", "traceId", "version"})
      header.String(name);
    std::string token = route->needs_token ? header.String("accessToken") : "";
    // The lock is taken only after parsing, so malformed requests never wait for the database.
    // Operations run one at a time.
    std::lock_guard lock(db_mutex_);
    db_.Connect();
    if (route->needs_token) CheckToken(db_, token);
    // If the operation throws, Commit is skipped.
    Transaction transaction(db_);
    Answer answer = route->run(db_, fields);
    transaction.Commit();
    outcome = "ok";
    Json result;
    result["success"] = true;
    result["msg"] = answer.msg;
    result["data"] = std::move(answer.data);
    return result;
  } catch (const Refusal& refusal) {
    return Failure(refusal.what());
  } catch (const DbError& error) {
    outcome = "error";
    Print("-", "database", "error", error.what());
    return Failure("服务器内部错误：数据库访问失败");
  } catch (const std::exception& error) {
    outcome = "error";
    Print("-", "internal", "error", error.what());
    return Failure("服务器内部错误");
  }
}

// The answer text is held by a shared pointer because the provider is called after this function
// returns. Each call waits one interval and then writes the byte at offset. Example: 40 bytes at
// 100 ms take about 4 s.
void PosServer::TrickleAnswer(std::string text, int interval_ms, httplib::Response& response) {
  auto shared = std::make_shared<std::string>(std::move(text));
  response.set_content_provider(
      shared->size(), kJsonType,
      [this, shared, interval_ms](size_t offset, size_t, httplib::DataSink& sink) {
        std::unique_lock lock(stop_mutex_);
        // Returning false on Stop ends the answer part way.
        if (stop_signal_.wait_for(lock, std::chrono::milliseconds(interval_ms),
                                  [this] { return stopping_; }))
          return false;
        lock.unlock();
        return sink.write(shared->data() + offset, 1);
      });
}

void PosServer::AddAdminRoutes() {
  http_.Get("/possim/fault", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(Dump(FaultToJson(faults_.Current())), kJsonType);
  });
  http_.Post("/possim/fault", [this](const httplib::Request& request, httplib::Response& response) {
    // The body is parsed without exceptions. A Refusal from FaultFromJson answers 400 with the
    // failure envelope.
    Json body = Json::parse(request.body, nullptr, false);
    try {
      Fault fault = FaultFromJson(body);
      faults_.Set(fault);
      Json answer;
      answer["success"] = true;
      answer["fault"] = FaultToJson(fault);
      response.set_content(Dump(answer), kJsonType);
      Print(request.method, request.path, "ok", FaultModeName(fault.mode));
    } catch (const Refusal& refusal) {
      response.status = 400;
      response.set_content(Dump(Failure(refusal.what())), kJsonType);
    }
  });
  http_.Get("/possim/latency", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(Dump(LatencyToJson(latency_.Current(), latency_.Seed())), kJsonType);
  });
  http_.Post("/possim/latency",
             [this](const httplib::Request& request, httplib::Response& response) {
               Json body = Json::parse(request.body, nullptr, false);
               try {
                 std::optional<std::uint64_t> seed;
                 Latency latency = LatencyFromJson(body, seed);
                 // The seed is changed only when the body gives one, and before the new latency
                 // takes effect.
                 if (seed) latency_.Reseed(*seed);
                 latency_.Set(latency);
                 Json answer;
                 answer["success"] = true;
                 answer["latency"] = LatencyToJson(latency, latency_.Seed());
                 response.set_content(Dump(answer), kJsonType);
                 Print(request.method, request.path, "ok",
                       std::to_string(latency.median_ms) + ":" + std::to_string(latency.p99_ms));
               } catch (const Refusal& refusal) {
                 response.status = 400;
                 response.set_content(Dump(Failure(refusal.what())), kJsonType);
               }
             });
  http_.Get("/possim/calls", [this](const httplib::Request&, httplib::Response& response) {
    Json answer;
    answer["inFlight"] = in_flight_.Current();
    answer["maxInFlight"] = in_flight_.Max();
    answer["held"] = held_.Current();
    answer["maxHeld"] = held_.Max();
    answer["threads"] = options_.threads;
    response.set_content(Dump(answer), kJsonType);
  });
  http_.Delete("/possim/calls", [this](const httplib::Request&, httplib::Response& response) {
    // Only the maxima are reset; calls in flight or held still count.
    in_flight_.ResetMax();
    held_.ResetMax();
    response.set_content(R"({"success":true})", kJsonType);
  });
  http_.Get(
      "/possim/requests", [this](const httplib::Request& request, httplib::Response& response) {
        // A missing path parameter reads as empty, which lists every request.
        response.set_content(Dump(requests_.ToJson(request.get_param_value("path"))), kJsonType);
      });
  http_.Get("/possim/requests/last", [this](const httplib::Request& request,
                                            httplib::Response& response) {
    auto last = requests_.Last(request.get_param_value("path"));
    // No matching request gives 404 with an empty body.
    if (!last) {
      response.status = 404;
      return;
    }
    // The exact bytes received are echoed with the sender's content type, so a test can compare
    // them byte for byte.
    response.set_content(
        last->body, last->content_type.empty() ? "application/octet-stream" : last->content_type);
  });
  http_.Delete("/possim/requests", [this](const httplib::Request&, httplib::Response& response) {
    requests_.Clear();
    response.set_content(R"({"success":true})", kJsonType);
  });
}

// The timestamp is local time. print_mutex_ keeps lines from concurrent workers whole, and endl
// flushes each line.
void PosServer::Print(const std::string& method, const std::string& path,
                      const std::string& outcome, const std::string& msg) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::lock_guard lock(print_mutex_);
  std::cout << stamp << ' ' << method << ' ' << path << ' ' << outcome;
  if (!msg.empty()) std::cout << ' ' << msg;
  std::cout << std::endl;
}

}  // namespace possim
