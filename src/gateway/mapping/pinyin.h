// Pinyin initials of GBK names, for the handhelds' search by initials (菜品 -> CP). The
// readings come from a table generated at build time from the Unihan kMandarin data: one
// toneless syllable per GBK double-byte code, the first reading of a character with
// several.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

// The toneless syllable ("gong") of the GBK double-byte code lead/trail, or null when the
// code has no reading (symbols, unassigned codes, codes outside 0x81-0xFE/0x40-0xFE).
const char* PinyinSyllable(unsigned char lead, unsigned char trail);

// Number of distinct syllables in the table.
int PinyinSyllableCount();

// The initials of a GBK name, at most 255 characters, per character: an ASCII letter or
// digit in upper case (other single bytes give nothing); row 0xA2 numbers (ⅰ, ⒈, ⑴, ①, ㈠,
// Ⅰ ...) their value in digits; full-width letters and digits (row 0xA3) as themselves;
// Greek letters (row 0xA6) their Latin transliteration in upper case; any other double-byte
// character the upper-case first letter of its syllable, or "?" when it has none.
std::string PinyinInitials(std::string_view name);

}  // namespace gateway
