/*
 * Builds and checks the packet's serial frame. EncodeFrame lays out the header: destination and
 * source addresses, command, data type and the data length low byte first. It then writes the
 * header checksum and, when there are data, the data and their checksum, each checksum stored low
 * byte first. DecodeFrame reads the same layout back, checking the header checksum, then the exact
 * byte count, then the data checksum. Both use Checksum and the little-endian helpers in the
 * anonymous namespace.
 */
#include "WireFrame.h"

#include <algorithm>
#include <bit>

#include "TextUtils.h"

namespace {

constexpr std::int32_t kChecksumLength = 4;
// The data begin right after the header and its checksum, at byte 14.
constexpr std::int32_t kDataOffset = kVQPHeaderFrameLength;

// Stores Sum low byte first in the 4 bytes from At; for 0x11223344 the bytes are 44 33 22 11.
void PutChecksum(TVQPFrameBuffer& Buffer, std::size_t At, std::uint32_t Sum) noexcept {
  for (std::size_t k = 0; k < kChecksumLength; ++k)
    Buffer[At + k] = static_cast<std::uint8_t>(Sum >> (8 * k));
}

// Inverse of PutChecksum: rebuilds the value from 4 bytes stored low byte first.
std::uint32_t GetChecksum(const TVQPFrameBuffer& Buffer, std::size_t At) noexcept {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < kChecksumLength; ++k)
    sum |= static_cast<std::uint32_t>(Buffer[At + k]) << (8 * k);
  return sum;
}

}  // namespace

std::uint32_t Checksum(std::span<const std::uint8_t> Block, std::int32_t Start,
                       std::int32_t Count) noexcept {
  // 64-bit arithmetic so that no Start/Count pair can overflow the range test.
  const std::int64_t start = Start;
  const std::int64_t end = start + Count;  // one past the last byte summed
  const auto size = static_cast<std::int64_t>(Block.size());
  // Count is tested first, so an empty range gives 0 whatever Start is.
  if (Count <= 0 || start < 0 || end > size) return 0;

  std::uint32_t sum = 0;
  std::int64_t i = start;
  // With an odd count the first byte seeds the sum, leaving an even number for the word loop; for
  // bytes a b c the sum is rotl(a,5) ^ (b<<8 | c).
  if (Count % 2 != 0) {
    sum = Block[static_cast<std::size_t>(i)];
    ++i;
  }
  for (; i < end; i += 2) {
    const auto word = static_cast<std::uint32_t>(Block[static_cast<std::size_t>(i)] << 8 |
                                                 Block[static_cast<std::size_t>(i + 1)]);
    sum = std::rotl(sum, 5) ^ word;
  }
  return sum;
}

bool EncodeFrame(const TVQPPacket& Packet, TVQPFrameBuffer& Buffer,
                 std::int32_t& FrameLength) noexcept {
  // The whole buffer is cleared before anything is checked, so a rejected packet leaves it all
  // zero.
  ZeroFill(Buffer);
  FrameLength = 0;
  const std::int32_t n = Packet.DataLength;
  if (n < 0 || n > kVQPMaxDataLength) return false;

  std::copy(Packet.DstAddr.begin(), Packet.DstAddr.end(), Buffer.begin());
  std::copy(Packet.SrcAddr.begin(), Packet.SrcAddr.end(), Buffer.begin() + 3);
  Buffer[6] = Packet.Command;
  Buffer[7] = Packet.DataType;
  Buffer[8] = static_cast<std::uint8_t>(n & 0xFF);
  Buffer[9] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  // The header checksum covers bytes 0..9 and goes at bytes 10..13.
  PutChecksum(Buffer, kVQPHeaderLength, Checksum(Buffer, 0, kVQPHeaderLength));
  FrameLength = kVQPHeaderFrameLength;

  if (n != 0) {
    std::copy_n(Packet.Data.begin(), n, Buffer.begin() + kDataOffset);
    PutChecksum(Buffer, static_cast<std::size_t>(kDataOffset + n), Checksum(Buffer, kDataOffset, n));
    // For 5 data bytes the frame is 5 + 14 + 4 = 23 bytes.
    FrameLength = n + kDataOffset + kChecksumLength;
  }
  return true;
}

bool DecodeFrame(const TVQPFrameBuffer& Buffer, std::int32_t BytesRead,
                 TVQPPacket& Packet) noexcept {
  if (Checksum(Buffer, 0, kVQPHeaderLength) != GetChecksum(Buffer, kVQPHeaderLength)) return false;

  Packet.DstAddr = MakeAddr(Buffer[0], Buffer[1], Buffer[2]);
  Packet.SrcAddr = MakeAddr(Buffer[3], Buffer[4], Buffer[5]);
  Packet.Command = Buffer[6];
  Packet.DataType = Buffer[7];
  // The length field is low byte first: bytes 0x34 0x12 give 4660, which is rejected below because
  // it exceeds 2048.
  const std::int32_t n = Buffer[8] + 256 * Buffer[9];
  Packet.DataLength = n;

  // The size is settled before any data byte is looked at; once it holds, the
  // data and their checksum lie inside the buffer.
  if (n == 0) return BytesRead == kVQPHeaderFrameLength;
  // BytesRead must match exactly; a frame with 5 data bytes needs exactly 23, and any trailing
  // byte fails it.
  if (n > kVQPMaxDataLength || BytesRead != n + kDataOffset + kChecksumLength) return false;

  if (Checksum(Buffer, kDataOffset, n) != GetChecksum(Buffer, static_cast<std::size_t>(kDataOffset + n)))
    return false;
  std::copy_n(Buffer.begin() + kDataOffset, n, Packet.Data.begin());
  return true;
}
