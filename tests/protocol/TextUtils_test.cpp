/*
 * Tests the text and number helpers: pair readers, hex writers, IEEE single conversion to and from
 * big-endian bytes, dot-separated float texts, 32-bit integer texts, trimming and case, in-place
 * edits, and field cutting and padding. Most tests are table-driven: a local case struct is looped
 * over with SCOPED_TRACE so that a failure names its input. ExpectEdits and ExpectCuts take a
 * function pointer and a case list and check the edited text. Conversion errors are checked
 * through RaisedMessage<EConvertError> against the exact message text. The tests share no state.
 */
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "RaisedMessage.h"

namespace {

// ---- Pair readers ----------------------------------------------------------------

struct PairCase {
  // Only the first two characters count after blanks and control bytes are trimmed; "1234" reads
  // as "12", and one character or any non-hex digit gives 0.
  const char* text;
  int hex;  // HexToByte and StrToBCD
  int dec;  // DecToByte
};

// The three readers keep the same trimming and failure rules and differ only in the weight of the
// first digit: HexToByte gives 16*first+second, DecToByte gives 10*first+second with hex digit
// values, so "FF" is 15*10+15 = 165 and "9F" is 9*10+15 = 105.
TEST(TextUtilsPairs, ReadersFollowOneRule) {
  const PairCase cases[] = {
      {"a5", 0xA5, 105},   {" A5 ", 0xA5, 105}, {"A5", 0xA5, 105},  {"7", 0, 0},
      {"", 0, 0},          {"G1", 0, 0},        {"1G", 0, 0},       {"1234", 0x12, 12},
      {"42", 0x42, 42},    {"FF", 0xFF, 165},   {"ff", 0xFF, 165},  {"00", 0, 0},
      {"\t\r\n0a\x01", 0x0A, 10},               {"   ", 0, 0},      {"1 2", 0, 0},
      {"-1", 0, 0},        {"0x12", 0, 0},      {"\xC0\xC1", 0, 0}, {"9F", 0x9F, 105},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexToByte(c.text), c.hex);
    // StrToBCD matches HexToByte in every case, so the pair "42" packs to 0x42.
    EXPECT_EQ(StrToBCD(c.text), c.hex);
    EXPECT_EQ(DecToByte(c.text), c.dec);
  }
}

TEST(TextUtilsPairs, ByteToHexIsTwoUpperCaseDigits) {
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_EQ(ByteToHex(255), "FF");
  // Round trip over all 256 values: ByteToHex output is always readable by HexToByte.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(HexToByte(ByteToHex(static_cast<std::uint8_t>(b))), b);
  EXPECT_EQ(HexDigits, "0123456789ABCDEF");
}

// Each byte is followed by one space, the last one included. The count is clamped to the span: 100
// gives all three bytes, and zero or a negative count gives "".
TEST(TextUtilsPairs, BytesToHexTextCountRules) {
  const std::array<std::uint8_t, 3> b{0x01, 0xAB, 0xFF};
  EXPECT_EQ(BytesToHexText(b, 3), "01 AB FF ");
  EXPECT_EQ(BytesToHexText(b, 2), "01 AB ");
  EXPECT_EQ(BytesToHexText(b, 100), "01 AB FF ");
  EXPECT_EQ(BytesToHexText(b, 0), "");
  EXPECT_EQ(BytesToHexText(b, -5), "");
  EXPECT_EQ(BytesToHexText({}, 10), "");
}

// The span covers buf[1..4], so any write outside it shows up in the guard bytes 9 at both ends.
TEST(TextUtilsBytes, ZeroFillAndSwapStayInside) {
  std::array<std::uint8_t, 6> buf{9, 1, 2, 3, 4, 9};
  // Only the middle four are given: the guard bytes must survive.
  std::span<std::uint8_t> inner(buf.data() + 1, 4);
  // Swapping inner[0]=1 and inner[3]=4 leaves buf as 9,4,2,3,1,9.
  SwapBytes(0, 3, inner);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 6>{9, 4, 2, 3, 1, 9}));
  // Index -1 and index 4 (equal to the span size) are out of range, so these three calls move
  // nothing.
  SwapBytes(-1, 0, inner);
  SwapBytes(0, 4, inner);
  SwapBytes(4, 4, inner);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 6>{9, 4, 2, 3, 1, 9}));
  SwapBytes(2, 2, inner);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 6>{9, 4, 2, 3, 1, 9}));
  ZeroFill(inner);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 6>{9, 0, 0, 0, 0, 9}));
  // An empty span must be accepted without any write.
  ZeroFill({});
}

