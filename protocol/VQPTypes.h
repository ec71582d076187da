#pragma once
// Codes of the protocol as the packet analyser knows them: commands, error
// codes of an ERR packet and data types, with the analyser's texts for them.

#include <cstdint>
#include <string_view>

// The command byte of a packet (header byte 6). Every other code is shown
// with the addresses only.
enum class TVQPCommand : std::uint8_t {
  ACK = 1,
  ERR = 3,
  PING = 4,
  RD = 6,
  ANSW = 7,
  WR = 8,
};

// The first data byte of an ERR packet.
enum class TVQPErrorCode : std::uint8_t {
  UnsupportedCommand = 0x01,
  UnsupportedFormat = 0x02,
  BadPacketStructure = 0x03,
  NoSuchVariable = 0x04,
  DeviceBusy = 0x05,
  AnswerWhenReady = 0x06,
  DataCrcWrong = 0x07,
  BadRedirect = 0x0A,
  Unrecognised = 0xFF,
};

// The message the analyser shows for an error code (Windows-1251, the same in
// both editions); empty for a code without one.
std::string_view VQPErrorMessage(std::uint8_t code) noexcept;

// The data type byte of a packet (header byte 7). An odd code addresses the
// register by a one-byte number and the even code after it by a
// zero-terminated name, with the same values; 19 and 20 are two different
// slice forms. Every code not named renders as "<unsupported>".
enum class TVQPDataType : std::uint8_t {
  BYTE = 1,
  ZSTRING = 3,
  WORD = 5,
  SHORTINT = 7,
  INTEGER = 9,
  DWORD = 11,
  L_SINGLE = 13,
  S_SINGLE = 15,
  ARRAY = 17,
  ARRAY_SLICE = 19,
  ARRAY_SLICE_TEXT = 20,
  ZSTRING_21 = 21,
  ZSTRING_23 = 23,
  SINGLE = 25,
  M_SINGLE = 27,
  WZSTRING = 29,
  LONG_DATETIME = 31,
  RAVEX_ADDR = 33,
  BCD_LONG_DATETIME = 35,
  BCD_BYTE = 37,
  QWORD = 39,
  STRUCT = 125,
};

// The number of ShowHex switches, in the order of the terminal menus' items:
// BYTE, WORD, SHORTINT, INTEGER, DWORD, L_SINGLE, S_SINGLE, SINGLE, M_SINGLE,
// LONG_DATETIME, RAVEX_ADDR, BCD_LONG_DATETIME, BCD_BYTE, QWORD.
inline constexpr int kVQPShowHexSwitches = 14;

// The ShowHex switch (0..13) that governs a data type code, or -1 for a code
// without a hexadecimal form (strings, arrays, structures, unsupported codes).
int VQPShowHexSwitch(std::uint8_t dataType) noexcept;

// The data type for a code: itself for an odd code and for 20, the odd code
// before it for the other even codes (a register by name shows its values as
// the register by number does).
std::uint8_t VQPValueType(std::uint8_t dataType) noexcept;

// True when the register of a packet of this data type is named by a
// zero-terminated name rather than by a one-byte number.
constexpr bool VQPRegisterByName(std::uint8_t dataType) noexcept { return dataType % 2 == 0; }

// How BYTE values inside arrays and structures become decoded values: one item
// per value (the Russian edition) or one item per run of values, each followed
// by a blank, as at the outer level (the English edition).
enum class TVQPInnerByteItems : std::uint8_t { PerValue, PerRendering };
