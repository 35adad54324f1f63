#include "gateway/one_shot.h"

#include <cstdio>

#include "exchange/gbk.h"
#include "exchange/safe_file.h"
#include "exchange/text_lines.h"
#include "gateway/core/schema.h"
#include "gateway/mapping/handheld_numbers.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/pos_transport.h"

namespace gateway {
namespace {

// A request file a person wrote in a terminal is UTF-8; one the driver wrote is GBK.
// Chinese GBK text is practically never valid UTF-8, so valid UTF-8 with bytes above
// 0x7F is taken for UTF-8.
bool LooksLikeUtf8(const std::string& text) {
  bool wide = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    wide = wide || length > 1;
    i += length;
  }
  return wide;
}

void PrintLine(const std::string& gbk) {
  std::printf("%s\n", exchange::ToUtf8(gbk).c_str());
}

}  // namespace

std::string LastLinePane::LastText() const {
  // "yyyy-MM-dd HH:mm:ss" and four spaces.
  return last_.size() > 23 ? last_.substr(23) : last_;
}

OneShotSession::OneShotSession(const std::string& site_folder)
    : identity_(DeriveIdentity(site_folder)), log_(identity_.log_folder, &last_line_) {}

std::unique_ptr<OneShotSession> OneShotSession::Open(const std::string& site_folder,
                                                     std::string* error) {
  std::unique_ptr<OneShotSession> session(new OneShotSession(site_folder));
  const std::string folder = session->identity_.site_folder;
  const ConfigRead read = LoadConfig(folder, session->config_);
  if (read.status == ConfigRead::Status::kMissing) {
    *error = "未发现KelmarHand.ini配置文件! " + ConfigPath(folder);
    return nullptr;
  }
  if (read.status == ConfigRead::Status::kRefused) {
    *error = exchange::ToUtf8(read.note);
    return nullptr;
  }
  session->log_.SetShowAllLogs(session->config_.show_all_logs == 1);
  if (!read.note.empty()) session->log_.WriteLog(Logger::kNormal, read.note);
  session->KeepLogs();
  return Connect(std::move(session), error);
}

std::unique_ptr<OneShotSession> OneShotSession::OpenWith(const std::string& site_folder,
                                                         const Config& config, std::string* error) {
  std::unique_ptr<OneShotSession> session(new OneShotSession(site_folder));
  session->config_ = config;
  session->KeepLogs();
  return Connect(std::move(session), error);
}

void OneShotSession::KeepLogs() {
  // As the service does at its start. Waited for: the action's own lines stay the last
  // ones (the failure message is taken from them), and nothing runs on when it ends.
  log_.SetRetention(RetentionFromSettings(config_.log_keep_days, config_.log_max_mb),
                    identity_.site_folder + kTestRecordFolderName);
  log_.WaitForHousekeeping();
}

std::unique_ptr<OneShotSession> OneShotSession::Connect(std::unique_ptr<OneShotSession> session,
                                                        std::string* error) {
  if (!ConnectLocalDb(session->db_, session->config_)) {
    *error = exchange::ToUtf8(ConnectFailureMessage(session->config_, session->db_));
    return nullptr;
  }
  // The gateway's own tables, created when missing as the service does at start-up, so an
  // action on a fresh database finds them.
  try {
    EnsureSchema(session->db_);
  } catch (const std::exception& failure) {
    *error = "建表检查失败：" + exchange::ToUtf8(failure.what());
    return nullptr;
  }
  RewriteOldHandCodes(session->db_, session->log_);
  session->pos_info_ = LoadPosInfo(session->db_);
  std::string server_ip = session->config_.server_ip;
  session->pos_ = std::make_unique<PosContext>(PosContext{
      session->config_, session->identity_, session->pos_info_, session->day_, session->log_,
      session->db_, [server_ip](const std::string& path, const std::string& body) {
        return PostPosJson(PosUrl(server_ip, path), body);
      }});
  session->command_context_ = std::make_unique<CommandContext>(
      CommandContext{session->log_, session->config_, session->db_, session->pos_.get()});
  session->processor_ = std::make_unique<CommandProcessor>(*session->command_context_);
  return session;
}

int RunRegister(OneShotSession& session) {
  PosResult result = Register(session.pos());
  if (result.ok()) {
    std::printf("设备注册成功: %s\n", exchange::ToUtf8(session.identity().identify_code).c_str());
    return kActionDone;
  }
  // The log's last line holds the reason: the server's message or the transport's error.
  std::fprintf(stderr, "KelmarHand: %s\n",
               exchange::ToUtf8(session.last_line().LastText()).c_str());
  return kActionFailed;
}

int RunSimulate(OneShotSession& session, int slot, const std::string& file) {
  std::string content;
  exchange::FileRead read = exchange::ReadRegularFile(file, content, size_t{1} << 20, true);
  if (read != exchange::FileRead::kOk) {
    std::fprintf(stderr, "KelmarHand: cannot read %s: %s\n", file.c_str(),
                 exchange::ToUtf8(exchange::DescribeFileRead(read)).c_str());
    return kActionFailed;
  }
  if (LooksLikeUtf8(content)) content = exchange::ToGbk(content);
  exchange::Lines lines = exchange::SplitLines(content);
  bool blank = true;
  for (const auto& line : lines)
    blank = blank && line.find_first_not_of(" \t") == std::string::npos;
  if (blank) {
    std::fprintf(stderr, "KelmarHand: 模拟基站数据为空,不能进行模拟测试\n");
    return kActionFailed;
  }
  session.log().WriteLog(Logger::kNormal,
                         exchange::G("模拟测试：通道") + std::to_string(slot) + " " + file);
  session.command_context().slot = slot;
  session.processor().Process(lines);
  for (const auto& line : lines) PrintLine(line);
  return kActionDone;
}

}  // namespace gateway
