#include "MasterTexts.h"

#include <array>
#include <limits>
#include <string_view>

#include "TextUtils.h"
#include "VQProtocolTransport.h"

namespace MasterTexts {

namespace {

constexpr std::string_view kFieldSeparators = " ";
constexpr std::string_view kPacketSeparators = " .,-()";

// The reading common to the three field readers: trimmed, separators gone,
// a..z upper-cased, an odd last character preceded by "0".
std::string NormalisedPairs(const std::string& text, std::string_view separators) {
  std::string pairs;
  for (const char c : Trim(text))
    if (separators.find(c) == std::string_view::npos) pairs.push_back(c);
  pairs = UpperCase(pairs);
  if (pairs.size() % 2 != 0) pairs.insert(pairs.size() - 1, 1, '0');
  return pairs;
}

std::int32_t PairsToBytes(const std::string& pairs, std::uint8_t* buffer, std::int32_t size) {
  const std::size_t count = pairs.size() / 2;
  for (std::size_t i = 0; i < count && static_cast<std::int64_t>(i) < size; ++i)
    buffer[i] = HexToByte(std::string_view(pairs).substr(2 * i, 2));
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(count);
}

}  // namespace

std::string ReadFieldPairs(const std::string& Text) { return NormalisedPairs(Text, kFieldSeparators); }

std::int32_t ReadChecksumBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size) {
  return PairsToBytes(NormalisedPairs(Text, kFieldSeparators), Buffer, Size);
}

std::int32_t ReadPacketBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size) {
  return PairsToBytes(NormalisedPairs(Text, kPacketSeparators), Buffer, Size);
}

std::string ChecksumDisplayText(std::uint32_t Sum) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += ' ';
    text += ByteToHex(static_cast<std::uint8_t>(Sum >> (8 * i)));
  }
  return text;
}

std::string ChecksumText(const std::string& Text) {
  try {
    std::array<std::uint8_t, kChecksumBufferSize> buffer{};
    const std::int32_t count = ReadChecksumBytes(Text, buffer.data(), kChecksumBufferSize);
    // A count beyond the buffer leaves it, and so sums to 0.
    return ChecksumDisplayText(TVQProtocolTransport::Checksum(buffer, 0, count));
  } catch (...) {
    return kNoChecksumText;
  }
}

std::string ComposePacketText(const std::string& Hdr, const std::string& Body, const std::string& HdrCS,
                              const std::string& BodyCS) {
  try {
    std::string text;
    const std::string hdrPairs = ReadFieldPairs(Hdr);
    for (std::size_t i = 0; i < hdrPairs.size(); i += 2) text += hdrPairs.substr(i, 2) + ' ';
    text += ' ' + HdrCS;
    const std::string bodyPairs = ReadFieldPairs(Body);
    if (!bodyPairs.empty()) {
      text += " - ";
      for (std::size_t i = 0; i < bodyPairs.size(); i += 2) text += bodyPairs.substr(i, 2) + ' ';
      text += ' ' + BodyCS;
    }
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace MasterTexts
