#pragma once
// Conversions between the program's Windows-1251 texts and Unicode. Every text
// inside the program is Windows-1251; these are used only where text leaves or
// enters from a Unicode world (the window system, UTF-16 string values).

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to Windows-1251; a character without a Windows-1251 form becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);
// Windows-1251 to UTF-8 (every byte has a Unicode form; 0x98 becomes U+FFFD).
std::string Cp1251ToUtf8(std::string_view cp1251);
// One UTF-16 code unit to its Windows-1251 byte; '?' when it has none.
char Utf16UnitToCp1251(std::uint16_t unit);
