// What a running download reports: each status change of a chosen handheld, the operator
// message when every handheld dropped out, and the end of the download. The main window
// shows them in its download page; without a window they are printed. Called on the polling
// thread: a window hands them to its own thread.
#pragma once

#include <cstddef>
#include <string>

namespace driver {

class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  // The status text (GBK) of the chosen handheld at `position` in the chosen list, whose
  // number is `handheld`; `connected` is whether it takes part still.
  virtual void Status(size_t position, int handheld, const std::string& text, bool connected) = 0;
  // An operator message and its caption (GBK).
  virtual void Message(const std::string& text, const std::string& caption) = 0;
  // The download is over and polling goes on: the controls go back to "start".
  virtual void Ended() = 0;
};

}  // namespace driver
