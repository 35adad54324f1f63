// Build-time generator of the pinyin reading table: reads the kMandarin field of the Unihan
// readings (bzip2-compressed, as Debian's unicode-data ships it), takes the first reading of
// each character without its tone marks, and writes a C++ source that maps every GBK
// double-byte code (first byte 0x81-0xFE, second byte 0x40-0xFE) to its syllable.
//
//   pinyin_gen <Unihan_Readings.txt.bz2> <UnicodeData.txt> <output.cpp>
//
// GBK codes are turned into characters by the C library's own GBK converter, the one the
// gateway uses for its text. A compatibility ideograph without a reading of its own takes
// the reading of the ideograph it stands for (its canonical decomposition in
// UnicodeData.txt). Prints the table's coverage on standard output.
#include <bzlib.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstLead = 0x81, kLastLead = 0xFE, kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr int kTrails = kLastTrail - kFirstTrail + 1;  // 191
constexpr int kLeads = kLastLead - kFirstLead + 1;     // 126

bool ReadBzip2(const char* path, std::string& text) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  int error = BZ_OK;
  BZFILE* bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
  bool ok = error == BZ_OK;
  char buffer[1 << 16];
  while (ok) {
    int n = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
    if (error != BZ_OK && error != BZ_STREAM_END) {
      ok = false;
      break;
    }
    text.append(buffer, n);
    if (error == BZ_STREAM_END) break;
  }
  BZ2_bzReadClose(&error, bz);
  std::fclose(file);
  return ok;
}

// One code point from UTF-8 at `text[i]`, advancing `i`; 0 for a malformed sequence.
char32_t NextCodePoint(const std::string& text, size_t& i) {
  unsigned char c = text[i++];
  int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (more < 0) return 0;
  char32_t cp = more == 0 ? c : c & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= text.size()) return 0;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

// The letter of a pinyin letter with or without a tone mark; 'v' for u with umlaut, 0 for
// a combining mark (dropped) and for anything else.
char BaseLetter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? static_cast<char>(cp) : 0;
  static const std::map<char32_t, char> kLetters = {
      {U'à', 'a'}, {U'á', 'a'}, {U'ā', 'a'}, {U'ǎ', 'a'}, {U'è', 'e'}, {U'é', 'e'}, {U'ē', 'e'},
      {U'ě', 'e'}, {U'ê', 'e'}, {U'ế', 'e'}, {U'ề', 'e'}, {U'ì', 'i'}, {U'í', 'i'}, {U'ī', 'i'},
      {U'ǐ', 'i'}, {U'ò', 'o'}, {U'ó', 'o'}, {U'ō', 'o'}, {U'ǒ', 'o'}, {U'ù', 'u'}, {U'ú', 'u'},
      {U'ū', 'u'}, {U'ǔ', 'u'}, {U'ü', 'v'}, {U'ǖ', 'v'}, {U'ǘ', 'v'}, {U'ǚ', 'v'}, {U'ǜ', 'v'},
      {U'ḿ', 'm'}, {U'ń', 'n'}, {U'ň', 'n'}, {U'ǹ', 'n'}};
  auto it = kLetters.find(cp);
  return it == kLetters.end() ? 0 : it->second;
}

// The toneless syllable of a reading ("qiū" -> "qiu"); empty when it holds no letter.
std::string Toneless(const std::string& reading) {
  std::string out;
  for (size_t i = 0; i < reading.size();) {
    char32_t cp = NextCodePoint(reading, i);
    if (cp >= 0x300 && cp <= 0x36F) continue;  // combining tone marks
    char letter = BaseLetter(cp);
    if (letter == 0) return "";
    out += letter;
  }
  return out;
}

// code point -> toneless first reading, from the kMandarin lines.
std::map<char32_t, std::string> ParseReadings(const std::string& text) {
  std::map<char32_t, std::string> readings;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("U+", 0) != 0) continue;
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos || line.compare(tab1 + 1, tab2 - tab1 - 1, "kMandarin") != 0)
      continue;
    std::string value = line.substr(tab2 + 1);
    value = value.substr(0, value.find_first_of(" \r"));
    std::string syllable = Toneless(value);
    if (!syllable.empty())
      readings[static_cast<char32_t>(std::strtoul(line.c_str() + 2, nullptr, 16))] = syllable;
  }
  return readings;
}