// ---- IEEE single -----------------------------------------------------------------------

struct SingleCase {
  // Most significant byte first: 3F 80 00 00 is 1.0 and C0 00 00 00 is -2.0.
  std::array<std::uint8_t, 4> bytes;
  long double value;
  // Any NaN pattern, quiet or signalling, sets the flag, and the value then returned is 0.
  bool isNaN;
};

TEST(TextUtilsSingle, BytesToSingle) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const SingleCase cases[] = {
      {{0x3F, 0x80, 0x00, 0x00}, 1.0L, false},  {{0xC0, 0x00, 0x00, 0x00}, -2.0L, false},
      {{0x7F, 0x80, 0x00, 0x00}, inf, false},   {{0xFF, 0x80, 0x00, 0x00}, -inf, false},
      {{0x7F, 0xC0, 0x00, 0x00}, 0.0L, true},   {{0xFF, 0xFF, 0xFF, 0xFF}, 0.0L, true},
      {{0x7F, 0x80, 0x00, 0x01}, 0.0L, true},   {{0x7F, 0xFF, 0xFF, 0xFF}, 0.0L, true},
      {{0x3F, 0xC0, 0x00, 0x00}, 1.5L, false},  {{0x00, 0x00, 0x00, 0x00}, 0.0L, false},
      {{0x00, 0x00, 0x00, 0x01}, static_cast<long double>(std::numeric_limits<float>::denorm_min()), false},
      {{0x7F, 0x7F, 0xFF, 0xFF}, static_cast<long double>(std::numeric_limits<float>::max()), false},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(BytesToHexText(c.bytes, 4));
    std::array<std::uint8_t, 4> copy = c.bytes;
    // The flag starts as the opposite of the expected result, so the test proves BytesToSingle
    // writes it in every case.
    bool isNaN = !c.isNaN;
    long double v = BytesToSingle(copy, isNaN);
    EXPECT_EQ(isNaN, c.isNaN);
    EXPECT_EQ(v, c.value);
    // The input bytes must come back unchanged.
    EXPECT_EQ(copy, c.bytes);
  }
}

TEST(TextUtilsSingle, BytesToSingleReadsOnlyWhatItIsGiven) {
  // Only two bytes are given; reading 3F 80 as 1.0 shows that the missing low bytes count as zero.
  const std::uint8_t two[2] = {0x3F, 0x80};
  bool isNaN = true;
  EXPECT_EQ(BytesToSingle(two, isNaN), 1.0L);
  EXPECT_FALSE(isNaN);
}

TEST(TextUtilsSingle, SingleToBytes) {
  struct Case {
    long double value;
    bool isNaN;
    std::array<std::uint8_t, 4> bytes;
  };
  // With the NaN flag set, the value is ignored and 7F FF FF FF is written. 0.1 rounds its last
  // byte up to CD, and 1e-50 underflows to zero bytes.
  const Case cases[] = {
      {1.5L, false, {0x3F, 0xC0, 0x00, 0x00}},
      {-2.0L, false, {0xC0, 0x00, 0x00, 0x00}},
      {123.0L, true, {0x7F, 0xFF, 0xFF, 0xFF}},
      {0.0L, false, {0x00, 0x00, 0x00, 0x00}},
      {std::numeric_limits<long double>::infinity(), false, {0x7F, 0x80, 0x00, 0x00}},
      {0.1L, false, {0x3D, 0xCC, 0xCC, 0xCD}},  // rounded to nearest
      {1e-50L, false, {0x00, 0x00, 0x00, 0x00}},  // underflow gives 0
  };
  for (const Case& c : cases) {
    // The fifth byte 0xEE is a guard: only the first four bytes may be written.
    std::array<std::uint8_t, 5> out{1, 1, 1, 1, 0xEE};
    SingleToBytes(out, c.isNaN, c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
              std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(out[4], 0xEE);
  }
}

TEST(TextUtilsSingle, SingleToBytesOverflowRaises) {
  std::array<std::uint8_t, 4> out{};
  // 1e39 is above the largest single (about 3.4e38), so either sign raises EOverflow.
  EXPECT_THROW(SingleToBytes(out, false, 1e39L), EOverflow);
  EXPECT_THROW(SingleToBytes(out, false, -1e39L), EOverflow);
  try {
    SingleToBytes(out, false, 1e300L);
  } catch (const EOverflow& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
  }
  // Just above the largest single but rounding down to it is in range.
  const long double max = std::numeric_limits<float>::max();
  // One unit in the last place at the largest single is 2^-23 of it (about 1.19e-7), so a relative
  // excess of 1e-7 is past the halfway point and overflows, while 1e-9 rounds back to 7F 7F FF FF.
  EXPECT_THROW(SingleToBytes(out, false, max * (1 + 1e-7L)), EOverflow);
  long double nearMax = max * (1 + 1e-9L);
  EXPECT_NO_THROW(SingleToBytes(out, false, nearMax));
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x7F, 0x7F, 0xFF, 0xFF}));
  // The NaN flag wins over an out-of-range value.
  EXPECT_NO_THROW(SingleToBytes(out, true, 1e300L));
  // A short array gets only the bytes that fit.
  std::uint8_t two[2] = {0, 0};
  // A two-byte array receives the high bytes 3F C0 of 1.5.
  SingleToBytes(two, false, 1.5L);
  EXPECT_EQ(two[0], 0x3F);
  EXPECT_EQ(two[1], 0xC0);
}

