// The console's log view: the read-only pane of the gateway's log. It keeps the newest
// lines only (kMaxLines), so weeks of running do not grow the window's memory; the daily
// log file keeps everything.
#pragma once

#include <QPlainTextEdit>
#include <atomic>

#include "gateway/core/log.h"

namespace gateway {

class LogView : public QPlainTextEdit, public LogPane {
 public:
  static constexpr int kMaxLines = 20000;

  explicit LogView(QWidget* parent = nullptr);

  // True until the first line was given. May be called from any thread.
  bool IsEmpty() const override { return empty_; }
  // Adds a GBK line. From another thread than the window's, the line is handed to the
  // window's thread and shown there in order.
  void AddLine(const std::string& line) override;

 private:
  std::atomic<bool> empty_{true};
};

}  // namespace gateway
