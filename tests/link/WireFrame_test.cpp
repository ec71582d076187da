/*
 * Tests the wire frame codec: Checksum over a byte range, EncodeFrame from a packet record into a
 * fixed frame buffer, and DecodeFrame back again. The worked cases fix the exact frame layout. It
 * is destination and source address, command, data type, a little-endian length, a four-byte
 * header checksum stored least significant byte first, then the data and its own four-byte
 * checksum, which a zero-length frame leaves out. The rejection cases check what a failed decode
 * may leave in the record, and a round trip plus a random sweep tie the encoder and decoder to
 * each other.
 */
#include "WireFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PacketBuilder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies into a zero-initialised frame buffer and silently drops bytes beyond its size, so every
// byte after the given ones reads as zero.
TVQPFrameBuffer BufferOf(const Bytes& bytes) {
  TVQPFrameBuffer buffer{};
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), buffer.size()), buffer.begin());
  return buffer;
}

Bytes Encode(const TVQPPacket& p) {
  TVQPFrameBuffer buffer;
  // The 0xCC fill makes the check below prove that EncodeFrame zeroes every byte past the frame
  // instead of leaving what was there.
  buffer.fill(0xCC);
  std::int32_t length = -1;
  EXPECT_TRUE(EncodeFrame(p, buffer, length));
  EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(), [](std::uint8_t b) { return b == 0; }))
      << "the rest of the frame buffer must be zero";
  return Bytes(buffer.begin(), buffer.begin() + length);
}

// ---- Checksum ------------------------------------------------------------------

struct ChecksumCase {
  const char* name;
  Bytes block;
  // Start and count are signed so the edge cases can pass negative and extreme values straight
  // through.
  std::int32_t start;
  std::int32_t count;
  std::uint32_t sum;
};

class ChecksumExamples : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumExamples, MatchesByteForByte) {
  const ChecksumCase& c = GetParam();
  EXPECT_EQ(Checksum(c.block, c.start, c.count), c.sum);
}

// The first ten bytes of the read request frame: destination 010203, source 0A0B0C, command 06,
// data type 01, length 0001 stored low byte first.
const Bytes kRdHeader = {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00};

