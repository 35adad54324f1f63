// Quantities of order lines, kept in thousandths like tbl_order_detail.goods_qty.
#pragma once

#include <string>

namespace possim {

// A positive decimal text with at most three decimals in thousandths; refuses anything
// else with a message that starts with `what`.
long long ParseMilli(const std::string& text, const std::string& what);
// Thousandths as the shortest decimal text ("2", "1.25").
std::string MilliText(long long milli);

}  // namespace possim
