// Reply screens: the gateway's reply lines, or the driver's own busy text, laid out as
// rows of 20 bytes and cut into screens of at most 50 bytes for the handheld. A screen
// boundary may fall inside a double-byte character; the handheld joins a page's screens.
#pragma once

#include <string>
#include <vector>

#include "driver/radio/records.h"
#include "exchange/text_lines.h"

namespace driver {

// One reply line: the left part starts the row, the right part is aligned to its end.
struct TTwoFlds {
  std::string left;
  std::string right;
};

// A reply frame counts its screens in one byte, which must not be 0xFF: that byte ends a
// frame wherever it stands.
inline constexpr size_t kMaxScreens = 254;

// The last screen of a reply that had to be cut (GBK, one row).
std::string CutNotice();

// Lays out lines as rows and screens: a line that fits in 20 bytes fills one row; a longer
// one is wrapped and padded to whole rows. Stops once more than `limit` screens are made.
std::vector<std::string> ScreensOf(const std::vector<TTwoFlds>& lines,
                                   size_t limit = static_cast<size_t>(-1));

// Builds the handheld's Screens from the reply text lines (the reply file without its
// header line) and returns the screen count. A reply without text becomes the busy text,
// and the handheld's LastRequest is emptied so that the request is translated again. A
// reply of more than 254 screens keeps the rows that fit before a last row holding
// CutNotice().
size_t LayoutReply(const exchange::Lines& text_lines, TDcjXx& handheld);

// Builds Screens from one text without filling rows (the busy text).
void LayoutText(const std::string& text, TDcjXx& handheld);

}  // namespace driver
