/*
 * Checks the packet record's text form and the helpers around it. FormatPacket writes the
 * destination, source, command and data type, then the data length low byte first, as hex fields;
 * after " - " it adds one "XX " pair per data byte, behind a 27-character header. InitPacket and
 * DonePacket reset a record to the all-zero header with a zeroed buffer. PacketsEqual compares the
 * headers and only the bytes within the length. TextToPacket is checked by round-tripping random
 * formatted records through several separator variants, and against texts it must refuse.
 */
#include "VQPPacket.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PacketBuilder.h"

namespace {

// Command 6, data type 1 and the single byte 05; PacketToDevice supplies addresses 010203 and
// 0A0B0C.
TVQPPacket RdPacket() { return PacketToDevice(6, 1, {0x05}); }

TEST(VQPPacket, FormatsTheReadRequestExample) {
  EXPECT_EQ(FormatPacket(RdPacket()), "010203.0A0B0C.06.01.0100 - 05 ");
}

TEST(VQPPacket, FreshRecordFormatsAsZeroHeader) {
  TVQPPacket p;
  p.Data.fill(0x77);
  p.DataLength = 5;
  p.Command = 9;
  InitPacket(p);
  EXPECT_EQ(FormatPacket(p), "000000.000000.00.00.0000 - ");
  // A record never carries bytes of an earlier use.
  for (std::uint8_t b : p.Data) ASSERT_EQ(b, 0);
  // A default-constructed record is the same as an initialised one.
  EXPECT_EQ(FormatPacket(TVQPPacket{}), "000000.000000.00.00.0000 - ");
}

TEST(VQPPacket, DonePacketClearsTheRecord) {
  TVQPPacket p = RdPacket();
  DonePacket(p);
  EXPECT_EQ(FormatPacket(p), "000000.000000.00.00.0000 - ");
  EXPECT_EQ(p.DataLength, 0);
  EXPECT_EQ(p.Data[0], 0);
  InitPacket(p);  // usable again
  EXPECT_TRUE(PacketsEqual(p, TVQPPacket{}));
}

TEST(VQPPacket, LongBlockShowsLowByteFirstAndEveryPair) {
  TVQPPacket p;
  InitPacket(p);
  p.DataLength = 300;
  for (std::size_t i = 0; i < 300; ++i) p.Data[i] = static_cast<std::uint8_t>(i);
  const std::string text = FormatPacket(p);
  // 300 = 0x012C is written low byte first as 2C01, and each of the 300 bytes adds three
  // characters after the 27-character header.
  ASSERT_EQ(text.size(), 27u + 3u * 300u);
  EXPECT_EQ(text.substr(0, 27), "000000.000000.00.00.2C01 - ");
  EXPECT_EQ(text.substr(27, 9), "00 01 02 ");
  // The last pair holds byte 299, whose low 8 bits are 0x2B.
  EXPECT_EQ(text.substr(27 + 3 * 299), "2B ");  // 299 & 0xFF
}

TEST(VQPPacket, HexDigitsAreUpperCase) {
  std::vector<std::uint8_t> data(2048);
  data[0] = 0xbe;
  // Lowercase input bytes come out as uppercase digits, and 2048 = 0x0800 prints as 0008.
  const std::string text = FormatPacket(BuildPacket(MakeAddr(0xFF, 0xFF, 0xFF), MakeAddr(0xab, 0xcd, 0xef), 0xFA, 0x7E, data));
  EXPECT_EQ(text.substr(0, 30), "FFFFFF.ABCDEF.FA.7E.0008 - BE ");
  EXPECT_EQ(text.size(), 27u + 3u * 2048u);
}

// A record that breaks the length invariant is never read beyond its buffer:
// the length field shows its low 16 bits, the pairs stop at the buffer's end.
TEST(VQPPacket, BrokenLengthStaysInsideTheBuffer) {
  TVQPPacket p;
  InitPacket(p);
  p.DataLength = 0x10203;
  // 0x10203 keeps its low 16 bits 0x0203, printed 0302, and the pairs stop at the 2048-byte
  // buffer.
  EXPECT_EQ(FormatPacket(p).substr(0, 27), "000000.000000.00.00.0302 - ");
  EXPECT_EQ(FormatPacket(p).size(), 27u + 3u * 2048u);
  p.DataLength = -5;
  // -5 has low 16 bits 0xFFFB, printed FBFF, and a negative length prints no pairs at all.
  EXPECT_EQ(FormatPacket(p), "000000.000000.00.00.FBFF - ");

  TVQPPacket q = p;
  EXPECT_TRUE(PacketsEqual(p, q));
  // With a length past the buffer, equality compares up to the last buffer byte, so a change at
  // 2047 is seen.
  p.DataLength = q.DataLength = 100000;
  EXPECT_TRUE(PacketsEqual(p, q));
  q.Data[2047] = 1;
  EXPECT_FALSE(PacketsEqual(p, q));
}

struct EqualCase {
  const char* name;
  std::function<void(TVQPPacket&)> changeB;
  bool equal;
};

class VQPPacketEqual : public ::testing::TestWithParam<EqualCase> {};

TEST_P(VQPPacketEqual, ComparesHeaderAndMeaningfulData) {
  // Command 7, data type 5 and four data bytes; each case changes b and checks equality in both
  // orders.
  const TVQPPacket a = BuildPacket(MakeAddr(1, 2, 3), MakeAddr(4, 5, 6), 7, 5, {0x10, 0x11, 0x12, 0x13});
  TVQPPacket b = a;
  GetParam().changeB(b);
  EXPECT_EQ(PacketsEqual(a, b), GetParam().equal);
  EXPECT_EQ(PacketsEqual(b, a), GetParam().equal);
}

// LengthDiffersAbove16Bits shows that equality uses the full length, not the 16 bits FormatPacket
// prints; BufferDiffersBeyondLength shows that bytes past the length are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, VQPPacketEqual,
    ::testing::Values(
        EqualCase{"Same", [](TVQPPacket&) {}, true},
        EqualCase{"BufferDiffersBeyondLength", [](TVQPPacket& b) { b.Data[4] = 0xEE; b.Data[2047] = 1; }, true},
        EqualCase{"LongerWithSamePrefix", [](TVQPPacket& b) { b.DataLength = 5; }, false},
        EqualCase{"LengthDiffersAbove16Bits", [](TVQPPacket& b) { b.DataLength += 65536; }, false},
        EqualCase{"SourceByte2", [](TVQPPacket& b) { b.SrcAddr[2] ^= 1; }, false},
        EqualCase{"DestinationByte0", [](TVQPPacket& b) { b.DstAddr[0] ^= 1; }, false},
        EqualCase{"AddressesSwapped", [](TVQPPacket& b) { std::swap(b.SrcAddr, b.DstAddr); }, false},
        EqualCase{"Command", [](TVQPPacket& b) { b.Command = 8; }, false},
        EqualCase{"DataType", [](TVQPPacket& b) { b.DataType = 1; }, false},
        EqualCase{"LastDataByte", [](TVQPPacket& b) { b.Data[3] = 0; }, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(VQPPacket, EmptyPacketsWithEqualHeadersAreEqual) {
  TVQPPacket a, b;
  InitPacket(a);
  InitPacket(b);
  a.Data.fill(0x11);
  b.Data.fill(0x22);
  EXPECT_TRUE(PacketsEqual(a, b));
}

TEST(VQPPacket, AddressAsNumber) {
  const TRavexAddr addr = MakeAddr(0x01, 0x02, 0x03);
  EXPECT_EQ(addr[0], 0x01);
  EXPECT_EQ(addr[1], 0x02);
  EXPECT_EQ(addr[2], 0x03);
  // Byte 0 is the lowest: 1 + 2·256 + 3·65536 = 0x030201.
  EXPECT_EQ(AddrToInt(addr), 1 + 2 * 256 + 3 * 65536);
  EXPECT_EQ(AddrToInt(MakeAddr(0xFF, 0xFF, 0xFF)), 0xFFFFFF);
  EXPECT_EQ(AddrToInt(MakeAddr(0, 0, 0)), 0);
}

}  // namespace

// ---- Reading packet texts back -------------------------------------------------

namespace {

TVQPPacket RandomPacket(std::mt19937& rng) {
  std::uniform_int_distribution<int> anyByte(0, 255);
  const auto byte = [&anyByte](std::mt19937& r) { return static_cast<std::uint8_t>(anyByte(r)); };
  std::uniform_int_distribution<int> length(0, kVQPMaxDataLength);
  TVQPPacket p;
  InitPacket(p);
  p.DstAddr = MakeAddr(byte(rng), byte(rng), byte(rng));
  p.SrcAddr = MakeAddr(byte(rng), byte(rng), byte(rng));
  p.Command = static_cast<std::uint8_t>(byte(rng));
  p.DataType = static_cast<std::uint8_t>(byte(rng));
  // Short blocks are the usual case; long ones reach the edge of the buffer.
  p.DataLength = (rng() % 4 == 0) ? length(rng) : static_cast<std::int32_t>(rng() % 16);
  for (std::int32_t i = 0; i < p.DataLength; ++i) p.Data[static_cast<std::size_t>(i)] = byte(rng);
  return p;
}

// Replaces each occurrence of from with to, so an empty to deletes the character.
std::string Replaced(std::string s, char from, const std::string& to) {
  std::string out;
  for (char c : s) {
    if (c == from) out += to;
    else out += c;
  }
  return out;
}

}  // namespace

TEST(TextToPacket, ReadsBackEveryFormattedRecord) {
  // A fixed seed gives the same 400 records on every run.
  std::mt19937 rng(20240611);
  for (int n = 0; n < 400; ++n) {
    const TVQPPacket original = RandomPacket(rng);
    const std::string text = FormatPacket(original);
    // Each record is tried as formatted, with dots as commas, without dots, without any blanks,
    // and with dots as parentheses plus surrounding blanks and line ends.
    for (const std::string& variant :
         {text, Replaced(text, '.', ","), Replaced(text, '.', ""), Replaced(text, ' ', ""),
          "  " + Replaced(text, '.', "(") + "\t\r\n"}) {
      TVQPPacket back;
      // Prefilling with 0xEE makes any data byte the parser fails to write differ from the
      // original.
      back.Data.fill(0xEE);
      ASSERT_TRUE(TextToPacket(variant, back)) << variant.substr(0, 60);
      ASSERT_TRUE(PacketsEqual(original, back)) << variant.substr(0, 60);
    }
  }
}

TEST(TextToPacket, ReadsHeaderBytesInWireOrder) {
  TVQPPacket p;
  // Lowercase hex is accepted, and the length field 0100 reads low byte first as 1.
  ASSERT_TRUE(TextToPacket("010203.0a0b0c.06.01.0100 - 05 ", p));
  EXPECT_TRUE(PacketsEqual(p, RdPacket()));
  EXPECT_EQ(p.DstAddr, MakeAddr(1, 2, 3));
  EXPECT_EQ(p.SrcAddr, MakeAddr(0x0A, 0x0B, 0x0C));
  EXPECT_EQ(p.DataLength, 1);
}

TEST(TextToPacket, NonHexPairsReadAsZero) {
  TVQPPacket p;
  // G3 and ZZ are not hex pairs and read as 0, while length 0200 still gives 2 data bytes.
  ASSERT_TRUE(TextToPacket("0102G3.0A0B0C.06.01.0200 - ZZ 7F", p));
  EXPECT_EQ(p.DstAddr, MakeAddr(1, 2, 0));
  EXPECT_EQ(p.DataLength, 2);
  EXPECT_EQ(p.Data[0], 0);
  EXPECT_EQ(p.Data[1], 0x7F);
}

TEST(TextToPacket, LargestBlockIsAcceptedAndOneMoreIsRefused) {
  const std::string header = "010203.040506.07.08.";
  std::string block2048, block2049;
  for (int i = 0; i < 2048; ++i) block2048 += "A5 ";
  block2049 = block2048 + "A5 ";
  TVQPPacket p;
  // 0008 is 2048 low byte first, the largest accepted; 0108 is 2049 and FFFF is 65535, and both
  // are refused.
  ASSERT_TRUE(TextToPacket(header + "0008 - " + block2048, p));
  EXPECT_EQ(p.DataLength, 2048);
  EXPECT_EQ(p.Data[2047], 0xA5);
  EXPECT_FALSE(TextToPacket(header + "0108 - " + block2049, p));
  EXPECT_FALSE(TextToPacket(header + "FFFF - " + block2049, p));
}

TEST(TextToPacket, RefusesWhatIsNotAPacketText) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A header needs exactly 20 hex digits (6 + 6 + 2 + 2 + 4), followed by as many pairs as the
  // length says; 18 digits are too few, and a 21st leaves an odd count.
  const Case cases[] = {
      {"empty", ""},
      {"blanks only", "   \t "},
      {"separators only", " . , - ( ) "},
      {"18 digits", "010203040506070800"},
      {"21 digits", "010203.040506.07.08.0000 1"},
      {"odd count", "010203.040506.07.08.0100 - 0"},
      {"length 3 with 2 bytes", "010203.040506.07.08.0300 - 01 02 "},
      {"length 3 with 4 bytes", "010203.040506.07.08.0300 - 01 02 03 04 "},
      {"length 0 with a byte", "010203.040506.07.08.0000 - 01 "},
      {"with checksums", "010203.040506.07.08.0000.ABCD"},
      {"terminal direction mark", "-> 010203.040506.07.08.0000 - "},
      {"length 2049", "010203.040506.07.08.0108 - "},
  };
  for (const Case& c : cases) {
    TVQPPacket p;
    EXPECT_FALSE(TextToPacket(c.text, p)) << c.name;
  }
}

TEST(TextToPacket, ZeroHeaderTextIsTheOnlyOneForAZeroPacket) {
  TVQPPacket p;
  ASSERT_TRUE(TextToPacket("000000.000000.00.00.0000 - ", p));
  EXPECT_TRUE(PacketsEqual(p, TVQPPacket{}));
  // The 20 zero digits without separators read the same as the formatted zero text.
  ASSERT_TRUE(TextToPacket("00000000000000000000", p));
  EXPECT_TRUE(PacketsEqual(p, TVQPPacket{}));
}
