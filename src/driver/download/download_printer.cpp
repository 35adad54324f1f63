/*
 * Prints each report as a UTF-8 line and keeps the last status per handheld number; one mutex
 * serialises the printing and guards the map and the end mark, so the polling thread and a reader
 * can call in any order.
 */
#include "driver/download/download_printer.h"

#include "exchange/gbk.h"

namespace driver {

void DownloadPrinter::Status(size_t, int handheld, const std::string& text, bool) {
  std::lock_guard lock(mutex_);
  last_[handheld] = text;
  std::fprintf(out_, "[%03d] %s\n", handheld, exchange::ToUtf8(text).c_str());
  std::fflush(out_);
}

void DownloadPrinter::Message(const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  std::fprintf(out_, "%s: %s\n", exchange::ToUtf8(caption).c_str(), exchange::ToUtf8(text).c_str());
  std::fflush(out_);
}

void DownloadPrinter::Ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

std::map<int, std::string> DownloadPrinter::LastStatus() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool DownloadPrinter::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace driver
