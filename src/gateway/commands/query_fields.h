// The fixed-width field that the query replies use to line names up on the handheld's
// narrow display. The handheld data files use the same rule; this copy serves the query
// commands until both share one implementation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway::query_fields {

// `value` as a field of exactly `width` bytes (GBK). The value trimmed of leading and
// trailing spaces and control characters is filled to `width`: fill '0' puts zeros in
// front, 'R' spaces in front, any other fill ('L') spaces behind. A trimmed value longer
// than `width` gives the first bytes of the value as given (untrimmed), cut before a GBK
// double-byte character that would not fit whole, and then filled the same way.
std::string PadField(std::string_view value, size_t width, char fill);

// The longest head of `text` of at most `bytes` bytes that ends on a GBK character
// boundary (a lead byte 0x81-0xFE and its follower are never parted).
std::string_view CutOnCharacter(std::string_view text, size_t bytes);

}  // namespace gateway::query_fields
