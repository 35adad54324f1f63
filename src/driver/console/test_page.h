// The test page: the port choice, the handheld tree, the wait field, start/stop,
// "计数清零", "保存记录" and the statistics grid with its two header rows. The polling
// thread's results come in as a TestResultSink and are shown on the window thread.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>

#include "driver/admin/test_page_rules.h"
#include "driver/admin/test_statistics.h"
#include "driver/console/handheld_tree.h"
#include "driver/console/station_choice.h"
#include "driver/radio/radio_test.h"

namespace driver {

class TestPage : public QWidget, public TestResultSink {
 public:
  // `rules` and `closing` must outlive the page; `site_folder` is where records are
  // saved.
  TestPage(TestPageRules& rules, std::string site_folder, const std::atomic<bool>& closing,
           QWidget* parent = nullptr);

  void SetStations(const Stations& stations);
  // On first showing: the tree and the grid of the chosen port, the wait time in the field.
  void FirstShow();
  // Polling thread: counts a result in the handheld's row; waits until the row is shown.
  void Record(const std::string& number, AnswerClass result) override;

  void PressStartStop();
  // Called after a start (which ends a pause of polling).
  void set_on_started(std::function<void()> started) { started_ = std::move(started); }
  void PressClear();
  void PressSave();
  // Whether polling is paused on the monitor page (clearing is allowed then).
  void set_polling_paused(bool paused) { polling_paused_ = paused; }

  QComboBox* port_choice() const { return port_; }
  HandheldTree* handhelds() const { return tree_; }
  QLineEdit* wait_field() const { return wait_; }
  QPushButton* start_button() const { return start_; }
  QPushButton* clear_button() const { return clear_; }
  QPushButton* save_button() const { return save_; }
  QTableWidget* grid() const { return grid_; }
  // The full path of the last record saved.
  const std::string& last_record() const { return last_record_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ChoosePort();
  void ShowRows();
  void ShowRunning(bool running);
  // The wait field's rule on leaving it; false when the focus went back to it.
  bool LeaveWaitField();
  void Tell(const TestPageRules::Message& message);

  TestPageRules& rules_;
  std::string site_folder_;
  const std::atomic<bool>& closing_;
  Stations stations_;
  std::function<void()> started_;
  TestStatistics statistics_;
  bool polling_paused_ = false;
  bool shown_ = false;
  std::string last_record_;

  QComboBox* port_;
  HandheldTree* tree_;
  QLineEdit* wait_;
  QPushButton* start_;
  QPushButton* clear_;
  QPushButton* save_;
  QTableWidget* grid_;
};

}  // namespace driver
