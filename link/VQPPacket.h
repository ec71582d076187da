#pragma once
// One protocol packet in memory and its text form (the packet text of the
// terminal lists, logs, slave tables and device descriptions).

#include <array>
#include <cstdint>
#include <string>

// Largest data block of one packet.
inline constexpr std::int32_t kVQPMaxDataLength = 2048;

// A bus address: three bytes in wire order (byte 0 is sent first and is the
// least significant when the address is read as a number).
using TRavexAddr = std::array<std::uint8_t, 3>;

// Data block of a packet; only the first DataLength bytes carry meaning.
using TVQPDataBuffer = std::array<std::uint8_t, kVQPMaxDataLength>;

// One packet: header fields and its data block. The record owns its buffer
// inline, so it is usable as soon as it is constructed and never dangles.
// Invariant kept by every writer: 0 <= DataLength <= kVQPMaxDataLength; the
// readers below never look outside the buffer even when it is broken.
struct TVQPPacket {
  TRavexAddr SrcAddr{};
  TRavexAddr DstAddr{};
  std::uint8_t Command = 0;
  std::uint8_t DataType = 0;
  std::int32_t DataLength = 0;
  TVQPDataBuffer Data{};
};

// Clears the header fields and the whole data buffer: a record never carries
// bytes of an earlier exchange.
void InitPacket(TVQPPacket& Packet) noexcept;
// Clears the record as InitPacket does; it marks the end of the record's use.
void DonePacket(TVQPPacket& Packet) noexcept;

TRavexAddr MakeAddr(std::uint8_t A, std::uint8_t B, std::uint8_t C) noexcept;
// Byte 0 + 256 * byte 1 + 65536 * byte 2.
std::int32_t AddrToInt(const TRavexAddr& Addr) noexcept;

// Same addresses, command, data type, DataLength and first DataLength data bytes.
bool PacketsEqual(const TVQPPacket& A, const TVQPPacket& B) noexcept;

// "DDDDDD.SSSSSS.CC.TT.LLHH - " followed by "XX " per data byte, upper-case
// hexadecimal; no checksums.
std::string FormatPacket(const TVQPPacket& Packet);

// Reads a packet text back into a record: the text that FormatPacket writes,
// or the same digits with any of " . , - ( )" anywhere or none at all, in
// either letter case. The header's ten bytes come in wire order (destination,
// source, command, data type, length low byte first); the data pairs must be
// exactly as many as the length says, at most kVQPMaxDataLength. A pair that
// is not two hexadecimal digits reads as 0. Checksums are not part of the text,
// so a text carrying them is refused. False for any text that is not a packet
// text; the record is then not to be used. Never throws.
bool TextToPacket(const std::string& Text, TVQPPacket& Packet) noexcept;
