#include "driver/translate/reply_screens.h"

#include "driver/radio/row_wrap.h"
#include "driver/translate/operate_file.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

// Cuts `buffer` into screens from the front: whole screens only, or the rest too at the end.
void CutScreens(std::string& buffer, bool last, std::vector<std::string>& screens) {
  while (buffer.size() >= kScreenBytes || (last && !buffer.empty())) {
    size_t take = std::min(buffer.size(), kScreenBytes);
    screens.push_back(buffer.substr(0, take));
    buffer.erase(0, take);
  }
}

}  // namespace

std::string CutNotice() {
  return exchange::G("内容过长,其余未显示");
}

std::vector<std::string> ScreensOf(const std::vector<TTwoFlds>& lines, size_t limit) {
  std::vector<std::string> screens;
  std::string buffer;
  for (size_t i = 0; i < lines.size() && screens.size() <= limit; ++i) {
    const TTwoFlds& line = lines[i];
    if (line.left.size() + line.right.size() <= kRowBytes) {
      buffer += line.left;
      buffer.append(kRowBytes - line.left.size() - line.right.size(), ' ');
      buffer += line.right;
    } else {
      std::string rows = WrapRows(line.left + line.right);
      rows.append((kRowBytes - rows.size() % kRowBytes) % kRowBytes, ' ');
      buffer += rows;
    }
    CutScreens(buffer, i + 1 == lines.size(), screens);
  }
  return screens;
}

size_t LayoutReply(const exchange::Lines& text_lines, TDcjXx& handheld) {
  std::vector<TTwoFlds> lines;
  for (const std::string& line : text_lines) lines.push_back({line, ""});
  if (lines.empty()) {
    lines.push_back({BusyText(), ""});
    handheld.LastRequest.clear();
  }
  // One more screen than a frame can count is enough to know that the reply is too long.
  handheld.Screens = ScreensOf(lines, kMaxScreens + 1);
  if (handheld.Screens.size() > kMaxScreens) {
    // The rows that fit before a last row saying that the rest was cut. Every screen but
    // the last is full, and rows never split a character.
    std::string text;
    for (size_t i = 0; i < kMaxScreens; ++i) text += handheld.Screens[i];
    text.resize((kMaxScreens * kScreenBytes / kRowBytes - 1) * kRowBytes);
    text += CutNotice();
    text.append(kRowBytes - CutNotice().size(), ' ');
    handheld.Screens.clear();
    CutScreens(text, true, handheld.Screens);
  }
  handheld.NextScreen = 0;
  return handheld.Screens.size();
}

void LayoutText(const std::string& text, TDcjXx& handheld) {
  std::string buffer = WrapRows(text);
  handheld.Screens.clear();
  CutScreens(buffer, true, handheld.Screens);
  handheld.NextScreen = 0;
}

}  // namespace driver
