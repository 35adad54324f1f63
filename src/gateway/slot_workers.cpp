#include "gateway/slot_workers.h"

#include <cerrno>
#include <future>

#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/commands/request_tables.h"
#include "gateway/core/log.h"
#include "gateway/posapi/pos_transport.h"

namespace gateway {

using exchange::G;

SlotWorkers::SlotWorkers(std::string site_folder, const Config& settings, const Identity& identity,
                         const PosInfo& pos_info, Logger& log, PosTransport transport,
                         ReplyReady reply_ready, std::chrono::milliseconds pos_deadline)
    : site_folder_(std::move(site_folder)),
      identity_(identity),
      pos_info_(pos_info),
      log_(log),
      transport_(std::move(transport)),
      reply_ready_(std::move(reply_ready)),
      pos_deadline_(pos_deadline),
      replies_(exchange::JoinPath(site_folder_, kRecentRepliesFile)),
      settings_(settings) {
  const std::string problem = replies_.Load();
  if (!problem.empty()) log_.WriteLog(Logger::kWarning, problem);
}

SlotWorkers::~SlotWorkers() {
  Stop();
}

void SlotWorkers::PublishSettings(const Config& settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
}

void SlotWorkers::Request(int64_t slot, const std::string& driver_run) {
  Run(static_cast<int>(slot),
      [this, driver_run](SlotSession& session) { AnswerRequest(session, driver_run); });
}

bool SlotWorkers::Run(int slot, Work work) {
  std::lock_guard lock(mutex_);
  if (stopping_ || slot < 1) return false;
  auto& worker = workers_[slot];
  if (!worker) {
    worker = std::make_unique<Worker>();
    worker->slot = slot;
    Worker& started = *worker;
    worker->thread = std::thread([this, &started] { Loop(started); });
  }
  worker->work.push_back(std::move(work));
  worker->wake.notify_one();
  return true;
}

bool SlotWorkers::RunAndWait(int slot, const Work& work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  if (!Run(slot, [done, &work](SlotSession& session) {
        try {
          work(session);
          done->set_value();
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      }))
    return false;
  try {
    result.get();
  } catch (const std::future_error&) {
    return false;  // dropped by a stop before it ran
  }
  return true;
}

void SlotWorkers::Stop() {
  std::map<int, std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    refuse_calls_ = true;
    for (auto& [slot, worker] : workers_) {
      if (!worker->work.empty())
        log_.WriteLog(Logger::kWarning, G("网关正在关闭，通道") + std::to_string(slot) +
                                            G("排队的") + std::to_string(worker->work.size()) +
                                            G("项工作未执行"));
      worker->wake.notify_one();
    }
  }
  // The workers are only read from here on: the map changes no more once stopping_ is set.
  for (auto& [slot, worker] : workers_)
    if (worker->thread.joinable()) worker->thread.join();
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);  // dropped work goes away here, outside the workers
  }
}

void SlotWorkers::Loop(Worker& worker) {
  SlotSession session;
  session.slot = worker.slot;
  for (;;) {
    Work work;
    {
      std::unique_lock lock(mutex_);
      worker.wake.wait(lock, [&] { return stopping_ || !worker.work.empty(); });
      if (stopping_) return;
      work = std::move(worker.work.front());
      worker.work.pop_front();
    }
    Prepare(session);
    try {
      work(session);
    } catch (const std::exception& error) {
      log_.WriteLog(Logger::kError, G("处理异常：") + error.what());
    } catch (...) {
      log_.WriteLog(Logger::kError, G("处理异常：") + G("未知错误"));
    }
  }
}