// ---- Float texts (locale-independent parts; the "," locale has its own suite) -----------

TEST(TextUtilsFloat, StrToFloatDotAccepts) {
  struct Case {
    const char* text;
    long double value;
  };
  // Spaces around the text, a sign, a bare leading or trailing dot and every exponent form are
  // accepted. 1e4000 parses into long double, and 1e-6000 underflows to 0 without error.
  const Case cases[] = {
      {"1.5", 1.5L},     {"  -2.5e3  ", -2500.0L}, {"+7", 7.0L},         {"1.", 1.0L},
      {".5", 0.5L},      {"1E2", 100.0L},          {"1e+2", 100.0L},      {"25e-1", 2.5L},
      {"0", 0.0L},       {"-0.125", -0.125L},      {"1e4000", 1e4000L},   {"1e-6000", 0.0L},
      {"00012.50", 12.5L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToFloatDot(c.text), c.value);
  }
}

TEST(TextUtilsFloat, StrToFloatDotRejects) {
  // Spaces are trimmed but tabs are not, so "\t1" fails. A comma, hex, inf or nan, an incomplete
  // exponent and 1e6000 (long double overflow) all raise EConvertError with the quoted text.
  const char* bad[] = {"",     " ",    "abc",  "1e6000", "-1e6000", "1.5.2", "1e",    "+",
                       ".",    "-",    "inf",  "nan",    "0x10",    "1 000", "1,5",   "1e2.5",
                       "\t1",  "1\t",  "--1",  "1e+",    "e5",      "1.5x",  "INF",   "1d2"};
  for (const char* text : bad) {
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { StrToFloatDot(text); }),
              std::string("'") + text + "' is not a valid floating point value");
  }
}

// Precision is the count of significant digits. For ffExponent, digits is the minimum exponent
// width, and for ffFixed and ffNumber it is the number of decimals.
struct FormatCase {
  long double value;
  TFloatFormat format;
  int precision;
  int digits;
  const char* text;
};

