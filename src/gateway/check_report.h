// The lines of KelmarHand --check as they are found ("正常：", "警告：", "错误："), printed at
// once so a slow server shows where the check waits, and the names its lines use.
#pragma once

#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace gateway {

class CheckReport {
 public:
  void Ok(const std::string& text) { Print("正常：", text); }
  void Warn(const std::string& text) {
    ++warnings_;
    Print("警告：", text);
  }
  void Fail(const std::string& text) {
    ++errors_;
    Print("错误：", text);
  }
  int Finish() const {
    std::printf("检查完毕：错误 %d 项，警告 %d 项\n", errors_, warnings_);
    return errors_ == 0 ? 0 : 1;
  }

 private:
  static void Print(const char* mark, const std::string& text) {
    std::printf("%s%s\n", mark, text.c_str());
    std::fflush(stdout);
  }
  int errors_ = 0;
  int warnings_ = 0;
};

// The account name of `uid`, or the number when it has none.
inline std::string UserName(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

// "0640".
inline std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace gateway
