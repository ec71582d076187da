// The Master tab's packet texts without a window: the three field readers, the
// check for characters no packet text carries, the checksum display of a
// field, the composed whole-packet text and the decoded line of a send.

#include "MasterTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSimulator.h"
#include "VQPPacket.h"
#include "VQPParser.h"
#include "WireFrame.h"

namespace {

TEST(MasterTexts, ChecksumText) {
  struct TCase {
    std::string text;
    std::string want;
  };
  const TCase cases[] = {
      {"01 02 03", "23 02 00 00"},
      {"0a0b", "0B 0A 00 00"},
      {"", "00 00 00 00"},
      {"   ", "00 00 00 00"},
      {"123", "03 12 00 00"},    // pairs 12 and 03
      {"01.02", "02 01 00 00"},  // the bytes 01 02, as they go out
      {"FF FF FF FF", "1F 00 1F 00"},
      {"ab", "AB 00 00 00"},
      {"\t01 02 03\r\n", "23 02 00 00"},
      {"01 02 03 0A 0B 0C 06 01 01 00", "20 F1 89 11"},
      {"05", "05 00 00 00"},
      // The packet texts the program writes itself, and their variants.
      {"010203.0A0B0C.06.05.0100", "A0 F1 89 11"},
      {"01 02 03.0A 0B 0C.06.05.01 00", "A0 F1 89 11"},
      {"01,02,03,0A,0B,0C,06,05,01,00", "A0 F1 89 11"},
      {"(01-02-03)", "23 02 00 00"},
      {"01\t02\t03", "23 02 00 00"},
      // No hexadecimal text: no checksum shown as if it were one.
      {"zz", "?? ?? ?? ??"},
      {"0G", "?? ?? ?? ??"},
      {"0x01 0x02 0x03", "?? ?? ?? ??"},
      {"АВ СЕ", "?? ?? ?? ??"},
      {"01\n02", "?? ?? ?? ??"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.want, MasterTexts::ChecksumText(c.text)) << '"' << c.text << '"';
}

TEST(MasterTexts, ChecksumOfTheLongestBlockAndBeyond) {
  std::string text;
  SimBytes bytes;
  char pair[4];
  for (int i = 0; i < 2048; ++i) {
    const unsigned char b = static_cast<unsigned char>(i * 7 + 1);
    bytes.push_back(b);
    std::snprintf(pair, sizeof pair, "%02X ", b);
    text += pair;
  }
  const std::uint32_t sum = DeviceSimulator::Checksum(bytes.data(), bytes.size());
  char want[12];
  std::snprintf(want, sizeof want, "%02X %02X %02X %02X", sum & 0xFF, (sum >> 8) & 0xFF, (sum >> 16) & 0xFF, sum >> 24);
  EXPECT_EQ(want, MasterTexts::ChecksumText(text));
  EXPECT_EQ("00 00 00 00", MasterTexts::ChecksumText(text + "01"));  // 2049 bytes
}

// The four fields as the window holds them: the header and data fields and
// their checksum panels.
struct TFields {
  std::string hdr, body, hdrCS, bodyCS;
};

TEST(MasterTexts, ComposePacketText) {
  const std::pair<TFields, std::string> cases[] = {
      {{"01 02 03", "", "23 02 00 00", "FF FF FF FF"}, "01 02 03  23 02 00 00"},
      {{"01 02 03", "0a0b", "23 02 00 00", "0B 0A 00 00"}, "01 02 03  23 02 00 00 - 0A 0B  0B 0A 00 00"},
      {{"", "0A0B", "00 00 00 00", "0B 0A 00 00"}, " 00 00 00 00 - 0A 0B  0B 0A 00 00"},
      {{"", "0A0B", "FF FF FF FF", "0B 0A 00 00"}, " FF FF FF FF - 0A 0B  0B 0A 00 00"},
      {{"123", " \t", "03 12 00 00", "x"}, "12 03  03 12 00 00"},
      {{"01.02", "", "02 01 00 00", ""}, "01 02  02 01 00 00"},
      {{"010203.0A0B0C.06.05.0100", "(01)", "A0 F1 89 11", "01 00 00 00"},
       "01 02 03 0A 0B 0C 06 05 01 00  A0 F1 89 11 - 01  01 00 00 00"},
      {{"01,02\t03", "0a-0b", "23 02 00 00", "0B 0A 00 00"}, "01 02 03  23 02 00 00 - 0A 0B  0B 0A 00 00"},
      {{"a b c", "zz", "c1", "c2"}, "AB 0C  c1 - ZZ  c2"},
      {{"0G", "", "?? ?? ?? ??", "FF FF FF FF"}, "0G  ?? ?? ?? ??"},
      {{"", "", "00 00 00 00", "00 00 00 00"}, " 00 00 00 00"},
  };
  for (const auto& [f, want] : cases)
    EXPECT_EQ(want, MasterTexts::ComposePacketText(f.hdr, f.body, f.hdrCS, f.bodyCS)) << f.hdr << " / " << f.body;
}

TEST(MasterTexts, FieldPairsDropEverySeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {" 01.02 ", "0102"},
      {"a b c", "AB0C"},
      {" \r\n", ""},
      {"01,02-(03)\t04", "01020304"},
      {"010203.0A0B0C.06.05.0100", "0102030A0B0C06050100"},
      {"0g", "0G"},      // shown as typed: the field is refused, not mended
      {"АВ", "АВ"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(want, MasterTexts::ReadFieldPairs(text)) << '"' << text << '"';
}

// The two byte readers read alike, dropping " .,-()" and tabs; a pair that
// is no hexadecimal number is a zero byte (a send refuses such a field first).
TEST(MasterTexts, ByteReadersReadAlike) {
  using TReader = std::function<std::int32_t(const std::string&, std::uint8_t*, std::int32_t)>;
  const std::pair<const char*, TReader> readers[] = {
      {"packet", MasterTexts::ReadPacketBytes},
      {"checksum", MasterTexts::ReadChecksumBytes},
  };
  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"01.02,03-(04) 5", {0x01, 0x02, 0x03, 0x04, 0x05}},
      {"01.02", {0x01, 0x02}},
      {"a\tb c", {0xAB, 0x0C}},
      {"5:", {0x00}},  // ":" is no separator
  };
  for (const auto& [name, read] : readers)
    for (const auto& [text, want] : cases) {
      SCOPED_TRACE(std::string(name) + " \"" + text + "\"");
      std::uint8_t buffer[8];
      std::fill(std::begin(buffer), std::end(buffer), 0xEE);
      const std::int32_t count = read(text, buffer, 8);
      ASSERT_EQ(static_cast<std::int32_t>(want.size()), count);
      EXPECT_EQ(want, std::vector<std::uint8_t>(buffer, buffer + count));
    }
}

// The first character that is neither a hexadecimal digit nor a separator;
// what trimming removes at either end is no such character.
TEST(MasterTexts, FindNotHexCharacter) {
  constexpr std::size_t kNone = std::string::npos;
  const std::pair<std::string, std::size_t> cases[] = {
      {"", kNone},
      {" \t ", kNone},
      {"010203.0A0B0C.06.05.0100", kNone},
      {"01 02 03.0A 0B 0C.06.05.01 00", kNone},
      {"01,02,03,0A,0B,0C,06,05,01,00", kNone},
      {"(01)-02 aBcDeF", kNone},
      {"01\t02", kNone},
      {"\x01\t01 02\r\n", kNone},
      {"0G", 1},
      {"0x01 0x02 0x03", 1},
      {"АВ СЕ", 0},
      {"01 0В", 4},  // a Cyrillic "В" after a Latin-looking "0"
      {"01\n02", 2},
      {"01:02", 2},
      {"01 ? 02", 3},
      {"01\xA0" "02", 2},  // a no-break space
      {"01\x7F", 2},
      {"01;", 2},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(want, MasterTexts::FindNotHexCharacter(text)) << '"' << text << '"';
    EXPECT_EQ(want == kNone, MasterTexts::IsHexText(text)) << '"' << text << '"';
  }
}

// The decoded line of a send reads the bytes written as a receive reads a
// frame: one valid frame gives the analyser's request line of its packet
// text, anything else the receive's "Missing format", turned outwards.
TEST(MasterTexts, SentDecodedLine) {
  TVQPParser parser;
  const auto request = [&](const std::string& text) {
    bool ok = false;
    std::string line;
    parser.DecodeRequest(text, ok, line);
    return "-> " + line;
  };
  const SimBytes read01 = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {0x01});
  const SimBytes read02 = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {0x02});
  const SimBytes ping = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 4, 0, {});
  SimBytes wrongDataSum = read01;
  wrongDataSum.back() ^= 0x01;
  SimBytes oneMore = read01;
  oneMore.push_back(0x00);
  const SimBytes cut(read01.begin(), read01.end() - 1);
  const std::pair<SimBytes, std::string> cases[] = {
      {read01, request("010203.0A0B0C.06.05.0100 - 01 ")},
      {read02, request("010203.0A0B0C.06.05.0100 - 02 ")},
      {ping, request("010203.0A0B0C.04.00.0000 - ")},
      {wrongDataSum, "-> Missing format"},
      {oneMore, "-> Missing format"},
      {cut, "-> Missing format"},
      {{0xAA, 0xBB, 0xCC, 0x0D}, "-> Missing format"},
      {{}, "-> Missing format"},
  };
  for (const auto& [bytes, want] : cases) {
    TVQPFrameBuffer buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    EXPECT_EQ(want, MasterTexts::SentDecodedLine(buffer, static_cast<std::int32_t>(bytes.size()), parser))
        << bytes.size() << " bytes";
  }
  // The line of a frame the two fields composed is the one their texts give.
  EXPECT_EQ(request("01 02 03 0A 0B 0C 06 05 01 00 - 01"), request("010203.0A0B0C.06.05.0100 - 01 "));
  EXPECT_NE(std::string::npos, request("010203.0A0B0C.06.05.0100 - 02 ").find("reg 02"));
}

// More pairs than room: the count says so and nothing is written past the end.
TEST(MasterTexts, MorePairsThanRoomAreCountedNotWritten) {
  std::vector<std::uint8_t> exact(2066, 0xEE);
  std::string many;
  for (int i = 0; i < 2067; ++i) many += "7F ";
  EXPECT_EQ(2067, MasterTexts::ReadPacketBytes(many, exact.data(), static_cast<std::int32_t>(exact.size())));
  EXPECT_EQ(0x7F, exact.back());
}

}  // namespace