TEST(TextUtilsFloat, FloatToStrFDot) {
  const long double inf = std::numeric_limits<long double>::infinity();
  using F = TFloatFormat;
  // 0.25 with precision 3 and digits 2 gives "2.50E-01": three significant digits, exponent padded
  // to two. 9.99999999 rounded to seven digits carries into E+1. -1.5 with no decimals rounds away
  // from zero to "-2", and -0.001 at two decimals loses its sign. 1e20 has more integer digits
  // than the precision of 15, so ffFixed falls back to exponent form. For the same reason 1234.5
  // at precision 3 becomes "1.23E3".
  const FormatCase cases[] = {
      {1230, F::ffExponent, 7, 1, "1.230000E+3"},
      {-4.5e-12L, F::ffExponent, 7, 1, "-4.500000E-12"},
      {0, F::ffExponent, 7, 1, "0.000000E+0"},
      {1, F::ffExponent, 7, 1, "1.000000E+0"},
      {9.99999999L, F::ffExponent, 7, 1, "1.000000E+1"},
      {1.5e300L, F::ffExponent, 7, 1, "1.500000E+300"},
      {0.25L, F::ffExponent, 3, 2, "2.50E-01"},
      {inf, F::ffExponent, 7, 1, "INF"},
      {-inf, F::ffExponent, 7, 1, "-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), F::ffExponent, 7, 1, "NAN"},
      {1.23456L, F::ffFixed, 15, 2, "1.23"},
      {1.23456L, F::ffFixed, 3, 4, "1.2300"},
      {-1.5L, F::ffFixed, 15, 0, "-2"},
      {-0.001L, F::ffFixed, 15, 2, "0.00"},
      {1e20L, F::ffFixed, 15, 2, "1.00000000000000E+20"},
      {1234567.891L, F::ffNumber, 15, 2, "1,234,567.89"},
      {-999.5L, F::ffNumber, 15, 0, "-1,000"},
      {1234.5L, F::ffGeneral, 15, 0, "1234.5"},
      {1234.5L, F::ffGeneral, 3, 0, "1.23E3"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrFDot(c.value, c.format, c.precision, c.digits), c.text);
  }
}

// 123456789012345 has 15 digits and stays plain, while 1e15 needs 16 and switches to E form.
// 0.00001 stays plain, while 0.000001 becomes 1E-6.
TEST(TextUtilsFloat, FloatToStrDotIsGeneral15) {
  struct Case {
    long double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1.5L, "1.5"},
      {-2.25L, "-2.25"},
      {100, "100"},
      {0.1L, "0.1"},
      {1.0L / 3, "0.333333333333333"},
      {123456789012345.0L, "123456789012345"},
      {1e15L, "1E15"},
      {0.00001L, "0.00001"},
      {0.000001L, "1E-6"},
      {-1.5e-20L, "-1.5E-20"},
      {1e100L, "1E100"},
      {45123.456789L, "45123.456789"},
      {std::numeric_limits<long double>::infinity(), "INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrDot(c.value), c.text);
  }
}

TEST(TextUtilsFloat, TextsRoundTrip) {
  for (long double v : {1.5L, -0.001L, 1e-5L, 12345.678L, 6.02e23L, 45000.123456789L}) {
    // FloatToStrDot and ffGeneral with precision 15 must read back to the same value.
    EXPECT_EQ(StrToFloatDot(FloatToStrDot(v)), StrToFloatDot(FloatToStrFDot(v, TFloatFormat::ffGeneral, 15, 0)));
    // Fifteen significant digits keep the relative error under 1e-14.
    EXPECT_NEAR(static_cast<double>(StrToFloatDot(FloatToStrDot(v))), static_cast<double>(v),
                std::fabs(static_cast<double>(v)) * 1e-14);
  }
}

// ---- Integers --------------------------------------------------------------------------

TEST(TextUtilsInt, IntegerTexts) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Hex may follow "$", "x", "X" or "0x", and the sign goes before the prefix. -$80000000 reaches
  // INT32_MIN, although $80000000 alone is out of range. Leading zeros of any count are allowed.
  const Case cases[] = {
      {"0", 0},           {"123", 123},        {"  -45", -45},       {"+7", 7},
      {"$1F", 31},        {"$1f", 31},         {"x1f", 31},          {"X1F", 31},
      {"0x1F", 31},       {"0X1f", 31},        {"-$10", -16},        {"+0x10", 16},
      {"2147483647", 2147483647},              {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$7FFFFFFF", 2147483647},               {"-$80000000", std::numeric_limits<std::int32_t>::min()},
      {"000000000000000000042", 42},           {"007", 7},           {"$0000000000000001", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
    std::int32_t v = -99;
    EXPECT_TRUE(TryStrToInt(c.text, v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(StrToIntDef(c.text, -99), c.value);
  }
}

TEST(TextUtilsInt, NotIntegers) {
  // Leading spaces are accepted but trailing blanks or tabs are not. Values past the int32 range
  // and misplaced signs or prefixes are rejected.
  const char* bad[] = {"",          " ",           "12 ",        "2147483648", "-2147483649", "$80000000",
                       "$FFFFFFFF", "$",           "0x",         "x",          "1.5",         "12a",
                       "- 5",       "+-5",         "0x-5",       "\t5",        "5\t",         "$ 1",
                       "0x0x1",     "99999999999999999999",      "1e3",        "$G",          "+",
                       "-",         "\xB3",        "1 2"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::int32_t v = 77;
    EXPECT_FALSE(TryStrToInt(text, v));
    // A failed TryStrToInt leaves the output untouched.
    EXPECT_EQ(v, 77);
    EXPECT_EQ(StrToIntDef(text, -1), -1);
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { StrToInt(text); }),
              std::string("'") + text + "' is not a valid integer value");
  }
}

// ---- Trim and case ---------------------------------------------------------------------------

TEST(TextUtilsText, TrimAndUpperCase) {
  // Bytes up to 0x20 are trimmed from both ends, control bytes and NUL included, but inner blanks
  // are kept.
  EXPECT_EQ(Trim("\x01 \tab c\r\n \x20"), "ab c");
  EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(TrimRight("  a b \n"), "  a b");
  EXPECT_EQ(Trim("   "), "");
  // Bytes above 127 (Cyrillic in Windows-1251) are not trimmed.
  EXPECT_EQ(Trim("\xA0x\xFF"), "\xA0x\xFF");
  // Only a to z are upper-cased, and bytes above 127 pass through unchanged.
  EXPECT_EQ(UpperCase("abz09AZ{}\xE0\xFF-q"), "ABZ09AZ{}\xE0\xFF-Q");
  EXPECT_EQ(UpperCase("привет"), "привет");
}

// ---- Editing in place -------------------------------------------------------------------------

struct EditCase {
  const char* text;
  const char* a;
  const char* b;
  const char* result;
};

// Applies one editing call to the text of every case in turn.
void ExpectEdits(void (*edit)(std::string& s, const EditCase& c), std::initializer_list<EditCase> cases) {
  for (const EditCase& c : cases) {
    std::string s = c.text;
    edit(s, c);
    // The failure message names the text and both arguments of the case.
    EXPECT_EQ(s, c.result) << c.text << " / " << c.a << " / " << c.b;
  }
}

TEST(TextUtilsEdit, DeleteAll) {
  // Deleting repeats until no match is left: "aabb" loses "ab" and becomes "ab", which then goes
  // too, giving "". An empty pattern changes nothing.
  ExpectEdits([](std::string& s, const EditCase& c) { DeleteAll(s, c.a); },
              {
                  {"1.2.3", ".", "", "123"}, {"aabb", "ab", "", ""},     {"abc", "", "", "abc"},
                  {"aaa", "aa", "", "a"},    {"ababa", "aba", "", "ba"}, {"xaabbx", "ab", "", "xx"},
                  {"", "a", "", ""},         {"abc", "abcd", "", "abc"}, {"a-b - c", " ", "", "a-b-c"},
              });
}

TEST(TextUtilsEdit, CollapseBlanksAndLineComment) {
  // Runs of spaces shrink to one space, and tabs are left as they are.
  ExpectEdits([](std::string& s, const EditCase&) { CollapseBlanks(s); },
              {{"a   b  c", "", "", "a b c"}, {"  a\t\tb \t c  ", "", "", " a\t\tb \t c "}});
  // Everything from the first "//" to the end goes, and single slashes are kept.
  ExpectEdits([](std::string& s, const EditCase&) { DeleteLineComment(s); },
              {{"abc // x", "", "", "abc "}, {"a/b/c", "", "", "a/b/c"}, {"//x//y", "", "", ""}});
}

TEST(TextUtilsEdit, DeleteBetween) {
  // Each Open is paired with the first Close after it, and the span is removed together with both
  // marks, so "{a{b}c}" leaves "c}". An Open with no Close after it stays, and an empty mark
  // changes nothing.
  ExpectEdits([](std::string& s, const EditCase& c) { DeleteBetween(s, c.a, c.b); },
              {
                  {"a{b}c{d}e", "{", "}", "ace"},
                  {"a{b", "{", "}", "a{b"},
                  {"a}b", "{", "}", "a}b"},
                  {"x (* c *) y", "(*", "*)", "x  y"},
                  {"(*)", "(*", "*)", ""},  // the Close may overlap the Open, as written
                  {"{a{b}c}", "{", "}", "c}"},
                  // A Close before the Open: the Open pairs with the Close behind it.
                  {"} x {y}", "{", "}", "} x "},
                  {"} x {y", "{", "}", "} x {y"},
                  {"*) (*a*) b", "(*", "*)", "*)  b"},
                  {"a{b}c", "", "}", "a{b}c"},
                  {"a{b}c", "{", "", "a{b}c"},
              });
}

TEST(TextUtilsEdit, ReplaceAll) {
  // Replaced text is not scanned again: "aaa" with a->aa gives six a's and stops, and "aaaa" with
  // aa->a gives "aa", not "a" as the repeating DeleteAll would.
  ExpectEdits([](std::string& s, const EditCase& c) { ReplaceAll(s, c.a, c.b); },
              {
                  {"1.5", ".", ",", "1,5"},     {"1.5", ".", ".", "1.5"},  {"abc", "", "x", "abc"},
                  {"aaa", "a", "aa", "aaaaaa"}, {"aaaa", "aa", "a", "aa"}, {"a.b.c", ".", "", "abc"},
                  {"xyz", "q", "r", "xyz"},
              });
}

// ---- Fields, words and fill ---------------------------------------------------------------------

// A call that cuts the front off a text: what it answers and what it leaves.
struct CutCase {
  const char* text;
  // The value the cut call returns.
  bool cut;
  // The text left after the call.
  const char* rest;
};

void ExpectCuts(bool (*cut)(std::string& s), std::initializer_list<CutCase> cases) {
  for (const CutCase& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(cut(s), c.cut) << c.text;
    EXPECT_EQ(s, c.rest) << c.text;
  }
}

TEST(TextUtilsFields, FirstTwoAndCutFirstTwo) {
  EXPECT_EQ(FirstTwo("ABCD"), "AB");
  EXPECT_EQ(FirstTwo("A"), "A");
  EXPECT_EQ(FirstTwo(""), "");
  // CutFirstTwo drops two characters and the blanks after them. A text shorter than two characters
  // is emptied and the call returns false.
  ExpectCuts(CutFirstTwo, {{"A", false, ""}, {"AB  CD", true, "CD"}, {"AB", true, ""}, {"", false, ""}});
  // A packet text read pair by pair.
  std::string s = "01 AB ff 7";
  std::vector<int> bytes;
  // The loop ends because CutFirstTwo empties even a one-character rest; the lone "7" reads as 0.
  while (!s.empty()) {
    bytes.push_back(HexToByte(FirstTwo(s)));
    CutFirstTwo(s);
  }
  EXPECT_EQ(bytes, (std::vector<int>{0x01, 0xAB, 0xFF, 0}));
}

TEST(TextUtilsFields, Words) {
  EXPECT_EQ(FirstWord("  ab cd"), "ab");
  // The leading tab is trimmed, but only a space ends a word, so the inner tab stays in the word.
  EXPECT_EQ(FirstWord("\tab\tcd"), "ab\tcd");
  EXPECT_EQ(FirstWord("   "), "");
  // "  ab   cd ef" word by word, then the other ends.
  ExpectCuts(CutFirstWord, {{"   ", false, ""},
                            {"  ab   cd ef", true, "cd ef"},
                            {"cd ef", true, "ef"},
                            {"ef", true, ""},
                            {"ab ", true, ""}});
}

TEST(TextUtilsFields, CopyBeforeAndCutThrough) {
  // With the separator absent or empty, CopyBefore returns the whole text, while CutThrough
  // empties the text and returns false.
  EXPECT_EQ(CopyBefore("abc", "."), "abc");
  EXPECT_EQ(CopyBefore("1.2.3", "."), "1");
  EXPECT_EQ(CopyBefore("a::b", "::"), "a");
  EXPECT_EQ(CopyBefore("abc", ""), "abc");
  ExpectCuts([](std::string& s) { return CutThrough(s, "."); }, {{"abc", false, ""}, {"1.2.3", true, "2.3"}});
  ExpectCuts([](std::string& s) { return CutThrough(s, ""); }, {{"abc", false, ""}});
  // Fields of an address a.b.c taken off one by one.
  std::string s = "10.20.30";
  std::vector<std::string> parts;
  // Each turn copies the field before the first dot and cuts through that dot; the last field has
  // no dot, so CutThrough empties the text.
  while (!s.empty()) {
    parts.push_back(CopyBefore(s, "."));
    CutThrough(s, ".");
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"10", "20", "30"}));
}

