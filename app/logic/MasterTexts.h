#pragma once
// The Master tab's packet texts: the readers of its three fields, the checksum
// display and the composed whole-packet text. No widget is needed for any of them.

#include <cstdint>
#include <string>

namespace MasterTexts {

inline constexpr std::int32_t kChecksumBufferSize = 2048;
inline constexpr std::int32_t kSendBufferSize = 2066;  // the largest frame
inline constexpr const char* kStartChecksumText = "FF FF FF FF";
inline constexpr const char* kNoChecksumText = "00 00 00 00";

// The three field readers trim the text, drop their separators, upper-case
// a..z and take two characters at a time, a lone last one as "0" and it.
// Header and data fields for the composed text (blanks dropped): the pairs as
// they stand, one after the other.
std::string ReadFieldPairs(const std::string& Text);
// Header and data fields for the checksums (blanks dropped), and the
// whole-packet field for a send (" .,-()" dropped): every pair as a byte (0
// when not hexadecimal) into Buffer, at most Size of them; the result is the
// number of pairs, which may exceed Size.
std::int32_t ReadChecksumBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size);
std::int32_t ReadPacketBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size);
// A checksum as the four bytes, least significant first: "23 02 00 00".
std::string ChecksumDisplayText(std::uint32_t Sum);
// The checksum display of a field's text; "00 00 00 00" for a text of more
// than 2048 bytes or on any error.
std::string ChecksumText(const std::string& Text);
// The whole-packet text from the two fields and their checksum texts; "" on
// any error.
std::string ComposePacketText(const std::string& Hdr, const std::string& Body, const std::string& HdrCS,
                              const std::string& BodyCS);

}  // namespace MasterTexts