// The expected sums fit this rule: rotate the running sum left five bits, then XOR in the next
// big-endian 16-bit word, with an odd first byte taken alone. For RdHeaderWord2, 0x0102 rotated is
// 0x2040, and XOR 0x030A gives 0x234A. For FFFFFFFF, 0xFFFF rotated is 0x1FFFE0, and XOR 0xFFFF
// gives 0x1F001F.
INSTANTIATE_TEST_SUITE_P(
    Worked, ChecksumExamples,
    ::testing::Values(
        // Odd count: the first byte alone, then the word 0203.
        ChecksumCase{"OddBlock010203", {0x01, 0x02, 0x03}, 0, 3, 0x00000223},
        ChecksumCase{"FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 4, 0x001F001F},
        ChecksumCase{"FFFFOneWord", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 2, 0x0000FFFF},
        // The read request header, word by word.
        ChecksumCase{"RdHeaderWord1", kRdHeader, 0, 2, 0x00000102},
        ChecksumCase{"RdHeaderWord2", kRdHeader, 0, 4, 0x0000234A},
        ChecksumCase{"RdHeaderWord3", kRdHeader, 0, 6, 0x0004624C},
        ChecksumCase{"RdHeaderWord4", kRdHeader, 0, 8, 0x008C4F81},
        ChecksumCase{"RdHeader", kRdHeader, 0, 10, 0x1189F120},
        ChecksumCase{"RdData", {0x05}, 0, 1, 0x00000005},
        ChecksumCase{"PingHeader", {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00}, 0, 10, 0x1189B000}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Any range that is empty, runs past the block or has a negative start or count gives 0, not a
// partial sum. In HugeStart and HugeCount, start plus count exceeds std::int32_t, and 0 is still
// expected.
INSTANTIATE_TEST_SUITE_P(
    Edges, ChecksumExamples,
    ::testing::Values(
        ChecksumCase{"EmptyRange", {0x12, 0x34}, 0, 0, 0},
        ChecksumCase{"EmptyBlock", {}, 0, 0, 0},
        ChecksumCase{"OneByte", {0x9C}, 0, 1, 0x9C},
        ChecksumCase{"TwoBytes", {0x12, 0x34}, 0, 2, 0x00001234},
        ChecksumCase{"FromAStart", {0xEE, 0x01, 0x02, 0x03}, 1, 3, 0x00000223},
        ChecksumCase{"PastTheEnd", {0x01, 0x02, 0x03}, 0, 4, 0},
        ChecksumCase{"StartPastTheEnd", {0x01, 0x02, 0x03}, 3, 1, 0},
        ChecksumCase{"EndsOnLastByte", {0x01, 0x02, 0x03}, 2, 1, 0x03},
        ChecksumCase{"NegativeStart", {0x01, 0x02, 0x03}, -1, 2, 0},
        ChecksumCase{"NegativeCount", {0x01, 0x02, 0x03}, 1, -1, 0},
        ChecksumCase{"HugeStart", {0x01, 0x02, 0x03}, std::numeric_limits<std::int32_t>::max(), 2, 0},
        ChecksumCase{"HugeCount", {0x01, 0x02, 0x03}, 1, std::numeric_limits<std::int32_t>::max(), 0},
        ChecksumCase{"MostNegativeCount", {0x01, 0x02, 0x03}, 0, std::numeric_limits<std::int32_t>::min(), 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// F800 occupies bits 15 to 11. Three five-bit rotations lift them to bits 30 to 26, giving
// 0x7C000000. Five rotations make 25 bits, which wraps them round to bits 8 to 4, giving 0x1F0.
TEST(Checksum, RotationBringsTopBitsBackAtTheBottom) {
  // The word F800 rotated three times sits at the top of the sum ...
  const Bytes four = {0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Checksum(four, 0, 8), 0x7C000000u);
  // ... and two more rotations bring its bits back in at the bottom.
  const Bytes six = {0xF8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Checksum(six, 0, 12), 0x000001F0u);
}

// ---- EncodeFrame ------------------------------------------------------------------

struct FrameCase {
  const char* name;
  std::uint8_t command;
  std::uint8_t dataType;
  Bytes data;
  Bytes frame;
};

// Each case is checked both ways: the record built from command, data type and data must encode to
// the listed bytes, and those bytes must decode back to it.
class FrameExamples : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameExamples, EncodesByteForByte) {
  const FrameCase& c = GetParam();
  EXPECT_EQ(Encode(PacketToDevice(c.command, c.dataType, c.data)), c.frame);
}

TEST_P(FrameExamples, DecodesBackToTheRecord) {
  const FrameCase& c = GetParam();
  TVQPPacket decoded;
  InitPacket(decoded);
  // The count passed is exactly the frame's size, as a complete read from the line would give.
  ASSERT_TRUE(DecodeFrame(BufferOf(c.frame), static_cast<std::int32_t>(c.frame.size()), decoded));
  EXPECT_TRUE(PacketsEqual(decoded, PacketToDevice(c.command, c.dataType, c.data)));
}

// In ReadRequest the header checksum bytes 20 F1 89 11 are the RdHeader sum 0x1189F120 written low
// byte first. The one data byte 05 has checksum 5, so 05 00 00 00 follows it. Ping has no data and
// so no data checksum, only 14 bytes.
INSTANTIATE_TEST_SUITE_P(
    Worked, FrameExamples,
    ::testing::Values(
        FrameCase{"ReadRequest", 6, 1, {0x05},
                  {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00, 0x20, 0xF1, 0x89, 0x11,
                   0x05, 0x05, 0x00, 0x00, 0x00}},
        FrameCase{"Ping", 4, 0, {},
                  {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11}},
        // Data checksum stored least significant byte first: 23 02 00 00.
        FrameCase{"OddData", 7, 5, {0x01, 0x02, 0x03},
                  {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x07, 0x05, 0x03, 0x00, 0xA0, 0xD3, 0x89, 0x11,
                   0x01, 0x02, 0x03, 0x23, 0x02, 0x00, 0x00}},
        // Data checksum 001F001F goes on the wire as 1F 00 1F 00.
        FrameCase{"FourFFData", 7, 5, {0xFF, 0xFF, 0xFF, 0xFF},
                  {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x07, 0x05, 0x04, 0x00, 0xA0, 0xD4, 0x89, 0x11,
                   0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x1F, 0x00}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The longest data block gives the length field 00 08, that is 2048. The frame is then 14 header
// bytes, 2048 data bytes from offset 14, and the checksum at 2062 to 2065, making 2066 bytes.
TEST(EncodeFrame, FullDataBlockFillsTheBuffer) {
  Bytes data(kVQPMaxDataLength);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes frame = Encode(PacketToDevice(7, 3, data));
  ASSERT_EQ(frame.size(), 2066u);
  EXPECT_EQ(frame[8], 0x00);
  EXPECT_EQ(frame[9], 0x08);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), frame.begin() + 14));
  const std::uint32_t sum = Checksum(data, 0, kVQPMaxDataLength);
  EXPECT_EQ(frame[2062], static_cast<std::uint8_t>(sum));
  EXPECT_EQ(frame[2065], static_cast<std::uint8_t>(sum >> 24));
}

TEST(EncodeFrame, RefusesLengthOutsideTheBuffer) {
  // Each length below zero or above the largest data block is refused. The refusal reports a frame
  // length of 0 and leaves the whole buffer zero, overwriting the 0xCC fill.
  for (std::int32_t length : {-1, 2049, 65536, std::numeric_limits<std::int32_t>::min()}) {
    TVQPPacket p = PacketToDevice(6, 1, {0x05});
    p.DataLength = length;
    TVQPFrameBuffer buffer;
    buffer.fill(0xCC);
    std::int32_t frameLength = 99;
    EXPECT_FALSE(EncodeFrame(p, buffer, frameLength)) << length;
    EXPECT_EQ(frameLength, 0) << length;
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

// ---- DecodeFrame --------------------------------------------------------------------

const Bytes kRdFrame = {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x06, 0x01, 0x01, 0x00,
                        0x20, 0xF1, 0x89, 0x11, 0x05, 0x05, 0x00, 0x00, 0x00};
const Bytes kPingFrame = {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04,
                          0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11};

// A frame header with a valid checksum for the given length field.
Bytes HeaderFor(std::uint16_t lengthField) {
  // The length goes in bytes 8 and 9 low byte first, and the header's own checksum is appended.
  // The header therefore always passes its check, and only the length field and count decide the
  // outcome.
  Bytes h = {0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x07, 0x05,
             static_cast<std::uint8_t>(lengthField & 0xFF), static_cast<std::uint8_t>(lengthField >> 8)};
  const std::uint32_t sum = Checksum(h, 0, 10);
  for (int k = 0; k < 4; ++k) h.push_back(static_cast<std::uint8_t>(sum >> (8 * k)));
  return h;
}

// A record whose every field and byte a failed decode might touch is marked.
TVQPPacket Sentinel() {
  // Distinct markers in both addresses, command, data type and length, plus the whole data buffer
  // set to 0xAA, so that any write by a failed decode shows up.
  TVQPPacket p = BuildPacket(MakeAddr(0xEE, 0xEE, 0xEE), MakeAddr(0xDD, 0xDD, 0xDD), 0xCC, 0xBB, {0xAA, 0xAA, 0xAA});
  p.Data.fill(0xAA);
  return p;
}

// Everything means the record must equal a fresh Sentinel. DataOnly lets header fields change but
// not a single data byte.
enum class Kept { Everything, DataOnly };

struct BadFrameCase {
  const char* name;
  Bytes bytes;         // the frame buffer's content
  std::int32_t count;  // the number of bytes "read"
  Kept kept;           // what of the record must survive the failure
};

class DecodeRejects : public ::testing::TestWithParam<BadFrameCase> {};

TEST_P(DecodeRejects, FailsAndKeepsTheRecord) {
  const BadFrameCase& c = GetParam();
  TVQPPacket p = Sentinel();
  EXPECT_FALSE(DecodeFrame(BufferOf(c.bytes), c.count, p));
  EXPECT_TRUE(std::all_of(p.Data.begin(), p.Data.end(), [](std::uint8_t b) { return b == 0xAA; }))
      << "the data buffer must not change";
  if (c.kept == Kept::Everything) {
    EXPECT_TRUE(PacketsEqual(p, Sentinel()));
  }
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// The count must equal the frame length exactly: 14 when there is no data, otherwise length plus
// 18. So one byte more or less, or a second frame behind the first, is refused. A bad header
// checksum or fewer than 14 bytes leaves the record whole. Lengths above 2048 are refused even
// when the count matches them, and a count of int32 max must not be taken as a match.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeRejects,
    ::testing::Values(
        BadFrameCase{"ZeroLengthWithExtraByte", Concat(kPingFrame, {0x00}), 15, Kept::DataOnly},
        BadFrameCase{"ZeroLengthOneByteShort", kPingFrame, 13, Kept::DataOnly},
        BadFrameCase{"TwoFramesBackToBack", Concat(kRdFrame, kPingFrame), 33, Kept::DataOnly},
        BadFrameCase{"PingThenRead", Concat(kPingFrame, kRdFrame), 33, Kept::DataOnly},
        BadFrameCase{"DataFrameOneByteShort", kRdFrame, 18, Kept::DataOnly},
        BadFrameCase{"DataFrameExtraByte", Concat(kRdFrame, {0x00}), 20, Kept::DataOnly},
        BadFrameCase{"WrongDataChecksum", WithByte(kRdFrame, 18, 0x01), 19, Kept::DataOnly},
        BadFrameCase{"WrongDataByte", WithByte(kRdFrame, 14, 0x06), 19, Kept::DataOnly},
        BadFrameCase{"WrongHeaderChecksum", WithByte(kRdFrame, 13, 0x12), 19, Kept::Everything},
        BadFrameCase{"WrongHeaderByte", WithByte(kRdFrame, 0, 0x00), 19, Kept::Everything},
        BadFrameCase{"FewerThan14Bytes", Bytes(kPingFrame.begin(), kPingFrame.begin() + 10), 10, Kept::Everything},
        BadFrameCase{"NothingRead", {}, 0, Kept::DataOnly},
        BadFrameCase{"NegativeCount", kPingFrame, -14, Kept::DataOnly},
        BadFrameCase{"CountBeyondTheBuffer", kRdFrame, 100000, Kept::DataOnly},
        BadFrameCase{"Length2049", HeaderFor(2049), 2049 + 18, Kept::DataOnly},
        BadFrameCase{"Length65535", HeaderFor(65535), 65535 + 18, Kept::DataOnly},
        BadFrameCase{"Length65535ShortRead", HeaderFor(65535), 2066, Kept::DataOnly},
        BadFrameCase{"LengthMaxWrapsCount", HeaderFor(65535), std::numeric_limits<std::int32_t>::max(),
                     Kept::DataOnly}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DecodeFrame, FailureAfterTheHeaderKeepsTheRejectedHeader) {
  TVQPPacket p = Sentinel();
  // Length 3000 passes the header checksum but is over the limit. The header fields are copied
  // into the record before the refusal, while the data stays untouched.
  EXPECT_FALSE(DecodeFrame(BufferOf(HeaderFor(3000)), 3018, p));
  EXPECT_EQ(p.DstAddr, MakeAddr(0x01, 0x02, 0x03));
  EXPECT_EQ(p.SrcAddr, MakeAddr(0x0A, 0x0B, 0x0C));
  EXPECT_EQ(p.Command, 7);
  EXPECT_EQ(p.DataType, 5);
  EXPECT_EQ(p.DataLength, 3000);
  EXPECT_EQ(p.Data[0], 0xAA);
}

TEST(DecodeFrame, AcceptsTheLargestFrame) {
  Bytes data(kVQPMaxDataLength);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  const TVQPPacket original = PacketToDevice(8, 3, data);
  const Bytes frame = Encode(original);
  TVQPPacket decoded = Sentinel();
  ASSERT_TRUE(DecodeFrame(BufferOf(frame), 2066, decoded));
  EXPECT_TRUE(PacketsEqual(decoded, original));
}

TEST(DecodeFrame, SuccessCopiesOnlyTheDataBytes) {
  TVQPPacket p = Sentinel();
  ASSERT_TRUE(DecodeFrame(BufferOf(kRdFrame), 19, p));
  // Success copies exactly DataLength bytes and no more of the frame buffer into the record.
  EXPECT_EQ(FormatPacket(p), "010203.0A0B0C.06.01.0100 - 05 ");
  EXPECT_EQ(p.Data[1], 0xAA);  // bytes behind the data are left alone
}

// Every length 0..2048 (a sample) and odd/even data survive encode then decode.
TEST(DecodeFrame, RoundTripsEncodedFrames) {
  // The fixed seed makes every run alike. The lengths cover empty, odd and even data, the
  // 255/256/257 byte boundary and the maximum, and the destination address gets a random first
  // byte.
  std::mt19937 rng(7);
  for (std::int32_t n : {0, 1, 2, 3, 17, 255, 256, 257, 1023, 2047, 2048}) {
    Bytes data(static_cast<std::size_t>(n));
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    TVQPPacket original = PacketToDevice(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), data);
    original.DstAddr = MakeAddr(static_cast<std::uint8_t>(rng()), 0xFF, 0x00);
    TVQPFrameBuffer buffer;
    std::int32_t length = 0;
    ASSERT_TRUE(EncodeFrame(original, buffer, length));
    // A frame is 14 bytes with no data, otherwise 14 header bytes, n data bytes and a four-byte
    // checksum.
    ASSERT_EQ(length, n == 0 ? 14 : n + 18);
    TVQPPacket decoded;
    InitPacket(decoded);
    ASSERT_TRUE(DecodeFrame(buffer, length, decoded)) << n;
    EXPECT_TRUE(PacketsEqual(decoded, original)) << n;
  }
}

// Random byte blocks with random counts: the decoder must stay inside its
// buffer (sanitizers watch), never break the record's buffer, and whatever it
// accepts must encode back to the very bytes it was given.
TEST(DecodeFrame, RandomBlocksNeverMisbehave) {
  std::mt19937 rng(20240601);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    TVQPFrameBuffer buffer{};
    Bytes source;
    switch (round % 4) {
      case 0: {  // pure noise
        // Up to the whole buffer is filled with noise; the remaining bytes stay zero from the
        // value initialisation.
        const std::size_t n = rng() % (buffer.size() + 1);
        for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(rng());
        break;
      }
      case 1: {  // a valid header with a random length field, noise after it
        // A random 16-bit length field, usually far above the largest data block.
        const Bytes h = HeaderFor(static_cast<std::uint16_t>(rng()));
        std::copy(h.begin(), h.end(), buffer.begin());
        for (std::size_t i = h.size(); i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(rng());
        break;
      }
      default: {  // a valid frame, sometimes with one byte flipped
        Bytes data(rng() % (kVQPMaxDataLength + 1));
        if (rng() % 3 == 0) data.clear();
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const Bytes frame = Encode(PacketToDevice(static_cast<std::uint8_t>(rng()), 0, data));
        std::copy(frame.begin(), frame.end(), buffer.begin());
        // The XOR value is between 1 and 255, so the chosen byte always really changes.
        if (rng() % 2 == 0) buffer[rng() % frame.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        break;
      }
    }
    std::int32_t count;
    // The count is either small, any std::int32_t including negatives, or exactly what the length
    // field asks for. The last choice lets noisy frames get past the length check to the checksum
    // tests.
    switch (rng() % 3) {
      case 0: count = static_cast<std::int32_t>(rng() % 2200); break;
      case 1: count = static_cast<std::int32_t>(rng()); break;
      default: {
        // Bytes 8 and 9 are the length field, low byte first.
        const std::int32_t n = buffer[8] + 256 * buffer[9];
        count = n == 0 ? 14 : n + 18;
        break;
      }
    }
    TVQPPacket p = Sentinel();
    // Anything accepted must encode back to the same count and the same bytes, so the decoder
    // takes only frames the encoder could have produced.
    if (DecodeFrame(buffer, count, p)) {
      ++accepted;
      ASSERT_GE(p.DataLength, 0);
      ASSERT_LE(p.DataLength, kVQPMaxDataLength);
      TVQPFrameBuffer again;
      std::int32_t length = 0;
      ASSERT_TRUE(EncodeFrame(p, again, length));
      ASSERT_EQ(length, count);
      ASSERT_TRUE(std::equal(again.begin(), again.begin() + length, buffer.begin()));
    } else {
      ASSERT_TRUE(std::all_of(p.Data.begin(), p.Data.end(), [](std::uint8_t b) { return b == 0xAA; }));
    }
  }
  // Guards against a sweep whose random inputs never reach the success path, which would make the
  // re-encode checks above vacuous.
  EXPECT_GT(accepted, 0);  // the generator does reach the success path
}

}  // namespace
