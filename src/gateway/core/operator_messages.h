// How the gateway speaks to the operator: message boxes in the console, log lines when it
// runs without a display.
#pragma once

#include <string>

namespace gateway {

class Logger;

class OperatorMessages {
 public:
  virtual ~OperatorMessages() = default;
  // A modal box titled "系统提示：" with OK; kind "I" information, "S" error, other kinds
  // show nothing. `text` is GBK.
  virtual void ShowMsg(const std::string& text, const std::string& kind) = 0;
  // A modal question titled "请问："; kind 2 Yes/No, kind 3 Yes/No/Cancel; true only for
  // Yes. Other kinds show nothing and give false.
  virtual bool AskYesNo(const std::string& text, int kind) = 0;
};

// Without a display: the text goes to the log (kind "S" as an error) and every question is
// answered No.
class HeadlessMessages : public OperatorMessages {
 public:
  explicit HeadlessMessages(Logger& log) : log_(log) {}
  void ShowMsg(const std::string& text, const std::string& kind) override;
  bool AskYesNo(const std::string& text, int kind) override;

 private:
  Logger& log_;
};

}  // namespace gateway
