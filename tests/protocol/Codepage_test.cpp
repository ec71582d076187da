// Windows-1251 to and from Unicode: every byte's character, the stand-ins for
// what has no form on the other side, malformed input costing only itself, and
// texts megabytes long converted whole.
#include "Codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name is used as the suffix of each generated test.
struct ConversionCase {
  const char* name;
  std::string in;
  std::string out;
};

class ToUtf8 : public ::testing::TestWithParam<ConversionCase> {};
class ToCp1251 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ToUtf8, Converts) { EXPECT_EQ(Cp1251ToUtf8(GetParam().in), GetParam().out); }
TEST_P(ToCp1251, Converts) { EXPECT_EQ(Utf8ToCp1251(GetParam().in), GetParam().out); }

// Bytes with no character in Windows-1251, such as 0x98, become U+FFFD, written as EF BF BD. A NUL
// byte passes through without ending the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToUtf8,
    ::testing::Values(ConversionCase{"empty", "", ""}, ConversionCase{"ascii", "AB 01", "AB 01"},
                      ConversionCase{"cyrillic", "\xC0\xE1\xFF", "\xD0\x90\xD0\xB1\xD1\x8F"},
                      ConversionCase{"euro", "\x88", "\xE2\x82\xAC"},
                      ConversionCase{"unmapped", "a\x98z", "a\xEF\xBF\xBDz"},
                      ConversionCase{"nul", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Characters without a Windows-1251 form become '?'. Malformed UTF-8 becomes a '?' per bad lead or
// stray continuation byte, and the text after it is still converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToCp1251,
    ::testing::Values(ConversionCase{"empty", "", ""}, ConversionCase{"cyrillic", "\xD0\x90\xD0\xB1", "\xC0\xE1"},
                      ConversionCase{"noForm", "a\xE6\x97\xA5z", "a?z"},
                      ConversionCase{"malformed", "\xC3(", "?("},
                      ConversionCase{"cutAtTheEnd", "ab\xD0", "ab?"},
                      ConversionCase{"loneContinuation", "\x80x", "?x"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Single UTF-16 code units take the same mapping, with '?' for units that have no Windows-1251
// character.
TEST(Codepage, Utf16Units) {
  EXPECT_EQ(Utf16UnitToCp1251(0x0410), '\xC0');
  EXPECT_EQ(Utf16UnitToCp1251(0x0041), 'A');
  EXPECT_EQ(Utf16UnitToCp1251(0x65E5), '?');
}

// Megabytes of text, with stand-ins here and there, converted whole both ways.
TEST(Codepage, LongTextsConvertWhole) {
  std::string cp1251;
  std::string utf8;
  std::string back;
  // The loop runs until the Windows-1251 text reaches 6 MiB. Every thousandth piece is the
  // unmapped 0x98, which becomes U+FFFD and converts back as '?', so back differs from cp1251 at
  // those places.
  for (std::size_t i = 0; cp1251.size() < (std::size_t{6} << 20); ++i) {
    if (i % 1000 == 999) {
      cp1251 += '\x98';
      utf8 += "\xEF\xBF\xBD";
      back += '?';
    } else {
      cp1251 += "\xC4\xE0 W\x88";
      utf8 += "\xD0\x94\xD0\xB0 W\xE2\x82\xAC";
      back += "\xC4\xE0 W\x88";
    }
  }
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
  // strings.
  EXPECT_TRUE(Cp1251ToUtf8(cp1251) == utf8);
  EXPECT_TRUE(Utf8ToCp1251(utf8) == back);
}

}  // namespace
