#pragma once
// The Master tab's packet texts: the readers of its three fields, the checksum
// display, the composed whole-packet text and the decoded line of what a send
// wrote. No widget is needed for any of them.
//
// One reading serves the checksums, the composed text and the send, so the
// whole-packet text shows the very pairs that go out and its checksums are
// those of these bytes: the text is trimmed (codes 0..32 at either end), every
// separator is dropped (blank, tab, ".", ",", "-", "(", ")"; the dotted packet
// text the program writes in its lists and tables reads as it was written),
// a..z are upper-cased and the characters are taken two at a time, a lone last
// one as "0" and it ("123" is 12 03). A text holding any other character is no
// hexadecimal text: a Cyrillic "А" or a "G" would otherwise go out as a byte
// the window does not show, so such a text has no checksum and is never sent.

#include <cstddef>
#include <cstdint>
#include <string>

#include "WireFrame.h"

class TVQPParser;

namespace MasterTexts {

inline constexpr std::int32_t kChecksumBufferSize = 2048;
inline constexpr std::int32_t kSendBufferSize = kVQPFrameSize;  // the largest frame
inline constexpr const char* kStartChecksumText = "FF FF FF FF";
inline constexpr const char* kNoChecksumText = "00 00 00 00";
// The checksum panel of a field that is no hexadecimal text: the shape of a
// checksum with no value in it. "?" is no hexadecimal digit either, so a
// whole-packet text composed with it can never be sent.
inline constexpr const char* kNotHexChecksumText = "?? ?? ?? ??";
// The decoded line of a send whose bytes are not exactly one valid frame: the
// line a receive gives for such bytes, turned outwards.
inline constexpr const char* kSentNoFrameLine = "-> Missing format";

// The position in Text of its first character that is neither a hexadecimal
// digit nor a separator (the blanks and control characters at either end,
// which the readers trim, count as separators); npos when there is none.
std::size_t FindNotHexCharacter(const std::string& Text);
inline bool IsHexText(const std::string& Text) { return FindNotHexCharacter(Text) == std::string::npos; }

// Header and data fields for the composed text: the pairs as they stand, one
// after the other (upper-cased; characters that are no digits stay as typed).
std::string ReadFieldPairs(const std::string& Text);
// Header and data fields for the checksums, and the whole-packet field for a
// send: every pair as a byte (0 when not hexadecimal) into Buffer, at most
// Size of them; the result is the number of pairs, which may exceed Size.
// The two read alike; each keeps its name for its callers.
std::int32_t ReadChecksumBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size);
std::int32_t ReadPacketBytes(const std::string& Text, std::uint8_t* Buffer, std::int32_t Size);
// A checksum as the four bytes, least significant first: "23 02 00 00".
std::string ChecksumDisplayText(std::uint32_t Sum);
// The checksum display of a field's text; "?? ?? ?? ??" for a text that is no
// hexadecimal text, "00 00 00 00" for one of more than 2048 bytes or on any
// other error.
std::string ChecksumText(const std::string& Text);
// The whole-packet text from the two fields and their checksum texts; "" on
// any error.
std::string ComposePacketText(const std::string& Hdr, const std::string& Body, const std::string& HdrCS,
                              const std::string& BodyCS);

// The decoded line of a send: the Count bytes written (Count 0..2066) read as
// a receive reads a frame. "-> " and the analyser's request line of the frame
// when they are exactly one valid frame; "-> Missing format" when they are
// not, no bytes at all included (nothing that went out was a packet).
std::string SentDecodedLine(const TVQPFrameBuffer& Bytes, std::int32_t Count, TVQPParser& Parser);

}  // namespace MasterTexts
