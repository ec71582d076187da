// The Master tab's packet texts without a window: the three field readers, the
// checksum display of a field and the composed whole-packet text.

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
      {"01.02", "22 00 00 00"},  // pairs 01, .0 (a zero byte) and 02
      {"FF FF FF FF", "1F 00 1F 00"},
      {"ab", "AB 00 00 00"},
      {"zz", "00 00 00 00"},
      {"\t01 02 03\r\n", "23 02 00 00"},
      {"01 02 03 0A 0B 0C 06 01 01 00", "20 F1 89 11"},
      {"05", "05 00 00 00"},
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
      {{"01.02", "", "22 00 00 00", ""}, "01 .0 02  22 00 00 00"},
      {{"a b c", "zz", "c1", "c2"}, "AB 0C  c1 - ZZ  c2"},
      {{"", "", "00 00 00 00", "00 00 00 00"}, " 00 00 00 00"},
  };
  for (const auto& [f, want] : cases)
    EXPECT_EQ(want, MasterTexts::ComposePacketText(f.hdr, f.body, f.hdrCS, f.bodyCS)) << f.hdr << " / " << f.body;
}

TEST(MasterTexts, FieldPairsDropBlanksOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" 01.02 ", "01.002"},
      {"a b c", "AB0C"},
      {" \r\n", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(want, MasterTexts::ReadFieldPairs(text)) << '"' << text << '"';
}

// The byte readers: the packet reader drops " .,-()", the checksum reader
// blanks only; a pair that is no hexadecimal number is a zero byte.
TEST(MasterTexts, ByteReadersAndTheirSeparators) {
  using TReader = std::function<std::int32_t(const std::string&, std::uint8_t*, std::int32_t)>;
  struct TCase {
    const char* reader;
    TReader read;
    std::string text;
    std::vector<std::uint8_t> want;
  };
  const TCase cases[] = {
      {"packet", MasterTexts::ReadPacketBytes, "01.02,03-(04) 5", {0x01, 0x02, 0x03, 0x04, 0x05}},
      {"packet", MasterTexts::ReadPacketBytes, "5:", {0x00}},  // ":" is no separator here
      {"checksum", MasterTexts::ReadChecksumBytes, "01.02", {0x01, 0x00, 0x02}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " \"" + c.text + "\"");
    std::uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const std::int32_t count = c.read(c.text, buffer, 8);
    ASSERT_EQ(static_cast<std::int32_t>(c.want.size()), count);
    EXPECT_EQ(c.want, std::vector<std::uint8_t>(buffer, buffer + count));
  }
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
