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
// The encoders, by type code (value = the row's text, trimmed):
//   01 02  BYTE              one byte per blank-separated word, each an integer
//                            -128..255 (a negative one as its two's complement)
//   03 04  ZSTRING           the text's bytes, no terminating 0
//   05 06  WORD              an integer -32768..65535, its 16 bits
//   07 08  SHORTINT          an integer -128..255, its low 8 bits
//   09 0A  INTEGER           as WORD
//   0B 0C  DWORD             an integer -2147483648..4294967295, its 32 bits
//   0D 0E  L_SINGLE          a number 0..below 1E32, its L_SINGLE word (below
//                            1E-32 it is 0)
//   19 1A  SINGLE            a number a single can hold, as an IEEE single
//   23 24  BCD_LONG_DATETIME year.month.day hours:minutes:seconds.milliseconds
//                            (any of . , : ; - and blanks between the fields),
//                            at most seven fields of decimal digits, the year
//                            and milliseconds up to four, the others up to two;
//                            eight BCD bytes: the year modulo 100, month..
//                            seconds as typed, the milliseconds as four
//                            digits (5 gives 05 00, 123 gives 12 30, 0123
//                            gives 01 23); the fields missing stay 0
//   25 26  BCD_BYTE          one or two decimal digits, as their BCD byte
//   27 28  QWORD             an integer of 64 bits, signed or unsigned
//   other                    nothing
// An integer is the program's integer form (decimal, or hexadecimal after "$",
// "X" or "0X", with an optional sign) with the type's range in place of 32
// bits; a number is a decimal number with "." or "," as its point (a Russian
// engineer types a comma). Multi-byte values go least significant byte first.
// A value that is not of its type's form, empty included (but for BYTE words
// and ZSTRING, where it is no bytes), is refused: the request is not built,
// and the fault names the row, the type and the text, so that no register
// receives a number other than the one its row shows. The header row (row 0)
// holds captions, never values: a placeholder that reads it writes zeros of
// its type's width, one per BYTE word, and a date-time leaves its bytes 0.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "RegistersStore.h"
#include "VQPPacket.h"

// The value that a placeholder takes from a grid row. Row 0 is the header row
// (its caption texts); a row beyond the grid gives what the grid's store keeps
// there (usually nothing); the builder never asks for a row below 0 (it
// takes such a row's value as empty). The reader supplies the
// row's new value, trimmed, or, when that is empty, its current value, trimmed
// (WriteValueOf); BuildWriteRequest trims whatever it gets once more.
using TRowValueReader = std::function<std::string(std::int32_t Row)>;

// True when the value that the reader gives for a row is hexadecimal digits
// with no mark of their base: a current value the grid shows in hexadecimal
// (its type's display switch was on when it was read). Such a value is read
// back in base 16, so the device gets exactly what the grid shows: integers
// and BYTE words as hexadecimal numbers, a BCD_BYTE as its pair of digits; a
// floating or date-time type refuses it. An empty reader: every value is as
// typed.
using TRowHexReader = std::function<bool(std::int32_t Row)>;

// The value a write takes from a row: NewValue trimmed, or CurrentValue
// trimmed when NewValue is blank.
std::string WriteValueOf(const std::string& NewValue, const std::string& CurrentValue);

// A value that its placeholder's type cannot carry: the row it was read from,
// the placeholder's type code and the text as it was read (trimmed).
struct TWriteValueFault {
  std::int32_t Row = 0;
  std::uint8_t DataType = 0;
  std::string Value;
  bool Hex = false;  // the value was read as the grid's hexadecimal digits
};

enum class TWriteBuild {
  Built,         // the request is ready to send
  ValueRefused,  // a value does not fit its type (Faults says which)
  NotBuilt,      // the template itself cannot be built
};

// Fills Packet from Template. Packet is cleared first (header and the whole
// data buffer), so a data byte that the length field covers but the template
// does not write is 0, never a byte of an earlier request. The data length is
// the header's, whatever the data part produces.
//
// NotBuilt when the prepared template is shorter than 20 characters, the
// length field is above 2048, or an element would write past the 2048th data
// byte; RowValue raising makes it NotBuilt too. Otherwise ValueRefused when a
// placeholder's value does not fit its type, with every such value appended
// to Faults in template order. Packet holds no meaningful request unless Built.
TWriteBuild BuildWriteRequest(const std::string& Template, TVQPPacket& Packet, const TRowValueReader& RowValue,
                              std::vector<TWriteValueFault>& Faults, const TRowHexReader& RowShownHex = {});
// True when the request was built.
bool BuildWriteRequest(const std::string& Template, TVQPPacket& Packet, const TRowValueReader& RowValue,
                       const TRowHexReader& RowShownHex = {});

// The template as the builder reads it: trimmed, without " ", ".", ",", "-",
// "(" and ")".
std::string PrepareWriteTemplate(const std::string& Template);

// The write template of a register row; empty when the description has none.
std::string WriteTemplateOf(TDeviceDescription& Description, std::int32_t Row);

// Every value that a write of the grid would send and whose type cannot carry
// it. The rows written are those the write sends: 1 to the grid's last row,
// each with a non-blank new value and a non-empty template; a template that
// cannot be built is passed over, as the write passes it over. A placeholder
// of another row is checked with the value it takes (that row's new value, or
// its current value when none is typed). Each row and type is named once,
// ordered by row.
std::vector<TWriteValueFault> FindWriteValueFaults(TDeviceDescription& Description, const TRegistersStore& Store,
                                                   const TRowValueReader& RowValue,
                                                   const TRowHexReader& RowShownHex = {});

// What a type code's values are, for telling the engineer what the type
// accepts: its name and range ("WORD", Integer, "-32768..65535").
enum class TWriteValueKind { None, ByteWords, String, Integer, Number, BcdByte, BcdDateTime };
struct TWriteValueRule {
  std::string TypeName;
  TWriteValueKind Kind = TWriteValueKind::None;
  std::string Range;  // empty for the kinds without one
};
TWriteValueRule WriteValueRuleOf(std::uint8_t DataType);