void SlotWorkers::Prepare(SlotSession& session) {
  {
    std::lock_guard lock(settings_mutex_);
    session.config = settings_;
  }
  if (!session.pos) {
    // Each worker's transport refuses a call once the gateway stops, so a worker ends with
    // the call it is in instead of starting the next one of its command.
    session.pos = std::make_unique<PosContext>(
        PosContext{session.config, identity_, pos_info_, session.day, log_, session.db,
                   [this](const std::string& path, const std::string& body) {
                     if (refuse_calls_) throw PosTransportError(G("网关正在关闭，请求未发送"));
                     return transport_(path, body);
                   }});
    session.commands = std::make_unique<CommandContext>(
        CommandContext{log_, session.config, session.db, session.pos.get(), session.slot});
    session.processor = std::make_unique<CommandProcessor>(*session.commands);
  }
  // A connection that failed is tried again before each piece of work; one that dropped
  // is opened again by the database layer. Either way only this slot waits for it.
  if (!session.db.connected() && !ConnectLocalDb(session.db, session.config))
    log_.WriteLog(Logger::kError, G("通道") + std::to_string(session.slot) + " " +
                                      ConnectFailureMessage(session.config, session.db));
}

std::string SlotWorkers::RequestPath(int slot) const {
  return exchange::JoinPath(exchange::ExchangeFolder(site_folder_),
                            exchange::RequestFileName(slot));
}

void SlotWorkers::AnswerRequest(SlotSession& session, const std::string& driver_run) {
  LogBlock block(log_);
  std::string error;
  if (!exchange::PrepareExchangeFolder(site_folder_, &error)) {
    log_.WriteLog(Logger::kNormal, G("交换文件夹不可用：") + exchange::ToGbk(error));
    return;
  }
  const std::string request_path = RequestPath(session.slot);
  RequestFile request;
  exchange::FileRead read = ReadRequestFile(request_path, request);
  if (read != exchange::FileRead::kOk) {
    // No reply and no answer: the driver's wait for this slot runs out.
    log_.WriteLog(Logger::kNormal,
                  G("读取请求文件失败：") + request_path + " " + exchange::DescribeFileRead(read));
    return;
  }
  // A second notice of a file already taken (the driver announces a request it could not
  // write, and its previous file is still there) would carry that request out twice.
  if (request.stamp == session.last_request) {
    log_.WriteLog(Logger::kDetail,
                  G("请求文件未变，忽略重复通知：通道") + std::to_string(session.slot));
    return;
  }
  session.last_request = request.stamp;
  const std::string header = request.lines.empty() ? std::string() : request.lines.front();

  // The driver that announced the original was relaunched (or the gateway restarted with
  // it) and lost its memory of it: the handheld, having read nothing, sent it again.
  if (std::optional<exchange::Lines> reply =
          replies_.Replay(session.slot, request.lines, request.written, driver_run)) {
    log_.WriteLog(Logger::kNormal, G("重复请求(通讯程序重启前已执行),重发原回复: ") + header);
    LogSaveProblem();
    SendReply(session, *reply, block);
    return;
  }
  LogSaveProblem();

  TableLocks::Held tables = table_locks_.Lock(RequestTables(request.lines));
  if (refuse_calls_) {
    log_.WriteLog(Logger::kWarning, G("网关正在关闭，请求未执行: ") + header);
    return;
  }
  if (TooOldToStart(request.written, std::chrono::system_clock::now(), pos_deadline_)) {
    log_.WriteLog(Logger::kWarning, G("请求已超过通讯程序等待时间,未执行: ") + header);
    return;
  }
  const exchange::Lines carried_out = request.lines;
  session.processor->Process(request.lines);
  // Remembered before the driver is told: a driver or gateway that ends from here on leaves
  // the reply for the handheld's repeat.
  replies_.Remember(session.slot, carried_out, request.lines, request.written, driver_run);
  LogSaveProblem();
  SendReply(session, request.lines, block);
}

void SlotWorkers::SendReply(SlotSession& session, const exchange::Lines& reply, LogBlock& block) {
  const std::string reply_path = exchange::JoinPath(exchange::ExchangeFolder(site_folder_),
                                                    exchange::ReplyFileName(session.slot));
  if (!exchange::WriteExchangeLines(reply_path, reply)) {
    log_.WriteLog(Logger::kNormal,
                  G("写入应答文件失败：") + exchange::DescribeFileWrite(reply_path, errno));
    return;
  }
  block.Flush();  // the request's lines stand in the log before the driver reads its reply
  reply_ready_(session.slot);
}

void SlotWorkers::LogSaveProblem() {
  const std::string problem = replies_.TakeSaveProblem();
  if (!problem.empty()) log_.WriteLog(Logger::kWarning, problem);
}

}  // namespace gateway
