#include "VQPPacket.h"

#include <algorithm>
#include <string_view>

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

bool TextToPacket(const std::string& Text, TVQPPacket& Packet) noexcept {
  try {
    // Trimmed, and every " . , - ( )" removed: one pass. The characters that
    // stay are counted first, so a text far longer than any packet text (a
    // table cell megabytes long) is refused without a copy of it being made.
    std::string_view text(Text);
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    const auto separator = [](char c) {
      return c == ' ' || c == '.' || c == ',' || c == '-' || c == '(' || c == ')';
    };
    const std::size_t kept = static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                                    [&](char c) { return !separator(c); }));
    if (kept == 0 || kept % 2 != 0 || kept < 20 || kept > 20 + 2 * static_cast<std::size_t>(kVQPMaxDataLength))
      return false;
    std::string digits;
    digits.reserve(kept);
    for (const char c : text)
      if (!separator(c)) digits += c;

    // Each byte is read from the text left at that point, as a pair that
    // HexToByte reads (a stray control character inside shifts nothing: the
    // pair advance is always two characters).
    std::size_t pos = 0;
    const std::string_view view(digits);
    auto next = [&]() {
      const std::uint8_t b = HexToByte(view.substr(pos));
      pos += 2;
      return b;
    };
    std::uint8_t header[10];
    for (std::uint8_t& b : header) b = next();
    Packet.DstAddr = MakeAddr(header[0], header[1], header[2]);
    Packet.SrcAddr = MakeAddr(header[3], header[4], header[5]);
    Packet.Command = header[6];
    Packet.DataType = header[7];
    Packet.DataLength = header[8] + 256 * header[9];

    const std::size_t left = digits.size() - pos;
    if (left != 2 * static_cast<std::size_t>(Packet.DataLength) || Packet.DataLength > kVQPMaxDataLength)
      return false;
    for (std::int32_t i = 0; i < Packet.DataLength; ++i) Packet.Data[static_cast<std::size_t>(i)] = next();
    return true;
  } catch (...) {
    // Only an allocation failure can land here; the text is then not read.
    return false;
  }
}
