/*
 * Reads the Master tab's hexadecimal field texts into pairs and bytes, and builds the texts the
 * tab shows from them. One normalising reading feeds both the pair text and the byte readers, so
 * the composed text and the checksums come from the same pairs. ChecksumText checks the text
 * first, then reads the bytes into a fixed buffer and sums them with the transport's checksum.
 * SentDecodedLine turns written bytes back into a frame and hands its formatted text to the
 * analyser.
 */
#include "MasterTexts.h"

#include <array>
#include <limits>
#include <string_view>

#include "TextUtils.h"
#include "VQPPacket.h"
#include "VQPParser.h"
#include "VQProtocolTransport.h"

namespace MasterTexts {

namespace {

// A pasted tab stands where a blank was meant.
constexpr std::string_view kSeparators = " \t.,-()";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Codes 0..32, the characters Trim removes at either end.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The reading common to the three field readers: trimmed, separators gone,
// a..z upper-cased, an odd last character preceded by "0".
std::string NormalisedPairs(const std::string& text) {
  std::string pairs;
  for (const char c : Trim(text))
    if (kSeparators.find(c) == std::string_view::npos) pairs.push_back(c);
  pairs = UpperCase(pairs);
  // The filler goes before the last character, not after it: "ABC" becomes "AB0C", which reads as
  // the bytes AB and 0C.
  if (pairs.size() % 2 != 0) pairs.insert(pairs.size() - 1, 1, '0');
  return pairs;
}

std::int32_t PairsToBytes(const std::string& pairs, std::uint8_t* buffer, std::int32_t size) {
  const std::size_t count = pairs.size() / 2;
  // Bytes stop at Size, but count still holds every pair. With 3000 pairs and a Size of 2048, 2048
  // bytes are written and 3000 is answered, so callers can tell that the text did not fit.
  for (std::size_t i = 0; i < count && static_cast<std::int64_t>(i) < size; ++i)
    buffer[i] = HexToByte(std::string_view(pairs).substr(2 * i, 2));
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(count);
}

}  // namespace

std::size_t FindNotHexCharacter(const std::string& Text) {
  std::size_t first = 0;
  std::size_t end = Text.size();
  while (first < end && IsTrimmed(Text[first])) ++first;
  while (end > first && IsTrimmed(Text[end - 1])) --end;
  // Only the untrimmed span is searched, and i indexes the original Text. The answered position
  // therefore points into the text as typed.
  for (std::size_t i = first; i < end; ++i)
    if (!IsHexDigit(Text[i]) && kSeparators.find(Text[i]) == std::string_view::npos) return i;
  return std::string::npos;
}

std::string ReadFieldPairs(const std::string& Text) { return NormalisedPairs(Text); }

std::int32_t ReadChecksumBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size) {
  return PairsToBytes(NormalisedPairs(Text), Buffer, Size);
}

std::int32_t ReadPacketBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size) {
  return PairsToBytes(NormalisedPairs(Text), Buffer, Size);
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
    // Once this test passes, separators are the only other characters, and the reader drops them.
    // Every pair handed to HexToByte is then two hexadecimal digits.
    if (!IsHexText(Text)) return kNotHexChecksumText;
    std::array<std::uint8_t, kChecksumBufferSize> buffer{};
    const std::int32_t count = ReadChecksumBytes(Text, buffer.data(), kChecksumBufferSize);
    // A count beyond the buffer leaves it, and so sums to 0.
    return ChecksumDisplayText(TVQProtocolTransport::Checksum(buffer, 0, count));
  } catch (...) {
    // Any exception thrown while reading or summing shows as the zero checksum.
    return kNoChecksumText;
  }
}

std::string ComposePacketText(const std::string& Hdr, const std::string& Body, const std::string& HdrCS,
                              const std::string& BodyCS) {
  try {
    std::string text;
    const std::string hdrPairs = ReadFieldPairs(Hdr);
    // Each pair is followed by a blank, and one more blank comes before the checksum. For example,
    // Hdr "0102" with HdrCS "03 00 00 00" gives "01 02  03 00 00 00".
    for (std::size_t i = 0; i < hdrPairs.size(); i += 2) text += hdrPairs.substr(i, 2) + ' ';
    text += ' ' + HdrCS;
    const std::string bodyPairs = ReadFieldPairs(Body);
    // An empty data field adds nothing: no " - ", no pairs and no data checksum.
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

std::string SentDecodedLine(const TVQPFrameBuffer& Bytes, std::int32_t Count, TVQPParser& Parser) {
  TVQPPacket packet;
  // Bytes that do not decode as one frame, including a Count of 0, give the fixed no-frame line.
  if (!DecodeFrame(Bytes, Count, packet)) return kSentNoFrameLine;
  bool ok = false;
  std::string line;
  Parser.DecodeRequest(FormatPacket(packet), ok, line);
  return "-> " + line;
}

}  // namespace MasterTexts
