// Pinyin initials: the reading table generated from the Unihan readings (its coverage of
// the GB2312 hanzi and the readings of known characters) and the per-character rules for
// ASCII, numbers, full-width characters, Greek letters and punctuation.
#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/mapping/pinyin.h"

namespace {

using exchange::G;
using gateway::PinyinInitials;
using gateway::PinyinSyllable;

// Converts one UTF-8 character to GBK and passes its two bytes, so the character must take two
// bytes in GBK. A null result becomes "(none)", so EXPECT_EQ can compare and print it.
std::string Syllable(const char* utf8_character) {
  std::string gbk = G(utf8_character);
  const char* syllable = PinyinSyllable(gbk[0], gbk[1]);
  return syllable ? syllable : "(none)";
}

// Rows 0xB0 to 0xF7 are 72 rows of 94 codes each (0xA1 to 0xFE), 6768 codes in all. Leaving out
// the five empty codes of row 0xD7 gives 6763, the number of GB2312 hanzi.
TEST(PinyinTableTest, EveryGb2312HanziHasAReading) {
  int hanzi = 0, read = 0;
  for (int lead = 0xB0; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      if (lead == 0xD7 && trail >= 0xFA) continue;  // the five empty codes of row 0xD7
      ++hanzi;
      // The comparison adds 1 for each code that has a syllable.
      read += PinyinSyllable(lead, trail) != nullptr;
    }
  }
  EXPECT_EQ(hanzi, 6763);
  EXPECT_EQ(read, 6763);
  // The table must hold more than 390 syllables.
  EXPECT_GT(gateway::PinyinSyllableCount(), 390);
}

// The letter v stands for ü, as in 绿 giving lv. 丂 lies outside GB2312 but still has a reading.
TEST(PinyinTableTest, FirstReadingWithoutTone) {
  const std::pair<const char*, const char*> cases[] = {
      {"菜", "cai"},  {"品", "pin"},  {"宫", "gong"}, {"保", "bao"}, {"鸡", "ji"},
      {"丁", "ding"}, {"少", "shao"}, {"辣", "la"},   {"绿", "lv"},  {"丂", "kao"},
  };
  for (const auto& [character, syllable] : cases) {
    SCOPED_TRACE(character);
    EXPECT_EQ(Syllable(character), syllable);
  }
  EXPECT_EQ(Syllable("、"), "(none)");
  // 0x80 is not a GBK lead byte and 0x3F is below the lowest GBK trail byte 0x40, so neither pair
  // has a reading.
  EXPECT_EQ(PinyinSyllable(0x80, 0x40), nullptr);
  EXPECT_EQ(PinyinSyllable(0x81, 0x3F), nullptr);
}

TEST(PinyinInitialsTest, PerCharacterRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string initials;
  };
  const Case cases[] = {
      {"dish", G("宫保鸡丁"), "GBJD"},
      {"two characters", G("菜品"), "CP"},
      {"request", G("少辣"), "SL"},
      {"ASCII letters and digits upper case, others dropped", "a1-b c!", "A1BC"},
      {"Latin and Chinese", "T" + G("骨牛排") + "8oz", "TGNP8OZ"},
      {"Chinese punctuation has no reading", G("少辣、【加蛋】"), "SL??JD?"},
      {"full-width parenthesis gives nothing", G("（大）份"), "DF"},
      {"full-width letters keep their case", G("Ａｂ１２"), "Ab12"},
      {"circled and bracketed numbers", G("①⑩⑴⒇⒈⒛"), "110120120"},
      {"roman and parenthesised numbers", G("ⅰⅹⅠⅫ㈠㈩"), "110112110"},
      {"another code of row 0xA2", "\xA2\xE3", ""},
      {"row 0xA2 below 0xA1", "\xA2\x80", "?"},
      {"Greek letters", G("αβΘφΨω"), "ABTHPHPSO"},
      {"other code of the Greek row", "\xA6\xE0", ""},
      {"a lead byte at the end", G("鸡") + "\xB6", "J"},
      {"a lead byte before a low byte counts alone", "\x81\x31" + G("丁"), "1D"},
      {"second byte below 0x80", "\x81\x40", "K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PinyinInitials(c.text), c.initials);
  }
}

// The result is capped at 255 characters: 400 hanzi and 300 letters both give exactly 255.
TEST(PinyinInitialsTest, AtMost255Characters) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += G("宫保");
  EXPECT_EQ(PinyinInitials(name).size(), 255u);
  EXPECT_EQ(PinyinInitials(std::string(300, 'x')), std::string(255, 'X'));
}

}  // namespace