TEST(TextUtilsFields, SplitAt) {
  struct Case {
    const char* text;
    const char* separator;
    const char* left;
    const char* right;
  };
  // The split is at the first separator only. With the separator absent or empty, both halves
  // become "".
  const Case cases[] = {
      {"no equals", "=", "", ""}, {"a=b=c", "=", "a", "b=c"}, {"=", "=", "", ""},
      {"key := v", ":=", "key ", " v"}, {"a=b", "", "", ""},
  };
  for (const Case& c : cases) {
    // Both halves are replaced, also when there is nothing to put there.
    std::string l = "old", r = "old";
    SplitAt(c.text, c.separator, l, r);
    EXPECT_EQ(l, c.left) << c.text << " / " << c.separator;
    EXPECT_EQ(r, c.right) << c.text << " / " << c.separator;
  }
}

TEST(TextUtilsFields, ExtractBetweenAndHasPair) {
  // A missing Open means the result starts at the text's start, and a missing Close means it runs
  // to the end. The Close is searched only after the Open, so "x>a<b" gives "b".
  const EditCase extract[] = {
      {"x<abc>y", "<", ">", "abc"}, {"abc>y", "<", ">", "abc"}, {"x<abc", "<", ">", "abc"},
      {"x>a<b", "<", ">", "b"},     {"a#b#c", "#", "#", "b"},   {"<>", "<", ">", ""},
      {"plain", "<", ">", "plain"}, {"a<<b>>", "<<", ">>", "b"}, {"x<a>b>", "<", ">", "a"},
      {"x<a>", "", ">", "x<a"},
  };
  for (const EditCase& c : extract) EXPECT_EQ(ExtractBetween(c.text, c.a, c.b), c.result) << c.text;

  // HasPair needs an Open followed by a Close, and an empty mark never counts.
  EXPECT_FALSE(HasPair("x>a<b", "<", ">"));
  EXPECT_TRUE(HasPair("<>", "<", ">"));
  EXPECT_FALSE(HasPair("a#b", "#", "#"));
  EXPECT_TRUE(HasPair("a#b#", "#", "#"));
  EXPECT_TRUE(HasPair("x<a>y", "<", ">"));
  EXPECT_FALSE(HasPair("x<a", "<", ">"));
  EXPECT_FALSE(HasPair("<>", "", ">"));
  EXPECT_FALSE(HasPair("<>", "<", ""));
}

