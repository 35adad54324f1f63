#include "gateway/gateway_service.h"

#include <sys/stat.h>

#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/schema.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/pos_transport.h"

namespace gateway {

using exchange::G;

GatewayService::GatewayService(std::string program_folder, LogPane& pane)
    : identity_(DeriveIdentity(program_folder)), log_(identity_.log_folder, &pane) {
  default_messages_ = std::make_unique<HeadlessMessages>(log_);
  messages_ = default_messages_.get();
}

GatewayService::~GatewayService() = default;

bool GatewayService::Start(int64_t endpoint) {
  if (!LoadConfig(identity_.program_folder, config_)) {
    // The file name alone does not tell a newcomer where the gateway looked.
    messages_->ShowMsg(
        G("未发现KelmarHand.ini配置文件! ") + G(ConfigPath(identity_.program_folder)), "S");
    return false;
  }
  log_.SetShowAllLogs(config_.show_all_logs == 1);
  if (!ConnectLocalDb(db_, config_)) {
    // Which server was tried and what it said; the password never appears in either.
    const DbSettings tried = DbSettingsFrom(config_);
    messages_->ShowMsg(G("本地数据库连接失败! ") + tried.host + ":" + std::to_string(tried.port) +
                           G(" 用户 ") + tried.user + G("，原因：") + db_.last_error(),
                       "S");
    return false;
  }
  try {
    EnsureSchema(db_);
  } catch (const std::exception& error) {
    log_.WriteLog(Logger::kNormal, G("建表检查失败：") + error.what());
  }
  pos_info_ = LoadPosInfo(db_);
  WriteHotelName();

  std::string server_ip = config_.server_ip;
  pos_ = std::make_unique<PosContext>(
      PosContext{config_, identity_, pos_info_, day_, log_, db_,
                 [server_ip](const std::string& path, const std::string& body) {
                   return PostPosJson(PosUrl(server_ip, path), body);
                 }});
  command_context_ =
      std::make_unique<CommandContext>(CommandContext{log_, config_, db_, pos_.get()});
  processor_ = std::make_unique<CommandProcessor>(*command_context_);
  link_ =
      std::make_unique<GatewayLink>(identity_.program_folder, log_,
                                    [this](exchange::Lines& lines) { processor_->Process(lines); });
  // The driver's operator login: checked with the POS server, nothing stored.
  link_->SetLoginCheck([this](const std::string& code, const std::string& password) {
    return Login(*pos_, "", "", code, password, /*store=*/false).result.ok();
  });
  driver_ = std::make_unique<DriverControl>(identity_.program_folder, config_.orvex_file_name, log_,
                                            endpoint);

  log_.WriteLog(Logger::kNormal, G("Kelmar无线手持机通讯程序 ") + identity_.version +
                                     G(" 已启动，通讯端点 ") + std::to_string(endpoint));
  if (config_.auto_open_orvex == 1) driver_->LaunchClicked();
  return true;
}

void GatewayService::WriteHotelName() {
  // The driver greets a handheld that powers on with the restaurant's name.
  if (pos_info_.org_name.empty()) return;
  std::string folder = exchange::ExchangeFolder(identity_.program_folder);
  ::mkdir(folder.c_str(), 0755);
  std::string path = exchange::JoinPath(folder, exchange::kHotelNameFile);
  if (!exchange::WriteLines(path, {pos_info_.org_name}))
    log_.WriteLog(Logger::kNormal, G("写入酒店名称文件失败：") + path);
}

bool GatewayService::OnLinkMessage(const exchange::LinkMessage& message) {
  if (message.msg == exchange::kWmClose) return true;
  link_->OnMessage(message);
  return false;
}

void GatewayService::Close() {
  if (closed_ || !driver_) return;
  closed_ = true;
  db_.Close();
  driver_->Close(link_->peer());
  driver_->Destroy();
}

}  // namespace gateway