// Adds, for each character of UnicodeData.txt whose canonical decomposition is a single
// character with a reading, that reading (when it has none of its own).
void AddSingletonReadings(std::istream& unicode_data, std::map<char32_t, std::string>& readings) {
  std::string line;
  while (std::getline(unicode_data, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
    if (fields.size() < 6 || fields[5].empty() ||
        fields[5].find_first_of(" <") != std::string::npos)
      continue;
    auto cp = static_cast<char32_t>(std::strtoul(fields[0].c_str(), nullptr, 16));
    auto target =
        readings.find(static_cast<char32_t>(std::strtoul(fields[5].c_str(), nullptr, 16)));
    if (target != readings.end() && !readings.count(cp)) readings[cp] = target->second;
  }
}

// The character of a GBK double-byte code, or 0 when the converter has none.
char32_t GbkCharacter(iconv_t cd, int lead, int trail) {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char32_t out[2] = {0, 0};
  char* src = in;
  char* dst = reinterpret_cast<char*>(out);
  size_t src_left = 2, dst_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || src_left != 0 ||
      sizeof out - dst_left != sizeof(char32_t))
    return 0;
  return out[0];
}

bool IsGb2312Hanzi(int lead, int trail) {
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE &&
         !(lead == 0xD7 && trail >= 0xFA);
}

bool IsIdeograph(char32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xF900 && cp <= 0xFAFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: pinyin_gen <Unihan_Readings.txt.bz2> <UnicodeData.txt> <output.cpp>\n";
    return 2;
  }
  std::string text;
  if (!ReadBzip2(argv[1], text)) {
    std::cerr << "pinyin_gen: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<char32_t, std::string> readings = ParseReadings(text);
  if (readings.empty()) {
    std::cerr << "pinyin_gen: no kMandarin readings in " << argv[1] << "\n";
    return 1;
  }
  std::ifstream unicode_data(argv[2]);
  if (!unicode_data) {
    std::cerr << "pinyin_gen: cannot read " << argv[2] << "\n";
    return 1;
  }
  AddSingletonReadings(unicode_data, readings);
  iconv_t cd = iconv_open("UTF-32LE", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "pinyin_gen: no GBK converter\n";
    return 1;
  }

  std::vector<std::string> table(kLeads * kTrails);
  std::set<std::string> syllables;
  int gbk_chars = 0, gbk_read = 0, gbk_hanzi = 0, gbk_hanzi_read = 0, gb2312 = 0, gb2312_read = 0;
  for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
    for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
      char32_t cp = GbkCharacter(cd, lead, trail);
      bool hanzi = IsGb2312Hanzi(lead, trail);
      if (cp == 0) continue;
      ++gbk_chars;
      gb2312 += hanzi;
      gbk_hanzi += IsIdeograph(cp);
      auto it = readings.find(cp);
      if (it == readings.end()) continue;
      ++gbk_read;
      gb2312_read += hanzi;
      gbk_hanzi_read += IsIdeograph(cp);
      table[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)] = it->second;
      syllables.insert(it->second);
    }
  }
  iconv_close(cd);

  std::vector<std::string> sorted(syllables.begin(), syllables.end());
  std::map<std::string, int> index;
  for (size_t i = 0; i < sorted.size(); ++i) index[sorted[i]] = static_cast<int>(i) + 1;

  std::ostringstream out;
  out << "// Generated by pinyin_gen from the Unihan kMandarin readings; do not edit.\n"
      << "#include <cstdint>\n\nnamespace gateway::pinyin_data {\n\n"
      << "extern const int kSyllableCount = " << sorted.size() << ";\n"
      << "// Toneless syllables in alphabetical order (u with umlaut written v).\n"
      << "extern const char* const kSyllables[] = {";
  for (size_t i = 0; i < sorted.size(); ++i)
    out << (i % 10 == 0 ? "\n    " : " ") << '"' << sorted[i] << "\",";
  out << "\n};\n\n"
      << "// Per GBK code ((first - 0x81) * 191 + second - 0x40): 1 + index of its syllable,\n"
      << "// 0 when the code has no reading.\n"
      << "extern const std::uint16_t kReadings[" << table.size() << "] = {";
  for (size_t i = 0; i < table.size(); ++i)
    out << (i % 16 == 0 ? "\n    " : " ") << (table[i].empty() ? 0 : index[table[i]]) << ',';
  out << "\n};\n\n}  // namespace gateway::pinyin_data\n";

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << "pinyin_gen: cannot write " << argv[3] << "\n";
    return 1;
  }
  std::cout << "pinyin table: " << sorted.size() << " syllables; " << gb2312_read << " of "
            << gb2312 << " GB2312 hanzi, " << gbk_hanzi_read << " of " << gbk_hanzi
            << " GBK hanzi and " << gbk_read << " of " << gbk_chars
            << " GBK double-byte characters have a reading\n";
  return 0;
}