TEST(TextUtilsFields, PadRight) {
  // Whole copies of the fill are appended until the length reaches the target, so it can
  // overshoot: "a" with "xy" to 4 gives "axyxy".
  EXPECT_EQ(PadRight("7", " ", 3), "7  ");
  EXPECT_EQ(PadRight("abcd", " ", 3), "abcd");
  EXPECT_EQ(PadRight("a", "xy", 4), "axyxy");
  EXPECT_EQ(PadRight("", "0", 2), "00");
  EXPECT_EQ(PadRight("a", "", 10), "a");  // cannot reach the length: unchanged
  EXPECT_EQ(PadRight("a", " ", -5), "a");
}

TEST(TextUtilsFields, PadLeft) {
  // Whole copies are prepended until the target is reached, and the result is capped at 255
  // characters, so 1000 yields 255 x's.
  EXPECT_EQ(PadLeft("5", "0", 2), "05");
  EXPECT_EQ(PadLeft("123", "0", 2), "123");
  EXPECT_EQ(PadLeft("5", "ab", 4), "abab5");
  EXPECT_EQ(PadLeft("5", "", 4), "5");  // cannot reach the length: unchanged
  EXPECT_EQ(PadLeft("", "x", 255), std::string(255, 'x'));
  EXPECT_EQ(PadLeft("", "x", 1000), std::string(255, 'x'));

  std::string text254;
  for (int i = 0; i < 254; ++i) text254 += static_cast<char>('a' + i % 26);
  // 254 characters plus "XY" make 256, and the cut to 255 drops the last character, giving "XY"
  // followed by the first 253.
  EXPECT_EQ(PadLeft(text254, "XY", 300), "XY" + text254.substr(0, 253));
  // A text already at the short-text limit gets nothing in front.
  EXPECT_EQ(PadLeft(std::string(255, 'z'), "0", 300), std::string(255, 'z'));
  // A longer text is first cut to 255 characters, as a short text holds no more.
  EXPECT_EQ(PadLeft(std::string(300, 'z'), "0", 400), std::string(255, 'z'));
}

}  // namespace
