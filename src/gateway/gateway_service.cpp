#include "gateway/gateway_service.h"

#include <cerrno>
#include <cstdio>

#include "exchange/exchange_files.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/text_lines.h"
#include "gateway/core/schema.h"
#include "gateway/mapping/handheld_numbers.h"
#include "gateway/mapping/map_sync.h"
#include "gateway/posapi/device_operations.h"
#include "gateway/posapi/pos_transport.h"

namespace gateway {

using exchange::G;

GatewayService::GatewayService(const exchange::SiteFolders& folders, LogPane& pane)
    : identity_(DeriveIdentity(folders)), log_(identity_.log_folder, &pane) {
  default_messages_ = std::make_unique<HeadlessMessages>(log_);
  messages_ = default_messages_.get();
}

GatewayService::GatewayService(const std::string& site_folder, LogPane& pane)
    : GatewayService(exchange::SiteFolders{site_folder, site_folder,
                                           exchange::SiteFolders::Source::kBesideExecutable},
                     pane) {}

GatewayService::~GatewayService() {
  // The workers post through the link and log: they end before either goes away.
  if (workers_) workers_->Stop();
}

bool GatewayService::Start(int64_t endpoint, DriverStart launch) {
  if (!TakeFolder()) return false;
  const ConfigRead read = LoadConfig(identity_.site_folder, config_);
  if (read.status == ConfigRead::Status::kMissing) {
    // The file name alone does not tell a newcomer where the gateway looked.
    messages_->ShowMsg(G("未发现KelmarHand.ini配置文件! ") + G(ConfigPath(identity_.site_folder)),
                       "S");
    return false;
  }
  if (read.status == ConfigRead::Status::kRefused) {
    // Every key would take its default: the wrong database, the switches off.
    messages_->ShowMsg(read.note, "S");
    return false;
  }
  if (!read.note.empty()) log_.WriteLog(Logger::kNormal, read.note);
  TightenConfig();
  log_.SetShowAllLogs(config_.show_all_logs == 1);
  log_.SetRetention(RetentionFromSettings(config_.log_keep_days, config_.log_max_mb),
                    identity_.site_folder + kTestRecordFolderName);
  if (!IsPlainFileName(config_.orvex_file_name)) {
    // Launched, found and stopped by this name: a path would make another program "the
    // driver", and stopping it would signal every process of that program.
    messages_->ShowMsg(
        G("配置文件") + G(ConfigPath(identity_.site_folder)) + G("中OrvexFileName=\"") +
            config_.orvex_file_name +
            G("\"不能使用：通讯程序只能是程序文件夹中的文件名，不能为空，不能含路径"),
        "S");
    return false;
  }
  if (!ConnectLocalDb(db_, config_)) {
    messages_->ShowMsg(ConnectFailureMessage(config_, db_), "S");
    return false;
  }
  try {
    EnsureSchema(db_);
  } catch (const std::exception& error) {
    log_.WriteLog(Logger::kError, G("建表检查失败：") + error.what());
  }
  RewriteOldHandCodes(db_, log_);
  // New POS items get their mapping rows; a pass that fails leaves what is there.
  try {
    log_.WriteLog(Logger::kNormal,
                  G("同步映射数据完成，") + MapSyncSummary(SyncAllMaps(db_, log_)));
  } catch (const std::exception& error) {
    log_.WriteLog(Logger::kError, G("同步映射数据失败：") + error.what());
  }
  pos_info_ = LoadPosInfo(db_);
  WriteHotelName();

  std::string server_ip = config_.server_ip;
  PosTransport transport = [server_ip](const std::string& path, const std::string& body) {
    return PostPosJson(PosUrl(server_ip, path), body);
  };
  pos_ = std::make_unique<PosContext>(
      PosContext{config_, identity_, pos_info_, day_, log_, db_, transport});
  const DriverSite driver = DriverOf(identity_, config_.orvex_file_name);
  link_ = std::make_unique<GatewayLink>(
      driver, log_,
      [this](int64_t slot, const std::string& driver_run) { workers_->Request(slot, driver_run); });
  workers_ = std::make_unique<SlotWorkers>(
      identity_.site_folder, config_, identity_, pos_info_, log_, transport,
      [this](int64_t slot) { link_->PostToPeer(exchange::kWmLink, 0, slot); },
      PosCallLimits{}.deadline);
  // The driver's operator login: checked with the POS server, nothing stored.
  link_->SetLoginCheck([this](const std::string& code, const std::string& password) {
    return Login(*pos_, "", "", code, password, /*store=*/false).result.ok();
  });
  driver_ = std::make_unique<DriverControl>(driver, log_, endpoint);
  driver_->SetRetireHook([this](pid_t pid) { link_->Retire(pid); });

  log_.WriteLog(Logger::kNormal, G("Kelmar无线手持机通讯程序 ") + identity_.version +
                                     G(" 已启动，通讯端点 ") + std::to_string(endpoint));
  // A service has no launch button to wait for: it serves the handhelds at once.
  if (launch == DriverStart::kAtOnce || config_.auto_open_orvex == 1) driver_->LaunchClicked();
  return true;
}

void GatewayService::WriteHotelName() {
  // The driver greets a handheld that powers on with the restaurant's name.
  if (pos_info_.org_name.empty()) return;
  std::string folder = exchange::ExchangeFolder(identity_.site_folder);
  std::string error;
  if (!exchange::PrepareExchangeFolder(identity_.site_folder, &error)) {
    log_.WriteLog(Logger::kError, G("交换文件夹不可用：") + exchange::ToGbk(error));
    return;
  }
  std::string path = exchange::JoinPath(folder, exchange::kHotelNameFile);
  if (!exchange::WriteLines(path, {pos_info_.org_name}))
    log_.WriteLog(Logger::kError,
                  G("写入酒店名称文件失败：") + exchange::DescribeFileWrite(path, errno));
}

void GatewayService::TightenConfig() {
  auto mode = TightenConfigFile(identity_.site_folder);
  if (!mode) return;
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", *mode);
  log_.WriteLog(Logger::kWarning, G("警告：配置文件") + ConfigPath(identity_.site_folder) +
                                      G("含数据库密码却可被其他用户读取（权限") + octal +
                                      G("），已改为仅本用户可读写（0600）"));
}

bool GatewayService::TakeFolder() {
  pid_t holder = 0;
  std::string error;
  if (folder_lock_.Acquire(identity_.site_folder, &holder, &error)) return true;
  if (holder > 0)
    messages_->ShowMsg(G("本文件夹已有KelmarHand在运行（进程号 ") + std::to_string(holder) +
                           G("），不能再启动第二个：") + identity_.site_folder,
                       "S");
  else
    messages_->ShowMsg(G("不能锁定程序文件夹：") + error, "S");
  return false;
}

bool GatewayService::OnLinkMessage(const exchange::LinkMessage& message) {
  // WM_CLOSE counts only from the bound driver; the link decides.
  if (!link_->OnMessage(message)) return false;
  // The driver ended (stopped from outside, or its own window closed) and asks the gateway
  // to close as well. A service manager that restarts the gateway brings both back.
  log_.WriteLog(Logger::kNormal,
                G("通讯程序已退出（端点") + std::to_string(message.sender) + G("），网关随之关闭"));
  return true;
}

bool GatewayService::PostShowDownload() {
  return link_ && link_->PostToPeer(exchange::kWmLink, 0, exchange::kLinkShowDownload);
}

void GatewayService::SettingsChanged() {
  if (workers_) workers_->PublishSettings(config_);
}

void GatewayService::Close() {
  if (closed_ || !driver_) return;
  closed_ = true;
  // Every request under way gets its end and its log line before the driver is told.
  workers_->Stop();
  db_.Close();
  driver_->Close(link_->peer());
  driver_->Destroy();
}

}  // namespace gateway
