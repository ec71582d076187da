#include "VQPPacket.h"

#include <algorithm>

#include "TextUtils.h"

namespace {

// How many data bytes a record really has in its buffer. A record that breaks
// the length invariant is read only as far as its buffer goes.
std::size_t UsableLength(const TVQPPacket& Packet) noexcept {
  return static_cast<std::size_t>(std::clamp(Packet.DataLength, 0, kVQPMaxDataLength));
}

void ClearPacket(TVQPPacket& Packet) noexcept {
  Packet.SrcAddr = MakeAddr(0, 0, 0);
  Packet.DstAddr = MakeAddr(0, 0, 0);
  Packet.Command = 0;
  Packet.DataType = 0;
  Packet.DataLength = 0;
  Packet.Data.fill(0);
}

void AppendAddr(std::string& Text, const TRavexAddr& Addr) {
  for (std::uint8_t b : Addr) Text += ByteToHex(b);
}

}  // namespace

void InitPacket(TVQPPacket& Packet) noexcept { ClearPacket(Packet); }

void DonePacket(TVQPPacket& Packet) noexcept { ClearPacket(Packet); }

TRavexAddr MakeAddr(std::uint8_t A, std::uint8_t B, std::uint8_t C) noexcept {
  return TRavexAddr{A, B, C};
}

std::int32_t AddrToInt(const TRavexAddr& Addr) noexcept {
  return Addr[0] + 256 * Addr[1] + 65536 * Addr[2];
}

bool PacketsEqual(const TVQPPacket& A, const TVQPPacket& B) noexcept {
  if (A.SrcAddr != B.SrcAddr || A.DstAddr != B.DstAddr || A.Command != B.Command ||
      A.DataType != B.DataType || A.DataLength != B.DataLength)
    return false;
  const std::size_t n = UsableLength(A);
  return std::equal(A.Data.begin(), A.Data.begin() + static_cast<std::ptrdiff_t>(n),
                    B.Data.begin());
}

std::string FormatPacket(const TVQPPacket& Packet) {
  const std::size_t n = UsableLength(Packet);
  std::string text;
  text.reserve(27 + 3 * n);
  AppendAddr(text, Packet.DstAddr);
  text += '.';
  AppendAddr(text, Packet.SrcAddr);
  text += '.';
  text += ByteToHex(Packet.Command);
  text += '.';
  text += ByteToHex(Packet.DataType);
  text += '.';
  const auto length = static_cast<std::uint32_t>(Packet.DataLength);
  text += ByteToHex(static_cast<std::uint8_t>(length & 0xFF));
  text += ByteToHex(static_cast<std::uint8_t>((length >> 8) & 0xFF));
  text += " - ";
  for (std::size_t i = 0; i < n; ++i) {
    text += ByteToHex(Packet.Data[i]);
    text += ' ';
  }
  return text;
}
