/*
 * Checks the JSON helpers used to build and read bodies. Keyed quantities are written in their
 * shortest decimal form, and text becomes a JSON number, with empty text as null. GBK text is sent
 * as escaped UTF-8, and answer members are read back as GBK text. Secret values are masked before
 * logging, and MD5 hex is taken over GBK bytes.
 */
#include "gateway/posapi/json_values.h"

#include <gtest/gtest.h>

#include "exchange/gbk.h"
#include "gateway/posapi/device_operations.h"

namespace gateway {
namespace {

using exchange::G;

TEST(JsonValues, QuantitiesInShortestDecimalForm) {
  struct Case {
    const char* keyed;
    const char* body;
  } cases[] = {
      {"2", "2"},   {"0.5", "0.5"}, {"1.234", "1.234"}, {" 1.2500 ", "1.25"}, {"1.23456", "1.2346"},
      {"000", "0"}, {"12.", "12"},  {".75", "0.75"},
  };
  for (const auto& c : cases) {
    // Both the text form and the dumped JSON number must give the same shortest form. For example,
    // " 1.2500 " gives 1.25, "12." gives 12, and "1.23456" rounds to 1.2346.
    EXPECT_EQ(ShortestDecimal(ParseQuantity(c.keyed)), c.body) << c.keyed;
    EXPECT_EQ(JsonQuantity(ParseQuantity(c.keyed)).dump(), c.body) << c.keyed;
  }
  for (const char* bad : {"", "abc", "1,5", "1.2.3", "."})
    EXPECT_THROW(ParseQuantity(bad), PosValueError) << bad;
}

TEST(JsonValues, NumbersFromTextAndEmptyAsNull) {
  EXPECT_EQ(JsonNumber("10086").dump(), "10086");
  EXPECT_EQ(JsonNumber(" 42 ").dump(), "42");
  // Empty text becomes JSON null rather than 0. Surrounding spaces are trimmed, and trailing zeros
  // disappear from the dump.
  EXPECT_EQ(JsonNumber("").dump(), "null");
  EXPECT_EQ(JsonNumber("2.50").dump(), "2.5");
  EXPECT_THROW(JsonNumber("12a"), PosValueError);
}

TEST(JsonValues, StringsAreEscapedAndSentAsUtf8) {
  Json body = Json::object();
  body["remark"] = JsonString(G("不要\"辣\"\\"));
  // G yields GBK bytes, yet the dumped body carries the characters as UTF-8, with the quotes and
  // the backslash escaped.
  EXPECT_EQ(DumpBody(body), "{\"remark\":\"不要\\\"辣\\\"\\\\\"}");
}

TEST(JsonValues, ReadsAnswerMembersAsText) {
  Json answer = Json::parse(R"({"a":"凯尔玛","n":12,"b":true,"z":null})");
  EXPECT_EQ(ReadText(answer, "a"), G("凯尔玛"));
  EXPECT_EQ(ReadText(answer, "n"), "12");
  EXPECT_EQ(ReadText(answer, "b"), "true");
  EXPECT_EQ(ReadText(answer, "z"), "");
  EXPECT_THROW(ReadText(answer, "missing"), PosValueError);
  EXPECT_THROW(ReadText(Json(), "a"), PosValueError);
}

TEST(JsonValues, SecretsAreMaskedForTheLog) {
  EXPECT_EQ(MaskSecrets(
                R"({"reqHeader":{"accessToken":"abc\"def"},"loginPwd":"0cc1","x":"accessToken"})"),
            R"({"reqHeader":{"accessToken":"***"},"loginPwd":"***","x":"accessToken"})");
  // Spaces around the colon and deeper nesting still count as a key to mask.
  EXPECT_EQ(MaskSecrets(R"({"data":{"userInfo":{"accessToken" : "t0k3n"}}})"),
            R"({"data":{"userInfo":{"accessToken" : "***"}}})");
}

TEST(Md5Hex, DigestsTheGbkBytesInLowerCase) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("123456"), "e10adc3949ba59abbe56e057f20f883e");
  // A Chinese password is digested over its GBK bytes, not over UTF-8.
  EXPECT_EQ(Md5Hex(G("密码")), Md5Hex("\xC3\xDC\xC2\xEB"));
  // Digesting the UTF-8 bytes gives a different digest, so passwords must reach Md5Hex already in
  // GBK.
  EXPECT_NE(Md5Hex(G("密码")), Md5Hex("密码"));
}

}  // namespace
}  // namespace gateway
