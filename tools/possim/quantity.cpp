// Quantities in thousandths.
#include "quantity.h"

#include "fields.h"

namespace possim {

// "2.5" gives whole "2" and fraction "500", so 2500; "+.5" gives an empty whole, so 500. Signs are
// refused, zero is refused, and at most 12 whole digits keep the result in range.
long long ParseMilli(const std::string& text, const std::string& what) {
  if (!IsDecimal(text) || text[0] == '-') throw Refusal(what + "无效：" + text);
  auto dot = text.find('.');
  std::string whole = text.substr(0, dot),
              fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (!whole.empty() && whole[0] == '+') whole.erase(0, 1);
  if (fraction.size() > 3) throw Refusal(what + "最多保留三位小数：" + text);
  if (whole.size() > 12) throw Refusal(what + "无效：" + text);
  fraction.resize(3, '0');
  long long milli = std::stoll(whole.empty() ? "0" : whole) * 1000 + std::stoll(fraction);
  if (milli <= 0) throw Refusal(what + "必须大于0");
  return milli;
}

std::string MilliText(long long milli) {
  // The 1000 added keeps leading zeros: 1005 gives "1005", then "005", so "1.005"; 2000 gives
  // "000", which trims to "2".
  std::string fraction = std::to_string(1000 + milli % 1000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return std::to_string(milli / 1000) + (fraction.empty() ? "" : "." + fraction);
}

}  // namespace possim
