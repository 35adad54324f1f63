// The gateway without its window: everything the service holds (settings, log, database,
// POS client, slot workers, link, driver control) and what it does at start-up, on a link
// message, on the watchdog tick and at the end. The headless runner and the console drive
// it from their event loops; the requests of the handhelds run on the slot workers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "exchange/link.h"
#include "exchange/site_folders.h"
#include "gateway/core/config.h"
#include "gateway/core/database.h"
#include "gateway/core/driver_control.h"
#include "gateway/core/gateway_link.h"
#include "gateway/core/gateway_lock.h"
#include "gateway/core/log.h"
#include "gateway/core/operator_messages.h"
#include "gateway/mapping/pos_info.h"
#include "gateway/posapi/pos_context.h"
#include "gateway/slot_workers.h"

namespace gateway {

class GatewayService {
 public:
  // `pane` receives the log lines shown to the operator; `messages` shows message boxes.
  // Both must outlive the service. Nothing happens before Start. A site folder alone holds
  // its programs too.
  GatewayService(const exchange::SiteFolders& folders, LogPane& pane);
  GatewayService(const std::string& site_folder, LogPane& pane);
  ~GatewayService();
  GatewayService(const GatewayService&) = delete;
  GatewayService& operator=(const GatewayService&) = delete;

  void SetMessages(OperatorMessages& messages) { messages_ = &messages; }

  // Start-up in order: the folder's gateway lock (a second gateway on the folder refuses to
  // start and names the one that runs), settings, database, the gateway's tables, the POS identity,
  // the restaurant name for the driver, the link endpoint `endpoint`, and the driver when
  // `launch` says so (the console: AutoOpenOrvex is 1; the service: always). False when
  // the gateway must end (the reason was shown).
  enum class DriverStart { kAsConfigured, kAtOnce };
  bool Start(int64_t endpoint, DriverStart launch = DriverStart::kAsConfigured);

  // A message on the gateway's endpoint. Returns true for WM_CLOSE: the gateway closes.
  // A request is handed to its slot's worker; the ping and the operator login check are
  // answered here, on the calling thread.
  bool OnLinkMessage(const exchange::LinkMessage& message);
  // The 20-second watchdog.
  void OnWatchdog() { driver_->OnWatchdog(); }
  // Tells the driver to show its download page (WM_LINK 12) after the handheld data files
  // were written; false when no driver is bound or it is gone (the message is lost).
  bool PostShowDownload();
  // The close button; true when the gateway is to close now.
  bool CloseClicked() { return driver_->CloseClicked(); }
  // The running settings changed (a save, a reload of the file): the slot workers take
  // them before their next request.
  void SettingsChanged();
  // The main window closes (the slot workers end with the call they are in, database,
  // WM_CLOSE to the driver) and goes away (leftover drivers of this folder end). Runs once.
  void Close();

  const Identity& identity() const { return identity_; }
  OperatorMessages& messages() { return *messages_; }
  Config& config() { return config_; }
  Logger& log() { return log_; }
  Database& db() { return db_; }
  DriverControl& driver() { return *driver_; }
  // The POS context of the gateway's own thread and the console's actions (not of a slot).
  PosContext& pos() { return *pos_; }
  SlotWorkers& workers() { return *workers_; }
  const PosInfo& pos_info() const { return pos_info_; }

 private:
  void WriteHotelName();
  // Takes the folder's gateway lock; false (the holder shown) when another gateway has it.
  bool TakeFolder();
  // Tightens a KelmarHand.ini that holds the password and was readable by others, and logs
  // a warning that it was.
  void TightenConfig();

  Identity identity_;
  GatewayLock folder_lock_;  // held for the service's lifetime
  Config config_;
  Logger log_;
  std::unique_ptr<HeadlessMessages> default_messages_;
  OperatorMessages* messages_;
  Database db_;
  PosInfo pos_info_;
  BusinessDay day_;
  std::unique_ptr<PosContext> pos_;
  std::unique_ptr<SlotWorkers> workers_;
  std::unique_ptr<GatewayLink> link_;
  std::unique_ptr<DriverControl> driver_;
  bool closed_ = false;
};

}  // namespace gateway
