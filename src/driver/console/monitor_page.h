// The monitor page: the handhelds of the chosen port with their waiter and 开机/关机, the
// port and view menu, and the three-state button that swaps in the frame monitor and
// pauses polling.
#pragma once

#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "driver/console/station_choice.h"

namespace driver {

// One handheld as the monitor shows it (GBK texts), as its station's thread published it.
struct HandheldView {
  std::string port;
  std::string number;
  std::string name;
  bool logged_in = false;
};

class MonitorPage : public QWidget {
 public:
  // The button's states: the list, the frame monitor with polling on, polling paused.
  enum class ListState { kList, kMonitor, kPaused };

  // `set_monitor` is told whether frame lines are wanted, `set_paused` whether polling
  // pauses on the station of a port (the one the page shows).
  using SetPaused = std::function<void(const std::string& port, bool paused)>;
  MonitorPage(std::function<void(bool)> set_monitor, SetPaused set_paused,
              QWidget* parent = nullptr);

  // The station ports (names as listed) and the handheld numbers of each; chooses the
  // first port, or keeps the one chosen when it is still listed.
  void SetStations(const Stations& stations);
  // Fills the list with the handhelds of port `index`, then shows the last known state. A
  // pause moves to the station shown.
  void ChoosePort(int index);
  // The port of the station shown; empty when there is none.
  std::string watched_port() const;
  // New state of every handheld (the refresh after a handled request).
  void Refresh(const std::vector<HandheldView>& handhelds);
  // One line of the frame monitor (GBK).
  void AppendFrame(const std::string& line);

  // The button `sbListState`: list -> monitor -> paused (the station shown) -> list.
  void PressListState();
  ListState list_state() const { return state_; }
  // A test or a download started and ended a pause of polling: the button goes back to the
  // frame monitor with polling on ("停止").
  void PollingResumed();
  // The view menu: 0 large icons, 1 small icons, 2 list, 3 details.
  void SetView(int view);

  QStandardItemModel* model() const { return model_; }
  QPushButton* list_state_button() const { return list_state_button_; }
  QPlainTextEdit* frame_monitor() const { return monitor_; }
  QMenu* menu() const { return menu_; }
  // The frame monitor keeps this many lines.
  static constexpr int kMonitorLines = 700;

 private:
  void ShowMenu(QWidget* view, const QPoint& at);
  void ShowRows();
  // Pauses the station shown, or ends the pause of the station paused.
  void PausePolling(bool paused);

  std::function<void(bool)> set_monitor_;
  SetPaused set_paused_;
  Stations stations_;
  std::vector<HandheldView> last_;
  int port_ = -1;
  std::string paused_port_;  // the station the pause holds; empty when none
  ListState state_ = ListState::kList;
  int view_ = 3;

  QStandardItemModel* model_;
  QTreeView* details_;
  QListView* icons_;
  QPlainTextEdit* monitor_;
  QStackedWidget* stack_;
  QPushButton* list_state_button_;
  QMenu* menu_;
  QMenu* port_menu_;
};

}  // namespace driver
