/*
 * Runs an operator-typed request through command processing as if it came from a handheld on a
 * given slot. A blank request is refused before anything is touched, and the token copy, when
 * asked for, runs before any file work. The request is written as the slot's request file and read
 * back, and the lines read back are processed in place into the reply. The reply is returned and
 * logged, and nothing is written back for the driver.
 */
#include "gateway/simulation_test.h"

#include <cerrno>

#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "gateway/commands/command_processor.h"
#include "gateway/core/database.h"
#include "gateway/core/log.h"

namespace gateway {
namespace {

using exchange::G;
using Status = SimulationOutcome::Status;

// A request with no lines, or only lines of spaces, tabs, CR and LF, is blank.
bool IsBlank(const exchange::Lines& lines) {
  for (const auto& line : lines)
    if (line.find_first_not_of(" \t\r\n") != std::string::npos) return false;
  return true;
}

// Every handheld's stored token becomes the POS's current one; false with the database's
// error in `error` when the read or the update fails.
bool CopyAccessToken(Database& db, std::string* error) {
  if (!db.OpenQuery("select local_field from tbl_local_cache where local_key='accessToken' ")) {
    *error = db.last_error();
    return false;
  }
  std::string token;
  Query& query = db.query();
  // With several cached rows the last one wins; with none the update still runs with an empty
  // token.
  if (!query.IsEmpty()) {
    query.Last();
    token = query.Field("local_field");
  }
  if (!db.ExecSql(
          Sql(" update tbl_handzr_set set account_token='{}' where hand_type='ZR' ", {token}))) {
    *error = db.last_error();
    return false;
  }
  return true;
}

SimulationOutcome Failed(Status status, std::string error) {
  SimulationOutcome outcome;
  outcome.status = status;
  outcome.error = std::move(error);
  return outcome;
}

}  // namespace

// Empty text, any non-digit, or more than nine digits gives 1; nine digits always fit in an int,
// so stoi cannot overflow, and "0" gives 0.
int SimulationSlot(const std::string& entry) {
  if (entry.empty() || entry.size() > 9 ||
      entry.find_first_not_of("0123456789") != std::string::npos)
    return 1;
  return std::stoi(entry);
}

SimulationOutcome RunSimulationTest(Database& db, CommandProcessor& processor, Logger& log,
                                    const std::string& site_folder, const exchange::Lines& request,
                                    int slot, bool update_token) {
  if (IsBlank(request)) return Failed(Status::kEmpty, G("模拟基站数据为空,不能进行模拟测试"));
  std::string error;
  if (update_token && !CopyAccessToken(db, &error)) return Failed(Status::kTokenFailed, error);

  // The request goes through the slot's request file, as a handheld's request does.
  if (!exchange::PrepareExchangeFolder(site_folder, &error))
    return Failed(Status::kFileFailed, G("交换文件夹不可用：") + exchange::ToGbk(error));
  const std::string path =
      exchange::JoinPath(exchange::ExchangeFolder(site_folder), exchange::RequestFileName(slot));
  if (!exchange::WriteExchangeLines(path, request))
    return Failed(Status::kFileFailed,
                  G("写入请求文件失败：") + exchange::DescribeFileWrite(path, errno));
  SimulationOutcome outcome;
  // The request as read back becomes the starting content of `reply`.
  exchange::FileRead read = exchange::ReadExchangeLines(path, outcome.reply);
  if (read != exchange::FileRead::kOk)
    return Failed(Status::kFileFailed,
                  G("读取请求文件失败：") + path + " " + exchange::DescribeFileRead(read));

  // Process rewrites the lines in place, so afterwards `reply` holds the answer, and `status`
  // keeps its default kDone.
  processor.Process(outcome.reply);
  log.WriteLog(Logger::kNormal, G("模拟测试回复："));
  for (const auto& line : outcome.reply) log.WriteLog(Logger::kNormal, line);
  return outcome;
}

}  // namespace gateway
