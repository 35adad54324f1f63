#include "gateway/mapping/pinyin.h"

#include <cstdint>

#include "gateway/mapping/fixed_fields.h"

namespace gateway {
namespace pinyin_data {
// The generated table (pinyin_table.cpp, written by pinyin_gen at build time).
extern const int kSyllableCount;
extern const char* const kSyllables[];
extern const std::uint16_t kReadings[];
}  // namespace pinyin_data

namespace {

constexpr size_t kMaxInitials = 255;
constexpr int kFirstLead = 0x81, kLastLead = 0xFE, kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr int kTrails = kLastTrail - kFirstTrail + 1;

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(unsigned char c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// The numbers of row 0xA2: runs of consecutive codes counting up from 1.
struct NumberRun {
  unsigned char first;  // second byte of the symbol for 1
  int count;
};
constexpr NumberRun kNumberRuns[] = {
    {0xA1, 10},  // ⅰ to ⅹ
    {0xB1, 20},  // ⒈ to ⒛
    {0xC5, 20},  // ⑴ to ⒇
    {0xD9, 10},  // ① to ⑩
    {0xE5, 10},  // ㈠ to ㈩
    {0xF1, 12},  // Ⅰ to Ⅻ
};

std::string NumberSymbol(unsigned char trail) {
  if (trail <= 0xA0) return "?";
  for (const NumberRun& run : kNumberRuns)
    if (trail >= run.first && trail < run.first + run.count)
      return std::to_string(trail - run.first + 1);
  return "";
}

// Latin transliteration of the 24 Greek letters in alphabetical order (row 0xA6 holds the
// capitals from 0xA1 and the small letters from 0xC1).
constexpr const char* kGreek[24] = {"A", "B", "G", "D", "E", "Z", "E", "TH", "I",  "K",  "L",  "M",
                                    "N", "X", "O", "P", "R", "S", "T", "U",  "PH", "KH", "PS", "O"};

std::string GreekLetter(unsigned char trail) {
  if (trail >= 0xA1 && trail <= 0xB8) return kGreek[trail - 0xA1];
  if (trail >= 0xC1 && trail <= 0xD8) return kGreek[trail - 0xC1];
  return "";
}

std::string DoubleByteInitial(unsigned char lead, unsigned char trail) {
  if (lead == 0xA2) return NumberSymbol(trail);
  if (lead == 0xA3) {
    auto c = static_cast<unsigned char>(trail - 0x80);
    return trail >= 0x80 && IsAsciiAlnum(c) ? std::string(1, static_cast<char>(c)) : "";
  }
  if (lead == 0xA6) return GreekLetter(trail);
  const char* syllable = PinyinSyllable(lead, trail);
  return syllable ? std::string(1, Upper(static_cast<unsigned char>(syllable[0]))) : "?";
}

}  // namespace

const char* PinyinSyllable(unsigned char lead, unsigned char trail) {
  if (lead < kFirstLead || lead > kLastLead || trail < kFirstTrail || trail > kLastTrail)
    return nullptr;
  std::uint16_t entry =
      pinyin_data::kReadings[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
  return entry == 0 ? nullptr : pinyin_data::kSyllables[entry - 1];
}

int PinyinSyllableCount() {
  return pinyin_data::kSyllableCount;
}

std::string PinyinInitials(std::string_view name) {
  std::string initials;
  for (size_t pos = 0; pos < name.size() && initials.size() < kMaxInitials;) {
    auto lead = static_cast<unsigned char>(name[pos]);
    if (GbkCharSize(name, pos) == 1) {
      if (IsAsciiAlnum(lead)) initials += Upper(lead);
      ++pos;
      continue;
    }
    initials += DoubleByteInitial(lead, static_cast<unsigned char>(name[pos + 1]));
    pos += 2;
  }
  if (initials.size() > kMaxInitials) initials.resize(kMaxInitials);
  return initials;
}

}  // namespace gateway
