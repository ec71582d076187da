#pragma once
// The packet's serial frame and its 32-bit checksum: header (10 bytes), header
// checksum, and when there are data, the data and their checksum.

#include <array>
#include <cstdint>
#include <span>

#include "VQPPacket.h"

// Largest frame: header, header checksum, 2048 data bytes, data checksum.
inline constexpr std::int32_t kVQPHeaderLength = 10;
inline constexpr std::int32_t kVQPHeaderFrameLength = 14;
inline constexpr std::int32_t kVQPFrameSize = kVQPHeaderFrameLength + kVQPMaxDataLength + 4;

using TVQPFrameBuffer = std::array<std::uint8_t, kVQPFrameSize>;

// Checksum of Count bytes of Block from Start: the first byte alone when Count
// is odd, then every following pair as a big-endian word, each folded in by
// rotate-left-5 and exclusive-or. 0 when the range is empty or leaves the block.
std::uint32_t Checksum(std::span<const std::uint8_t> Block, std::int32_t Start,
                       std::int32_t Count) noexcept;

// Writes the frame of Packet into Buffer (the rest of it zero) and its length
// (14, or DataLength + 18) into FrameLength. A record whose DataLength lies
// outside 0..2048 cannot be framed: the result is false, FrameLength 0 and
// Buffer all zero.
bool EncodeFrame(const TVQPPacket& Packet, TVQPFrameBuffer& Buffer,
                 std::int32_t& FrameLength) noexcept;

// Checks that the BytesRead first bytes of Buffer are exactly one valid frame
// (header checksum, size for the length field, data checksum, in that order)
// and fills Packet from it. A wrong header checksum leaves Packet unchanged; a
// later failure leaves the rejected header in Packet and its data untouched.
// Only the 2066 bytes of Buffer are ever read, whatever BytesRead says.
bool DecodeFrame(const TVQPFrameBuffer& Buffer, std::int32_t BytesRead,
                 TVQPPacket& Packet) noexcept;
