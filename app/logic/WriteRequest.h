#pragma once
// Register write requests: a device description's write template turned into
// a packet record, with the values of the Registers grid put into its
// placeholders. No widget is involved, so the whole template language is
// tested without a window.
//
// The template language:
//   - blanks (codes 0..32) at both ends are ignored; every " ", ".", ",", "-",
//     "(" and ")" is removed, placeholders included;
//   - the first 20 characters are the ten header bytes as hexadecimal pairs in
//     wire order (destination, source, command, data type, length low, length
//     high); a pair that is not two hexadecimal digits gives 0;
//   - the rest is read left to right into the data bytes from position 0:
//       "%row%" or "%row:TT%"  a placeholder: row's value encoded by type TT
//                              (two hexadecimal digits; "01" when absent);
//                              a row text that is not an integer reads row 0
//                              as BYTE words, whatever TT says;
//       "%" with no "%" after it   dropped;
//       anything else              the next two characters as one byte (a lone
//                                  last character gives a 0 byte).
//
// The encoders, by type code (value = the row's text):
//   01 02  BYTE              one byte per blank-separated word: its integer's low 8 bits
//   03 04  ZSTRING           the text's bytes, no terminating 0
//   05 06  WORD              the integer's low 16 bits
//   07 08  SHORTINT          the integer's low 8 bits, bit 7 set for a negative integer
//   09 0A  INTEGER           the integer's low 16 bits
//   0B 0C  DWORD             the integer's 32 bits
//   0D 0E  L_SINGLE          the number's L_SINGLE word (negative: the build fails)
//   19 1A  SINGLE            the number as an IEEE single (too large: the build fails)
//   23 24  BCD_LONG_DATETIME eight BCD bytes of year..milliseconds; fields missing,
//                            or all of them when the year is no integer, stay 0
//   25 26  BCD_BYTE          the text padded to two characters, read as a hex pair
//   27 28  QWORD             the 32-bit integer sign-extended to 64 bits
//   other                    nothing
// "Integer" is the text as a 32-bit integer (0 when it is none), "number" the
// text as a decimal number with "." (0 when it is none); multi-byte values go
// least significant byte first.

#include <cstdint>
#include <functional>
#include <string>

#include "VQPPacket.h"

// The value that a placeholder takes from a grid row. Row 0 is the header row
// (its caption texts); a row beyond the grid gives what the grid's store keeps
// there (usually nothing); the builder never asks for a row below 0 (it
// takes such a row's value as empty). The reader supplies the
// row's new value, trimmed, or, when that is empty, its current value, trimmed
// (WriteValueOf); BuildWriteRequest trims whatever it gets once more.
using TRowValueReader = std::function<std::string(std::int32_t Row)>;

// The value a write takes from a row: NewValue trimmed, or CurrentValue
// trimmed when NewValue is blank.
std::string WriteValueOf(const std::string& NewValue, const std::string& CurrentValue);

// Fills Packet from Template. Packet is cleared first (header and the whole
// data buffer), so a data byte that the length field covers but the template
// does not write is 0, never a byte of an earlier request. The data length is
// the header's, whatever the data part produces.
//
// False (Packet then holds no meaningful request) when the prepared template
// is shorter than 20 characters, the length field is above 2048, an element
// would write past the 2048th data byte, a SINGLE value is too large for a
// single, or an L_SINGLE value is negative. Raises nothing: an exception from
// RowValue also makes it answer False.
bool BuildWriteRequest(const std::string& Template, TVQPPacket& Packet, const TRowValueReader& RowValue);

// The template as the builder reads it: trimmed, without " ", ".", ",", "-",
// "(" and ")".
std::string PrepareWriteTemplate(const std::string& Template);
