// Frames of the radio link: the parser against a table of received frames, the builders
// against their exact bytes, and the framer against garbage, split and runaway input.
#include "driver/radio/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/radio/framer.h"

namespace driver {
namespace {

// Builds a byte string from integer values so frames can be written as lists of numbers.
Bytes H(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// One received frame with the validity, code and payload ParseFrame must report. The payload is
// compared only for valid rows.
struct ParseCase {
  const char* legend;
  Bytes frame;
  bool valid;
  int code;
  Bytes payload;
};

// Frames for the handheld at address 5.
const std::vector<ParseCase> kParseCases = {
    {"poll answer: nothing to send", H({0, 5, 250, 255}), true, 0xFF, ""},
    {"control frame 3", H({0, 5, 250, 3, 252, 255}), true, 3, H({255})},
    {"smallest full frame, L 0, checksum 1", H({0, 5, 250, 1, 254, 0, 1, 255}), true, 1, ""},
    {"data packet", H({0, 5, 250, 18, 237, 3, 1, 1, 0x41, 68, 255}), true, 18, H({1, 1, 0x41})},
    {"wrong address", H({0, 6, 249, 255}), false, 0xFF, ""},
    {"bad address complement", H({0, 5, 251, 255}), false, 0xFF, ""},
    {"code 0", H({0, 5, 250, 0, 255, 255}), false, 0xFF, ""},
    {"code 201", H({0, 5, 250, 201, 54, 255}), false, 0xFF, ""},
    {"bad code complement", H({0, 5, 250, 3, 253, 255}), false, 3, ""},
    {"wrong checksum", H({0, 5, 250, 18, 237, 3, 1, 1, 0x41, 69, 255}), false, 18, ""},
    {"one payload byte extra", H({0, 5, 250, 18, 237, 3, 1, 1, 0x41, 0x41, 68, 255}), false, 18,
     ""},
    {"one payload byte missing", H({0, 5, 250, 18, 237, 3, 1, 1, 3, 255}), false, 18, ""},
    {"interrupted packet: no end byte", H({0, 5, 250, 18, 237, 3, 1, 1, 0x41, 68}), false, 18, ""},
    {"head only", H({0, 5, 250}), false, 0xFF, ""},
    {"no start byte", H({1, 5, 250, 255}), false, 0xFF, ""},
    {"empty", "", false, 0xFF, ""},
};

TEST(ParseFrameTest, Table) {
  for (const ParseCase& row : kParseCases) {
    SCOPED_TRACE(row.legend);
    // Every row is parsed for address 5. A frame is start 0, the address, its complement to 255,
    // then either the end byte 255 or the code, its complement, the length, the payload, the
    // checksum and the end byte.
    ParsedFrame parsed = ParseFrame(5, row.frame);
    EXPECT_EQ(parsed.valid, row.valid);
    // The code is reported even for invalid frames once it has been read, and 0xFF where none was.
    EXPECT_EQ(parsed.code, row.code);
    if (row.valid) {
      EXPECT_EQ(parsed.payload, row.payload);
    }
  }
}

TEST(FrameBuildTest, ChecksumCoversThePayloadOnly) {
  // The checksum is the payload sum mod 128 plus 1. Here 1+1+65 = 67, giving 68, and an empty
  // payload gives 1.
  EXPECT_EQ(Checksum(H({1, 1, 0x41})), 68);
  EXPECT_EQ(Checksum(""), 1);
  EXPECT_EQ(Checksum(Bytes(2, '\x7F') + H({2})), 1);  // 256 mod 128 + 1
  EXPECT_NEAR(TransmissionMs(6), 14.583, 0.001);
}

TEST(FrameBuildTest, BuildersGiveTheExactBytes) {
  // Code 0 builds the short poll form with no code bytes, so it is four bytes long.
  EXPECT_EQ(ControlFrame(5, 0), H({0, 5, 250, 255}));
  EXPECT_EQ(ControlFrame(5, 2), H({0, 5, 250, 2, 253, 255}));
  // The length byte 4 counts the two leading payload bytes plus "AB".
  EXPECT_EQ(BuildFrame(1, 7, 2, 1, "AB"),
            H({0, 1, 254, 7, 248, 4, 2, 1, 'A', 'B', (2 + 1 + 65 + 66) % 128 + 1, 255}));
  EXPECT_EQ(SealFrame(H({0, 5, 250, 28, 227})), H({0, 5, 250, 28, 227}));  // too short: unchanged
  // SealFrame inserts the length after the five head bytes and appends checksum and end. Payload
  // {9} gets length 1 and checksum 9+1 = 10.
  EXPECT_EQ(SealFrame(H({0, 5, 250, 28, 227, 9})), H({0, 5, 250, 28, 227, 1, 9, 10, 255}));
  // A screen never carries more than 50 bytes of text.
  EXPECT_EQ(BuildFrame(1, 7, 1, 1, std::string(60, 'x')).size(), 8u + 52u);

  Bytes login = LoginAnswerFrame(1, 29, 1, "Li");
  // The login answer pads the name to ten bytes, so the length byte is 3+10 = 13.
  EXPECT_EQ(login, SealFrame(H({0, 1, 254, 29, 226, 1, 1, 1}) + "Li        "));
  EXPECT_EQ(login[5], 13);

  Bytes message = MessageFrame(3, " 7", "hello");
  // The handheld number " 7" appears trimmed and left-justified in three bytes, ahead of the text.
  EXPECT_EQ(message, SealFrame(H({0, 3, 252, 0x1C, 0xE3, 1, 1}) + "7  hello"));

  Bytes test = TestFrame(2, 9);
  // The test frame is 8 frame bytes plus a 53-byte payload (0x35). Its checksum is that of a
  // payload summing to 9 plus 1 through 52.
  ASSERT_EQ(test.size(), 61u);
  EXPECT_EQ(test[5], 0x35);
  EXPECT_EQ(static_cast<uint8_t>(test[59]), (9 + 52 * 53 / 2) % 128 + 1);
}

TEST(FrameBuildTest, PowerOnAnswerCarriesDateWeekdayAndCentredName) {
  LocalTime time{2026, 12, 13, 8, 5, 9, /*weekday=*/0};
  Bytes frame = PowerOnFrame(1, time, "Hotel");
  // The length 35 is the two leading bytes, 13 bytes of date and time, and 20 bytes of name.
  ASSERT_EQ(frame.size(), 35u + 8u);
  EXPECT_EQ(frame[5], 35);
  EXPECT_EQ(frame.substr(6, 2), H({1, 1}));
  EXPECT_EQ(frame.substr(8, 13), "2611213080509");
  // "Hotel" is centred in 20 bytes, with 15 spaces split 7 before and 8 after.
  EXPECT_EQ(frame.substr(21, 20), "       Hotel        ");
  EXPECT_TRUE(ParseFrame(1, frame).valid);
  // A name beyond 20 bytes is cut so the handheld can still check the frame.
  Bytes long_name = PowerOnFrame(1, time, std::string(19, 'a') + "\xB5\xE3xyz");
  EXPECT_EQ(long_name.size(), 43u);
  // Past the 19 'a' bytes the rest is cut and the row padded with a space. The frame keeps its 43
  // bytes and stays parseable.
  EXPECT_EQ(long_name.substr(21, 20), std::string(19, 'a') + " ");
}

TEST(FrameBuildTest, DownloadRecordCountsAvoidZeroBytes) {
  struct Row {
    int value, low, high;
  };
  for (Row row : {Row{199, 200, 1}, Row{200, 1, 2}, Row{401, 2, 3}, Row{0, 1, 1}}) {
    Bytes frame = DownloadRecordFrame(3, row.value, row.value, "r");
    SCOPED_TRACE(row.value);
    // The counts are coded as low = value mod 200 + 1 and high = value / 200 + 1, so neither byte
    // is ever 0. For example, 401 gives low 2 and high 3.
    EXPECT_EQ(static_cast<uint8_t>(frame[6]), row.low);
    EXPECT_EQ(static_cast<uint8_t>(frame[7]), row.high);
    EXPECT_EQ(static_cast<uint8_t>(frame[1]), 0xFE);
  }
}

TEST(FrameBuildTest, AddressOfHandheldNumbers) {
  EXPECT_EQ(AddressOf("001"), 1);
  EXPECT_EQ(AddressOf("240"), 240);
  // Non-numeric and out-of-range numbers both give address 0.
  EXPECT_EQ(AddressOf("abc"), 0);
  EXPECT_EQ(AddressOf("999"), 0);
  EXPECT_EQ(AddressOf(""), 0);
  // HexLine writes each byte as two upper-case hex digits with no separator.
  EXPECT_EQ(HexLine(H({0, 10, 245, 255})), "000AF5FF");
}

// Feeds bytes and collects each frame the framer completes, plus the overflow count.
struct Framed {
  std::vector<Bytes> frames;
  int overflows = 0;
};
Framed FeedAll(const Bytes& stream) {
  Framer framer;
  Framed out;
  for (char c : stream) {
    switch (framer.Push(static_cast<uint8_t>(c))) {
      case Framer::Result::kFrame:
        out.frames.push_back(framer.frame());
        break;
      case Framer::Result::kOverflow:
        ++out.overflows;
        // After an overflow the framer is cleared, as a caller must, so later bytes are judged
        // afresh.
        framer.Clear();
        break;
      case Framer::Result::kMore:
        break;
    }
  }
  return out;
}

TEST(FramerTest, Table) {
  const Bytes poll = H({0, 5, 250, 255});
  const Bytes data = H({0, 5, 250, 18, 237, 3, 1, 1, 0x41, 68, 255});
  struct Row {
    const char* legend;
    Bytes stream;
    std::vector<Bytes> frames;
    int overflows;
  };
  const std::vector<Row> rows = {
      {"one frame", data, {data}, 0},
      {"garbage before the start byte", H({7, 255, 0x41}) + data, {data}, 0},
      {"a second 0x00 restarts the frame", H({0, 5, 250, 18}) + poll, {poll}, 0},
      {"two frames back to back", poll + data, {poll, data}, 0},
      {"bytes between frames are dropped", poll + "xy" + data, {poll, data}, 0},
      {"201 bytes without end overflow", H({0}) + Bytes(201, 'a') + H({255}), {}, 1},
      {"200 bytes then end is a frame",
       H({0}) + Bytes(199, 'a') + H({255}),
       {H({0}) + Bytes(199, 'a') + H({255})},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    Framed got = FeedAll(row.stream);
    EXPECT_EQ(got.frames, row.frames);
    EXPECT_EQ(got.overflows, row.overflows);
  }
}

}  // namespace
}  // namespace driver
