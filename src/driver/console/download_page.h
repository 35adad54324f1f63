// The download page: the port choice, the handheld tree, the content check boxes (with
// "新改菜品" excluding the others and the set contents travelling in pairs), the
// start/stop button and the status grid. The polling thread's reports come in as a
// DownloadObserver and are shown on the window thread.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "driver/console/handheld_tree.h"
#include "driver/console/station_choice.h"
#include "driver/download/download_observer.h"
#include "driver/download/download_state.h"
#include "driver/radio/read_thread.h"

namespace driver {

class DownloadPage : public QWidget, public DownloadObserver {
 public:
  // `state`, `thread` (may be null) and `closing` must outlive the page.
  DownloadPage(DownloadState& state, TReadThread* thread, std::string exchange_folder,
               const std::atomic<bool>& closing, QWidget* parent = nullptr);

  void SetStations(const Stations& stations);
  // On first showing, or when the gateway opens the page: the tree and the grid of the
  // chosen port when they are empty.
  void FirstShow();

  // The start/stop button `bbtnXc`.
  void PressStartStop();
  // Called after a start (which ends a pause of polling).
  void set_on_started(std::function<void()> started) { started_ = std::move(started); }
  // The content flags the checked boxes choose.
  ContentFlags ChosenContents() const;

  // Polling thread (DownloadObserver).
  void Status(size_t position, int handheld, const std::string& text, bool connected) override;
  void Message(const std::string& text, const std::string& caption) override;
  void Ended() override;

  QComboBox* port_choice() const { return port_; }
  HandheldTree* handhelds() const { return tree_; }
  QPushButton* start_button() const { return start_; }
  QTableWidget* grid() const { return grid_; }
  // The content box of a check-box tag (502 to 512), or null.
  QCheckBox* content_box(int tag) const;
  // The status cell of grid row `row` is painted as a handheld not connected.
  bool IsRed(int row) const;

 private:
  void ChoosePort();
  void ShowRunning(bool running);
  void NewContentsToggled(bool checked);

  DownloadState& state_;
  TReadThread* thread_;
  std::string exchange_folder_;
  const std::atomic<bool>& closing_;
  Stations stations_;
  std::function<void()> started_;
  bool shown_ = false;

  QComboBox* port_;
  HandheldTree* tree_;
  std::vector<QCheckBox*> boxes_;
  QPushButton* start_;
  QTableWidget* grid_;
};

}  // namespace driver
