// Write templates turned into request packets: the template language, every
// value encoder, the values each type takes and those it refuses, the rows a
// write checks, the limits and failures, the cleared buffer between rows, and
// the encoded values read back by the packet analyser.

#include "WriteRequest.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ItemTexts.h"
#include "TextUtils.h"
#include "VQPParser.h"

namespace {

using Rows = std::map<std::int32_t, std::string>;

// The map is captured by copy, so the reader stays valid after a temporary Rows passed to ReaderOf
// is gone. A row that is not in the map reads as an empty string.
TRowValueReader ReaderOf(const Rows& rows) {
  return [rows](std::int32_t row) {
    const auto it = rows.find(row);
    return it == rows.end() ? std::string() : it->second;
  };
}

// The header captions of the grid (row 0) in the two editions.
const Rows kHeaderRu = {{0, "Новое значение"}};
// Row 0 is the grid's header row. These captions are what a placeholder gets when it reads row 0.
const Rows kHeaderEn = {{0, "New value"}};

// The expected result of building one template with the given rows. When ok is false, the packet
// is not checked.
struct BuildCase {
  const char* name;
  std::string templ;
  Rows rows;
  bool ok;
  std::string packet;  // FormatPacket of the result when ok
};

// Makes gtest print the case's name, not its bytes, when a case fails.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildWriteRequestCases : public testing::TestWithParam<BuildCase> {};

// The packet starts filled with 0x77 and a length of 9, so any byte the builder does not clear
// would show in the formatted result. In LengthLongerThanDataGivesZeros, for instance, it would
// show as 77 instead of 00.
TEST_P(BuildWriteRequestCases, GivesPacket) {
  const BuildCase& c = GetParam();
  TVQPPacket packet;
  packet.Data.fill(0x77);  // an earlier request's bytes must not show through
  packet.DataLength = 9;
  ASSERT_EQ(BuildWriteRequest(c.templ, packet, ReaderOf(c.rows)), c.ok);
  if (c.ok) {
    EXPECT_EQ(FormatPacket(packet), c.packet);
  }
}

// The header used by most cases: WR from 0A0B0C to 010203, data type 05;
// the length is the case's own.
std::string Hdr(const char* length) { return std::string("01.02.03.0A.0B.0C.08.05.") + length + " - "; }
// The form FormatPacket gives for Hdr's header: each address as six hex digits and the separators
// removed. The length text is copied as given, low byte first, so "0300" is 3 bytes.
std::string Out(const char* length, const char* data) { return std::string("010203.0A0B0C.08.05.") + length + " - " + data; }

// gtest takes these names as test names, so every case name must be unique and made only of
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<BuildCase>& testInfo) { return testInfo.param.name; }

// Worked trace of WordExample: row 5 holds "1000", which is 0x03E8 and goes out as a WORD low byte
// first, "E8 03". After the literal 05, that gives three bytes, matching the length "0300". A pair
// that is not hex writes 00, in the header as in the data. In "A%1%", the pairs "A%" and "1%" are
// read as two bytes, both 00, so row 1 is never read. Row 0 (or row text that is not an integer)
// reads the header caption, which writes zeros. "+2" reads row 2, whose 258 = 0x0102 goes out as
// "02 01".
INSTANTIATE_TEST_SUITE_P(
    Language, BuildWriteRequestCases,
    testing::Values(
        BuildCase{"WordExample", "01.02.03.00.00.01.08.05.03.00 - 05 %5:05%", {{5, "1000"}}, true,
                  "010203.000001.08.05.0300 - 05 E8 03 "},
        BuildCase{"SeparatorsAnywhereInsidePlaceholders", "(01,02,03)-0A0B0C 08 05 0300 - 05 %(5):0-5%",
                  {{5, "1000"}}, true, Out("0300", "05 E8 03 ")},
        BuildCase{"BlanksAndControlsAtBothEndsIgnored", "\t  " + Hdr("0100") + "AB \r\n", {}, true, Out("0100", "AB ")},
        BuildCase{"LowerCaseHexAccepted", "0a0b0c.010203.08.05.0100 - ab", {}, true, "0A0B0C.010203.08.05.0100 - AB "},
        BuildCase{"HeaderPairNotHexGivesZero", "ZZ.02.03.0A.0B.0C.08.G5.0100 - 05", {}, true,
                  "000203.0A0B0C.08.00.0100 - 05 "},
        BuildCase{"DataPairNotHexGivesZero", Hdr("0200") + "ZZ 12", {}, true, Out("0200", "00 12 ")},
        BuildCase{"LoneLastCharacterGivesZeroByte", Hdr("0200") + "AB C", {}, true, Out("0200", "AB 00 ")},
        BuildCase{"LonePercentDropped", Hdr("0200") + "AA % BB", {}, true, Out("0200", "AA BB ")},
        BuildCase{"LonePercentAtEndDropped", Hdr("0100") + "AA %", {}, true, Out("0100", "AA ")},
        BuildCase{"PercentAsSecondCharacterOfPairIsRead", Hdr("0200") + "A%1%", {{1, "7"}}, true, Out("0200", "00 00 ")},
        BuildCase{"NoTypeMeansByteWords", Hdr("0300") + "%1%", {{1, "1 2 255"}}, true, Out("0300", "01 02 FF ")},
        BuildCase{"NoTypeByteWordBeyondAByteRefused", Hdr("0300") + "%1%", {{1, "1 2 300"}}, false, ""},
        BuildCase{"ByteWordNotIntegerRefused", Hdr("0300") + "%1:01%", {{1, "x 5 1.5"}}, false, ""},
        BuildCase{"ByteNegativeAndHex", Hdr("0200") + "%1:02%", {{1, "-1 $FF"}}, true, Out("0200", "FF FF ")},
        BuildCase{"ByteEmptyValueWritesNothing", Hdr("0100") + "%1% AA", {}, true, Out("0100", "AA ")},
        BuildCase{"RowTextNotIntegerReadsHeaderRu", Hdr("0300") + "%abc:05% AA", kHeaderRu, true,
                  Out("0300", "00 00 AA ")},
        BuildCase{"RowTextNotIntegerReadsHeaderEn", Hdr("0300") + "%x:19% AA", kHeaderEn, true, Out("0300", "00 00 AA ")},
        BuildCase{"EmptyRowTextReadsHeader", Hdr("0300") + "%:05% AA", kHeaderEn, true, Out("0300", "00 00 AA ")},
        BuildCase{"RowByIntegerRule", Hdr("0200") + "%+2:05%", {{2, "258"}}, true, Out("0200", "02 01 ")},
        BuildCase{"RowBeyondGridGivesItsStoredValue", Hdr("0100") + "%70000:07%", {{70000, "-1"}}, true,
                  Out("0100", "FF ")},
        BuildCase{"ValueTrimmedByBuilder", Hdr("0200") + "%1:05%", {{1, "  1000 \t"}}, true, Out("0200", "E8 03 ")},
        BuildCase{"OtherRowsValuesUsable", Hdr("0300") + "%2:07% %3:05%", {{2, "1"}, {3, "2"}}, true,
                  Out("0300", "01 02 00 ")},
        BuildCase{"TypeTextFirstTwoCharacters", Hdr("0200") + "%1:05:07%", {{1, "1000"}}, true, Out("0200", "E8 03 ")},
        BuildCase{"TypeTextNotHexWritesNothing", Hdr("0100") + "%1:G5% AA", {{1, "1000"}}, true, Out("0100", "AA ")},
        BuildCase{"EmptyTypeTextWritesNothing", Hdr("0100") + "%1:% AA", {{1, "1000"}}, true, Out("0100", "AA ")},
        BuildCase{"UnknownTypeWritesNothing", Hdr("0100") + "%1:0F% %1:11% %1:7D% AA", {{1, "1"}}, true,
                  Out("0100", "AA ")},
        BuildCase{"LengthShorterThanDataSendsLength", Hdr("0300") + "01 02 03 04 05", {}, true, Out("0300", "01 02 03 ")},
        BuildCase{"LengthLongerThanDataGivesZeros", Hdr("0400") + "AA", {}, true, Out("0400", "AA 00 00 00 ")}),
    CaseName);

// Worked traces. "AB" into length 3 gives 41 42 00: the 00 comes from the length, not from a
// terminator. 65535 and -1 both give FF FF for a WORD. A date-time keeps the year modulo 100, so
// "2105" gives 05. A date-time always moves the next element eight bytes on, even when it writes
// fewer. 4294967296 = 2^32 as a QWORD gives 00 00 00 00 01 00 00 00.
INSTANTIATE_TEST_SUITE_P(
    Encoders, BuildWriteRequestCases,
    testing::Values(
        BuildCase{"ZStringNoTerminator", Hdr("0300") + "%1:03%", {{1, "AB"}}, true, Out("0300", "41 42 00 ")},
        BuildCase{"ZStringWindows1251", Hdr("0300") + "%1:04%", {{1, "Явь"}}, true, Out("0300", "DF E2 FC ")},
        BuildCase{"ZStringInnerBlanksKept", Hdr("0300") + "%1:03%", {{1, "A  B"}}, true, Out("0300", "41 20 20 ")},
        BuildCase{"WordLargestAndMinus1", Hdr("0400") + "%1:05% %2:06%", {{1, "65535"}, {2, "-1"}}, true,
                  Out("0400", "FF FF FF FF ")},
        BuildCase{"WordBeyond16BitsRefused", Hdr("0400") + "%1:05% %2:06%", {{1, "65536"}, {2, "-1"}}, false, ""},
        BuildCase{"WordNotANumberRefused", Hdr("0200") + "%1:05%", {{1, "abc"}}, false, ""},
        BuildCase{"WordHexInteger", Hdr("0200") + "%1:05%", {{1, "$1234"}}, true, Out("0200", "34 12 ")},
        BuildCase{"ShortIntMinus128", Hdr("0100") + "%1:07%", {{1, "-128"}}, true, Out("0100", "80 ")},
        BuildCase{"ShortIntMinus1", Hdr("0100") + "%1:08%", {{1, "-1"}}, true, Out("0100", "FF ")},
        BuildCase{"ShortInt200", Hdr("0100") + "%1:07%", {{1, "200"}}, true, Out("0100", "C8 ")},
        BuildCase{"ShortIntMinus200Refused", Hdr("0100") + "%1:07%", {{1, "-200"}}, false, ""},
        BuildCase{"ShortIntMinus256Refused", Hdr("0100") + "%1:07%", {{1, "-256"}}, false, ""},
        BuildCase{"IntegerMinus1", Hdr("0200") + "%1:09%", {{1, "-1"}}, true, Out("0200", "FF FF ")},
        BuildCase{"IntegerMinus5", Hdr("0200") + "%1:0A%", {{1, "-5"}}, true, Out("0200", "FB FF ")},
        BuildCase{"DWordOrder", Hdr("0400") + "%1:0B%", {{1, "305419896"}}, true, Out("0400", "78 56 34 12 ")},
        BuildCase{"DWordNegative", Hdr("0400") + "%1:0C%", {{1, "-2"}}, true, Out("0400", "FE FF FF FF ")},
        BuildCase{"DWordLargestUnsigned", Hdr("0400") + "%1:0B%", {{1, "4294967295"}}, true,
                  Out("0400", "FF FF FF FF ")},
        BuildCase{"LSingle", Hdr("0200") + "%1:0D%", {{1, "1234.5"}}, true, Out("0200", "7B 0C ")},
        BuildCase{"LSingleNotANumberRefused", Hdr("0300") + "%1:0E% AA", {{1, "abc"}}, false, ""},
        BuildCase{"LSingleNegativeRefused", Hdr("0200") + "%1:0D%", {{1, "-1"}}, false, ""},
        BuildCase{"SingleLeastSignificantFirst", Hdr("0400") + "%1:19%", {{1, "1.5"}}, true, Out("0400", "00 00 C0 3F ")},
        BuildCase{"SingleNegative", Hdr("0400") + "%1:1A%", {{1, "-2"}}, true, Out("0400", "00 00 00 C0 ")},
        BuildCase{"SingleNotANumberRefused", Hdr("0400") + "%1:19%", {{1, "1.5.1"}}, false, ""},
        BuildCase{"SingleOverflowRefused", Hdr("0400") + "%1:19%", {{1, "1e39"}}, false, ""},
        BuildCase{"DateTimeExample", Hdr("0800") + "%1:23%", {{1, "2024.05.01 12:30:45.123"}}, true,
                  Out("0800", "24 05 01 12 30 45 12 30 ")},
        BuildCase{"DateTimeByName", Hdr("0800") + "%1:24%", {{1, "99-1-2;3,4:5 6"}}, true,
                  Out("0800", "99 01 02 03 04 05 06 00 ")},
        BuildCase{"DateTimeMilliseconds0123", Hdr("0800") + "%1:23%", {{1, "24.1.1 0.0.0.0123"}}, true,
                  Out("0800", "24 01 01 00 00 00 01 23 ")},
        BuildCase{"DateTimeMilliseconds5", Hdr("0800") + "%1:23%", {{1, "24.1.1 0.0.0.5"}}, true,
                  Out("0800", "24 01 01 00 00 00 05 00 ")},
        BuildCase{"DateTimeFewFieldsAdvanceEight", Hdr("0900") + "%1:23% AA", {{1, "2024.05.01"}}, true,
                  Out("0900", "24 05 01 00 00 00 00 00 AA ")},
        BuildCase{"DateTimeYearNotIntegerRefused", Hdr("0900") + "%1:23% AA", {{1, "abc.05.01"}}, false, ""},
        BuildCase{"DateTimeEmptyValueRefused", Hdr("0900") + "%1:23% AA", {}, false, ""},
        BuildCase{"DateTimeYearModulo", Hdr("0200") + "%1:23%", {{1, "2105"}}, true, Out("0200", "05 00 ")},
        BuildCase{"DateTimeShortYear", Hdr("0100") + "%1:23%", {{1, "7"}}, true, Out("0100", "07 ")},
        BuildCase{"DateTimeSevenFields", Hdr("0900") + "%1:23% AA", {{1, "1 2 3 4 5 6 7"}}, true,
                  Out("0900", "01 02 03 04 05 06 07 00 AA ")},
        BuildCase{"DateTimeFurtherFieldsRefused", Hdr("0900") + "%1:23% AA", {{1, "1 2 3 4 5 6 7 8 9"}}, false, ""},
        BuildCase{"DateTimeBlankRunsCollapse", Hdr("0300") + "%1:23%", {{1, "24 .. 12   31"}}, true,
                  Out("0300", "24 12 31 ")},
        BuildCase{"BcdByte7", Hdr("0100") + "%1:25%", {{1, "7"}}, true, Out("0100", "07 ")},
        BuildCase{"BcdByte99", Hdr("0100") + "%1:26%", {{1, "99"}}, true, Out("0100", "99 ")},
        BuildCase{"BcdByte123Refused", Hdr("0100") + "%1:25%", {{1, "123"}}, false, ""},
        BuildCase{"BcdByteEmptyRefused", Hdr("0200") + "%1:25% AA", {}, false, ""},
        BuildCase{"QWordMinus2ThenNextElement", Hdr("0900") + "%1:27% AA", {{1, "-2"}}, true,
                  Out("0900", "FE FF FF FF FF FF FF FF AA ")},
        BuildCase{"QWordPositive", Hdr("0800") + "%1:28%", {{1, "2147483647"}}, true, Out("0800", "FF FF FF 7F 00 00 00 00 ")},
        BuildCase{"QWordBeyond32Bits", Hdr("0900") + "%1:27% AA", {{1, "4294967296"}}, true,
                  Out("0900", "00 00 00 00 01 00 00 00 AA ")}),
    CaseName);

// Once separators are dropped, a template needs 16 hex digits of header plus 4 of length, 20
// characters in all. The 20-character case passes with length 0 and no data. "0108" is 0x0801 =
// 2049, one more than the 2048 allowed.
INSTANTIATE_TEST_SUITE_P(
    Failures, BuildWriteRequestCases,
    testing::Values(BuildCase{"EmptyTemplate", "", {}, false, ""},
                    BuildCase{"BlanksOnly", " \t ", {}, false, ""},
                    BuildCase{"NineteenCharacters", "01.02.03.0A.0B.0C.08.05.0", {}, false, ""},
                    BuildCase{"ShortOnceSeparatorsGo", "01 02 03 - 0A 0B 0C - 08 (05) 00", {}, false, ""},
                    BuildCase{"TwentyCharactersSuffice", "0102030A0B0C08050000", {}, true, Out("0000", "")},
                    BuildCase{"LengthAbove2048", Hdr("0108"), {}, false, ""},
                    BuildCase{"LengthFFFF", Hdr("FFFF"), {}, false, ""}),
    CaseName);

// Concatenates s n times; used to push data right up to the 2048-byte buffer end.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Typed values by type: written with their bytes, or refused -------------

struct TypedCase {
  // The type is taken as written in the placeholder; the fault's DataType is compared against it
  // in hex.
  const char* type;   // the placeholder's two hexadecimal digits
  const char* typed;  // the row's text
  // An empty string (not nullptr) means accepted but writing no bytes.
  const char* bytes;  // what the value writes; nullptr: refused
};

// Prints the type and the typed text, so a failing case in the long list can be found.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.type << " \"" << c.typed << '"'; }

class TypedValues : public testing::TestWithParam<TypedCase> {};

// The value goes between a marker byte before and after it, so a value that
// writes more or fewer bytes than it should shows; a refused one leaves no
// request and is named with its row, its type and its text.
TEST_P(TypedValues, AreWrittenOrRefused) {
  // The length "1400" is 0x0014, 20 bytes, room enough for 11, the widest value (eight bytes) and
  // EE.
  const TypedCase& c = GetParam();
  const std::string templ = Hdr("1400") + "11 %3:" + c.type + "% EE";
  TVQPPacket packet;
  packet.Data.fill(0x77);
  std::vector<TWriteValueFault> faults;
  // The four-argument form says why a build failed and collects one fault for each value that does
  // not fit.
  const TWriteBuild built = BuildWriteRequest(templ, packet, ReaderOf({{3, c.typed}}), faults);
  if (c.bytes) {
    ASSERT_EQ(built, TWriteBuild::Built);
    EXPECT_TRUE(faults.empty());
    // Each byte takes three characters ("XX "), so the expected text's length divided by 3 gives
    // the number of bytes to read. For example, "11 00 7F FF EE " is 15 characters, so 5 bytes. An
    // empty value gets no blank of its own, giving "11 EE ".
    const std::string expected = std::string("11 ") + c.bytes + (*c.bytes ? " " : "") + "EE ";
    EXPECT_EQ(BytesToHexText(packet.Data, static_cast<std::int32_t>(expected.size() / 3)), expected);
  } else {
    // A refusal names row 3, the placeholder's type and the trimmed text, and resets the packet to
    // a default packet, so nothing can be sent by mistake.
    ASSERT_EQ(built, TWriteBuild::ValueRefused);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].Row, 3);
    EXPECT_EQ(ByteToHex(faults[0].DataType), c.type);
    EXPECT_EQ(faults[0].Value, Trim(c.typed));
    EXPECT_TRUE(PacketsEqual(packet, TVQPPacket{}));
  }
}

// Some bounds, traced. "$100" is 256 and does not fit a BYTE. "-$8000" is -32768, giving 00 80.
// 1e-50 becomes 0 as a SINGLE and is accepted, while 1e39 is too large and is refused. A date-time
// fails on a five-digit year, on five digits of milliseconds, on eight fields, or on '/' as a
// separator.
INSTANTIATE_TEST_SUITE_P(
    ByType, TypedValues,
    testing::Values(
        // BYTE words: -128..255 each, the integer forms widened to a byte.
        TypedCase{"01", "0 127 255", "00 7F FF"}, TypedCase{"02", "-128 -1", "80 FF"},
        TypedCase{"01", "$FF x10 0X7f +5", "FF 10 7F 05"}, TypedCase{"01", "256", nullptr},
        TypedCase{"01", "-129", nullptr}, TypedCase{"01", "$100", nullptr}, TypedCase{"01", "5 abc", nullptr},
        TypedCase{"01", "1.5", nullptr}, TypedCase{"01", "1,2", nullptr},
        // ZSTRING: every text, its Windows-1251 bytes.
        TypedCase{"03", "Явь 1,5", "DF E2 FC 20 31 2C 35"}, TypedCase{"04", "$", "24"},
        // WORD and INTEGER: -32768..65535.
        TypedCase{"05", "0", "00 00"}, TypedCase{"05", "65535", "FF FF"}, TypedCase{"05", "-1", "FF FF"},
        TypedCase{"06", "-32768", "00 80"}, TypedCase{"05", "$FFFF", "FF FF"}, TypedCase{"05", "0x1234", "34 12"},
        TypedCase{"05", "-$8000", "00 80"}, TypedCase{"05", "70000", nullptr}, TypedCase{"05", "65536", nullptr},
        TypedCase{"05", "-32769", nullptr}, TypedCase{"05", "$10000", nullptr}, TypedCase{"05", "1.0", nullptr},
        TypedCase{"05", "1 2", nullptr}, TypedCase{"05", "", nullptr}, TypedCase{"09", "-1", "FF FF"},
        TypedCase{"09", "32767", "FF 7F"}, TypedCase{"0A", "40000", "40 9C"}, TypedCase{"09", "-40000", nullptr},
        TypedCase{"09", "abc", nullptr}, TypedCase{"09", "- 1", nullptr},
        // SHORTINT: -128..255.
        TypedCase{"07", "-128", "80"}, TypedCase{"07", "127", "7F"}, TypedCase{"08", "200", "C8"},
        TypedCase{"07", "255", "FF"}, TypedCase{"07", "-129", nullptr}, TypedCase{"07", "256", nullptr},
        // DWORD: -2147483648..4294967295.
        TypedCase{"0B", "4294967295", "FF FF FF FF"}, TypedCase{"0B", "-1", "FF FF FF FF"},
        TypedCase{"0C", "-2147483648", "00 00 00 80"}, TypedCase{"0B", "$FFFFFFFF", "FF FF FF FF"},
        TypedCase{"0B", "4294967296", nullptr}, TypedCase{"0B", "-2147483649", nullptr},
        // QWORD: the whole 64-bit range, signed and unsigned.
        TypedCase{"27", "18446744073709551615", "FF FF FF FF FF FF FF FF"},
        TypedCase{"27", "-1", "FF FF FF FF FF FF FF FF"},
        TypedCase{"28", "9223372036854775807", "FF FF FF FF FF FF FF 7F"},
        TypedCase{"27", "-9223372036854775808", "00 00 00 00 00 00 00 80"},
        TypedCase{"27", "$123456789ABCDEF0", "F0 DE BC 9A 78 56 34 12"},
        TypedCase{"27", "18446744073709551616", nullptr}, TypedCase{"27", "-9223372036854775809", nullptr},
        TypedCase{"27", "99999999999999999999999", nullptr}, TypedCase{"27", "", nullptr},
        // SINGLE: "," or "." as the point; what a single cannot hold is refused.
        TypedCase{"19", "1,5", "00 00 C0 3F"}, TypedCase{"19", "1.5", "00 00 C0 3F"},
        TypedCase{"1A", "-0,25", "00 00 80 BE"}, TypedCase{"19", "1e-50", "00 00 00 00"},
        TypedCase{"19", "1e39", nullptr}, TypedCase{"19", "-1e39", nullptr}, TypedCase{"19", "1,5,1", nullptr},
        TypedCase{"19", "1,5.1", nullptr}, TypedCase{"19", "NaN", nullptr}, TypedCase{"19", "inf", nullptr},
        TypedCase{"19", "INF", nullptr}, TypedCase{"19", "1e99999", nullptr}, TypedCase{"19", "abc", nullptr},
        TypedCase{"19", "", nullptr},
        // L_SINGLE: 0 up to below 1E32, "," or "." as the point.
        TypedCase{"0D", "1234,5", "7B 0C"}, TypedCase{"0E", "0", "00 00"}, TypedCase{"0D", "9.99e31", "E7 7F"},
        TypedCase{"0D", "1e-40", "00 00"}, TypedCase{"0D", "-0,5", nullptr}, TypedCase{"0D", "1e32", nullptr},
        TypedCase{"0D", "abc", nullptr}, TypedCase{"0D", "INF", nullptr},
        // BCD_BYTE: one or two decimal digits.
        TypedCase{"25", "7", "07"}, TypedCase{"26", "42", "42"}, TypedCase{"25", "00", "00"},
        TypedCase{"25", "123", nullptr}, TypedCase{"25", "A5", nullptr}, TypedCase{"25", "-1", nullptr},
        TypedCase{"25", "4 2", nullptr}, TypedCase{"25", "", nullptr},
        // BCD date-time: up to seven fields of digits, each whole in its bytes.
        TypedCase{"23", "2024.05.01 12:30:45.123", "24 05 01 12 30 45 12 30"},
        TypedCase{"24", "24-5-1", "24 05 01 00 00 00 00 00"},
        TypedCase{"23", "0024.1.1", "24 01 01 00 00 00 00 00"},
        TypedCase{"23", "1999,12,31;23:59:59.9999", "99 12 31 23 59 59 99 99"},
        TypedCase{"23", "abc", nullptr}, TypedCase{"23", "2024/05/01", nullptr},
        TypedCase{"23", "2024.5.1 12:300", nullptr}, TypedCase{"23", "12345.1.1", nullptr},
        TypedCase{"23", "2024.05.01 12:30:45.12345", nullptr}, TypedCase{"23", "2024.1.1 1 1 1 1 1", nullptr},
        TypedCase{"23", "2024.1a.1", nullptr}, TypedCase{"23", "", nullptr},
        // A type the writer does not know writes nothing, whatever the text.
        TypedCase{"11", "abc", ""}));

// Every value that does not fit is named, in template order, and the request
// is not built; a template that cannot be built at all names none.
TEST(BuildWriteRequest, NamesEveryValueThatDoesNotFit) {
  // Faults come in template order, one for each placeholder that fails. Row 1 is named twice
  // because two placeholders read it. Row 3's "7" fits and is not named. Row 9 has no value at
  // all.
  TVQPPacket packet;
  std::vector<TWriteValueFault> faults;
  const Rows rows = {{1, "70000"}, {2, "abc"}, {3, "7"}};
  EXPECT_EQ(BuildWriteRequest(Hdr("0900") + "%1:05% %2:19% %3:05% %1:05% %9:05%", packet, ReaderOf(rows), faults),
            TWriteBuild::ValueRefused);
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_EQ(faults[0].Row, 1);
  EXPECT_EQ(faults[0].Value, "70000");
  EXPECT_EQ(faults[1].Row, 2);
  EXPECT_EQ(faults[1].DataType, 0x19);
  EXPECT_EQ(faults[2].Row, 1);
  EXPECT_EQ(faults[3].Row, 9);  // no value at all
  EXPECT_EQ(faults[3].Value, "");
  EXPECT_TRUE(PacketsEqual(packet, TVQPPacket{}));
  // The three-argument form reduces the same refusal to false.
  EXPECT_FALSE(BuildWriteRequest(Hdr("0200") + "%1:05%", packet, ReaderOf(rows)));

  // Past the buffer, or a length above 2048: the row cannot be sent whatever
  // its values, and the write passes it over.
  faults.clear();
  // With length 0, a WORD followed by 2048 bytes needs 2050 bytes, past the 2048-byte buffer. The
  // result is NotBuilt rather than ValueRefused, even though row 1's 70000 would not fit, and no
  // fault is added.
  EXPECT_EQ(BuildWriteRequest(Hdr("0000") + "%1:05%" + Repeat("00", 2048), packet, ReaderOf(rows), faults),
            TWriteBuild::NotBuilt);
  EXPECT_EQ(BuildWriteRequest(Hdr("0108") + "%1:05%", packet, ReaderOf(rows), faults), TWriteBuild::NotBuilt);
  EXPECT_TRUE(faults.empty());
}

// The header row holds captions, not values: read by any type it writes
// zeros as it always has, and it is never named.
TEST(BuildWriteRequest, HeaderRowWritesZerosByEveryType) {
  // The widths add up: WORD 2 + SINGLE 4 + QWORD 8 + BCD byte 1 + date-time 8 + L_SINGLE 2 = 25
  // zero bytes, then EE, matching the length 0x1A = 26.
  TVQPPacket packet;
  std::vector<TWriteValueFault> faults;
  ASSERT_EQ(BuildWriteRequest(Hdr("1A00") + "%0:05% %0:19% %0:27% %0:25% %0:23% %0:0D% EE", packet, ReaderOf(kHeaderRu),
                              faults),
            TWriteBuild::Built);
  EXPECT_EQ(BytesToHexText(packet.Data, 26), Repeat("00 ", 25) + "EE ");
  EXPECT_TRUE(faults.empty());
}

// The rows a write would send, each checked with the values its template
// takes: its own new value, and other rows' new or current values.
TEST(FindWriteValueFaults, ChecksTheRowsAWriteSends) {
  // The store has rows 1 to 10. Each templ call attaches a 16-byte write template (length "10.00")
  // to a row through a description line "<template> #row#". As the cases show, only rows with a
  // new value are checked, and each row is named at most once across all templates.
  TRegistersStore store;
  std::vector<std::string> names;
  for (int n = 1; n <= 10; ++n) names.push_back("R" + std::to_string(n));
  store.Rebuild(names);
  TDeviceDescription description;
  const auto templ = [&description](int row, const std::string& data) {
    ApplyDescriptionLine("<01.02.03.0A.0B.0C.08.05.10.00 - " + data + "> #" + std::to_string(row) + "#",
                         description);
  };
  // Row 1's new value 70000 is too large for a WORD.
  templ(1, "%1:05%");
  store.SetNewValue(1, "70000");  // refused
  templ(2, "%2:05%");
  store.SetCurrentValue(2, "abc");  // no new value: not written, not checked
  templ(3, "%3:05% %4:05%");
  store.SetNewValue(3, "5");
  store.SetCurrentValue(4, "99999");  // read through row 3's template: refused
  store.SetNewValue(5, "abc");        // no template
  // The template "0102" is shorter than 20 characters, so it cannot be built at all; the row is
  // passed over and not named.
  ApplyDescriptionLine("<0102> #6#", description);
  store.SetNewValue(6, "abc");  // a template too short: passed over
  templ(7, "%7:05%");
  store.SetNewValue(7, " -1 ");
  templ(8, "%8:19% %1:05%");
  store.SetNewValue(8, "1,5");  // fits; row 1 is named once all the same
  templ(9, "%9:03% %100:05% %200:05%");
  store.SetNewValue(9, "x");
  store.SetCurrentValue(100, "-1");  // beyond the grid, where the poller put a value
  // A non-integer row text and row 0 both read the header caption, which writes zeros and is never
  // named.
  templ(10, "%abc:05% %0:27%");
  store.SetNewValue(10, "1");  // the header row is no value
  templ(11, "%11:05%");        // beyond the grid: never written

  // Row 0 gives the caption. Any other row gives its trimmed new value, or its current value when
  // the new value is blank. Row 200 has neither, so it reads as "".
  const TRowValueReader reader = [&store](std::int32_t row) {
    return row == 0 ? std::string("Новое значение") : WriteValueOf(store.NewValue(row), store.CurrentValue(row));
  };
  const std::vector<TWriteValueFault> faults = FindWriteValueFaults(description, store, reader);
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].Row, 1);
  EXPECT_EQ(faults[0].Value, "70000");
  EXPECT_EQ(faults[1].Row, 4);
  EXPECT_EQ(faults[1].Value, "99999");
  EXPECT_EQ(faults[2].Row, 200);
  EXPECT_EQ(faults[2].Value, "");

  // Mended, the write may go.
  store.SetNewValue(1, "$FFFF");
  store.SetCurrentValue(4, "-1");
  store.SetCurrentValue(200, "0");
  EXPECT_TRUE(FindWriteValueFaults(description, store, reader).empty());
}

// The rule text shown for a type. 0x06 shares WORD's range, and a QWORD's range runs from the
// signed minimum to the unsigned maximum.
TEST(WriteValueRuleOf, NamesTheTypeAndItsRange) {
  EXPECT_EQ(WriteValueRuleOf(0x05).TypeName, "WORD");
  EXPECT_EQ(WriteValueRuleOf(0x06).Range, "-32768..65535");
  EXPECT_EQ(WriteValueRuleOf(0x28).Range, "-9223372036854775808..18446744073709551615");
  EXPECT_EQ(WriteValueRuleOf(0x1A).Kind, TWriteValueKind::Number);
  EXPECT_EQ(WriteValueRuleOf(0x24).Kind, TWriteValueKind::BcdDateTime);
}

// "0008" is 0x0800 = 2048. The 2047 bytes of AB plus a one-byte SHORTINT fill the buffer exactly,
// so the value lands at index 2047.
TEST(BuildWriteRequest, DataUpTo2048BytesFits) {
  TVQPPacket packet;
  ASSERT_TRUE(BuildWriteRequest(Hdr("0008") + Repeat("AB", 2047) + "%1:07%", packet, ReaderOf({{1, "1"}})));
  EXPECT_EQ(packet.DataLength, 2048);
  EXPECT_EQ(packet.Data[2046], 0xAB);
  EXPECT_EQ(packet.Data[2047], 0x01);
}

// The header length is 0, so any failure here comes from the buffer's end, not from the length.
// The WORD tail starts at 2047 and needs index 2048; the other tails start at 2048. After a
// failure, DataLength is reset to 0.
TEST(BuildWriteRequest, DataPastTheBufferFails) {
  TVQPPacket packet;
  const Rows rows = {{1, "1000"}};
  // A plain byte, a lone last character, a multi-byte value straddling the end, a date-time field.
  for (const std::string& tail : {std::string("AB"), std::string("A"), std::string("%1:05%"), std::string("%1:23%")}) {
    SCOPED_TRACE(tail);
    const int before = tail == "%1:05%" ? 2047 : 2048;
    EXPECT_FALSE(BuildWriteRequest(Hdr("0000") + Repeat("00", before) + tail, packet, ReaderOf(rows)));
    EXPECT_EQ(packet.DataLength, 0);
  }
  // Elements that write nothing do not fail at the end of the buffer.
  EXPECT_TRUE(BuildWriteRequest(Hdr("0000") + Repeat("00", 2048) + "%1:03% %1:11% %2% %", packet,
                                ReaderOf({{1, ""}, {2, ""}})));
}

// The three date-time fields go to indexes 2045 to 2047. The element reserves eight bytes, but
// only a fourth field, which would go to 2048, makes the build fail.
TEST(BuildWriteRequest, DateTimeAtTheEndFailsOnlyWhenAFieldLandsPastTheBuffer) {
  TVQPPacket packet;
  // Eight bytes reserved but three written: the write stays inside.
  EXPECT_TRUE(BuildWriteRequest(Hdr("0008") + Repeat("00", 2045) + "%1:23%", packet, ReaderOf({{1, "24.5.1"}})));
  EXPECT_EQ(packet.Data[2047], 0x01);
  EXPECT_FALSE(BuildWriteRequest(Hdr("0008") + Repeat("00", 2045) + "%1:23%", packet, ReaderOf({{1, "24.5.1 12"}})));
}

// The request record is refilled for every row: what the second template does
// not write must be 0, not the first request's bytes.
TEST(BuildWriteRequest, EveryRowStartsFromACleanBuffer) {
  // The first date-time writes all eight bytes. The second writes only three, and its last five
  // must come out 00 rather than the first request's 12 30 45 12 30. Likewise "%4%" writes 09, and
  // the 02 03 left by "%3%" must be cleared.
  TVQPPacket packet;
  InitPacket(packet);
  const Rows rows = {{1, "2024.05.01 12:30:45.123"}, {2, "2024.05.01"}, {3, "1 2 3"}, {4, "9"}};
  ASSERT_TRUE(BuildWriteRequest(Hdr("0900") + "05 %1:23%", packet, ReaderOf(rows)));
  EXPECT_EQ(FormatPacket(packet), Out("0900", "05 24 05 01 12 30 45 12 30 "));
  ASSERT_TRUE(BuildWriteRequest(Hdr("0900") + "06 %2:23%", packet, ReaderOf(rows)));
  EXPECT_EQ(FormatPacket(packet), Out("0900", "06 24 05 01 00 00 00 00 00 "));
  ASSERT_TRUE(BuildWriteRequest(Hdr("0400") + "%3%", packet, ReaderOf(rows)));
  ASSERT_TRUE(BuildWriteRequest(Hdr("0400") + "%4%", packet, ReaderOf(rows)));
  EXPECT_EQ(FormatPacket(packet), Out("0400", "09 00 00 00 "));
  for (std::size_t i = 4; i < packet.Data.size(); ++i) ASSERT_EQ(packet.Data[i], 0) << i;
}

// A failed build resets the packet to a default packet, even when the same packet held a good
// request just before.
TEST(BuildWriteRequest, FailureLeavesNoEarlierRequest) {
  TVQPPacket packet;
  ASSERT_TRUE(BuildWriteRequest(Hdr("0100") + "AA", packet, ReaderOf({})));
  EXPECT_FALSE(BuildWriteRequest(Hdr("0400") + "%1:19%", packet, ReaderOf({{1, "1e39"}})));
  EXPECT_TRUE(PacketsEqual(packet, TVQPPacket{}));
}

// An exception from the reader turns into a failed build. A template with no placeholder never
// calls the reader, so the same reader is harmless there.
TEST(BuildWriteRequest, ReaderThatRaisesFailsTheBuild) {
  TVQPPacket packet;
  const TRowValueReader raising = [](std::int32_t) -> std::string { throw std::runtime_error("store gone"); };
  EXPECT_FALSE(BuildWriteRequest(Hdr("0100") + "%1%", packet, raising));
  // No placeholder, no reading.
  EXPECT_TRUE(BuildWriteRequest(Hdr("0100") + "AA", packet, raising));
}

// The reader is called once for each placeholder, in template order. "bad" is read as row 0, and a
// row past 65535 is read as written.
TEST(BuildWriteRequest, AsksForEachPlaceholdersRowInOrder) {
  TVQPPacket packet;
  std::vector<std::int32_t> asked;
  const TRowValueReader reader = [&asked](std::int32_t row) {
    asked.push_back(row);
    return std::string("1");
  };
  ASSERT_TRUE(BuildWriteRequest(Hdr("0000") + "%3:05% %bad:19% %1% %65536:27%", packet, reader));
  EXPECT_EQ(asked, (std::vector<std::int32_t>{3, 0, 1, 65536}));
}

struct ValueOfCase {
  const char* name;
  std::string newValue;
  std::string currentValue;
  std::string expected;
};

// A new value that is only blanks counts as empty, so the current value is taken. Only the ends
// are trimmed; inner blanks stay.
TEST(WriteValueOf, NewValueElseCurrentValueTrimmed) {
  const ValueOfCase cases[] = {
      {"NewValue", " 12 ", "5", "12"},
      {"BlankNewValueTakesCurrent", " \t", " 5 ", "5"},
      {"BothEmpty", "", "", ""},
      {"NewValueInnerBlanksKept", "1  2", "x", "1  2"},
  };
  for (const ValueOfCase& c : cases) EXPECT_EQ(WriteValueOf(c.newValue, c.currentValue), c.expected) << c.name;
}

// Blanks, '(', ')', ',', '.' and '-' are removed everywhere, inside placeholders too, after
// control characters and blanks are trimmed from both ends.
TEST(PrepareWriteTemplate, TrimsAndDropsTheSixSeparators) {
  EXPECT_EQ(PrepareWriteTemplate("\t (01.02,03-04) %5: 07%\r\n"), "01020304%5:07%");
  EXPECT_EQ(PrepareWriteTemplate(" \t "), "");
}

// ---- Read back by the analyser --------------------------------------------

struct RoundTripCase {
  const char* name;
  std::uint8_t type;
  std::string value;
  // The value's width in bytes; the one-byte register number comes on top of it.
  int bytes;  // how many data bytes the value takes
  std::vector<std::string> decoded;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class AnalyserReadsWhatWasWritten : public testing::TestWithParam<RoundTripCase> {};

// A WR request to register 05 whose data type is the placeholder's: the
// analyser decodes the values as the device would read them.
TEST_P(AnalyserReadsWhatWasWritten, ForEveryNumericEncoder) {
  // One byte for register 05 plus the value's bytes. The length goes in as its low byte followed
  // by "00", so Word gives "0300". The header's data type is the placeholder's, so the analyser
  // decodes the value with the same type it was written as.
  const RoundTripCase& c = GetParam();
  const int length = 1 + c.bytes;
  const std::string templ = "010203.0A0B0C.08." + ByteToHex(c.type) + "." + ByteToHex(static_cast<std::uint8_t>(length)) +
                            "00 - 05 %7:" + ByteToHex(c.type) + "%";
  TVQPPacket packet;
  ASSERT_TRUE(BuildWriteRequest(templ, packet, ReaderOf({{7, c.value}})));
  ASSERT_EQ(packet.DataLength, length);

  TVQPParser parser;
  TParamList values;
  bool ok = false;
  std::string line;
  parser.DecodeRequest(FormatPacket(packet), ok, line, values);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ItemTexts(values), c.decoded) << line;
}

std::string RoundTripName(const testing::TestParamInfo<RoundTripCase>& testInfo) { return testInfo.param.name; }

// The decoded text is the analyser's own form: L_SINGLE and SINGLE come back in exponent form, and
// for a date-time a typed ".0123" comes back as ".123".
INSTANTIATE_TEST_SUITE_P(
    Encoders, AnalyserReadsWhatWasWritten,
    testing::Values(RoundTripCase{"Byte", 0x01, "1 2 255", 3, {"1 2 255 "}},
                    RoundTripCase{"Word", 0x05, "1000", 2, {"1000"}},
                    RoundTripCase{"WordLargest", 0x05, "65535", 2, {"65535"}},
                    RoundTripCase{"ShortInt", 0x07, "-128", 1, {"-128"}},
                    RoundTripCase{"ShortIntPositive", 0x07, "127", 1, {"127"}},
                    RoundTripCase{"Integer", 0x09, "-300", 2, {"-300"}},
                    RoundTripCase{"DWord", 0x0B, "305419896", 4, {"305419896"}},
                    RoundTripCase{"LSingle", 0x0D, "1230", 2, {"1.230000E+3"}},
                    RoundTripCase{"LSingleFraction", 0x0D, "0.25", 2, {"2.500000E-1"}},
                    RoundTripCase{"Single", 0x19, "1.5", 4, {"1.500000E+0"}},
                    RoundTripCase{"SingleNegative", 0x19, "-1234.5", 4, {"-1.234500E+3"}},
                    RoundTripCase{"BcdDateTime", 0x23, "2024.06.15 12:45:30.0123", 8, {"2024.6.15 12:45:30.123"}},
                    // Milliseconds are padded on the right: typed .123 travels as 12 30.
                    RoundTripCase{"BcdDateTimeMillisecondsPaddedRight", 0x23, "2024.6.15 12:45:30.123", 8,
                                  {"2024.6.15 12:45:30.1230"}},
                    RoundTripCase{"BcdByte", 0x25, "42", 1, {"42 "}},
                    RoundTripCase{"QWord", 0x27, "-2", 8, {"-2"}},
                    RoundTripCase{"QWordPositive", 0x27, "2147483647", 8, {"2147483647"}},
                    RoundTripCase{"QWordLargestSigned", 0x27, "9223372036854775807", 8, {"9223372036854775807"}},
                    RoundTripCase{"DWordLargest", 0x0B, "4294967295", 4, {"4294967295"}},
                    RoundTripCase{"SingleDecimalComma", 0x19, "-1234,5", 4, {"-1.234500E+3"}},
                    RoundTripCase{"LSingleDecimalComma", 0x0D, "0,25", 2, {"2.500000E-1"}},
                    RoundTripCase{"ZString", 0x03, "AB", 2, {"AB"}}),
    RoundTripName);

}  // namespace

// ---- A current value shown in hexadecimal goes back as shown ------------------

namespace {

struct ShownHexCase {
  std::uint8_t type;
  // The bytes are written as text, "XX" separated by single blanks, as the analyser would show
  // them.
  const char* bytes;  // the value as the device sends it
  bool written;       // false: the type refuses hexadecimal digits
};

void PrintTo(const ShownHexCase& c, std::ostream* os) { *os << ByteToHex(c.type) << " " << c.bytes; }

class ShownHexValues : public testing::TestWithParam<ShownHexCase> {};

// The analyser shows the device's bytes in hexadecimal; a write that takes
// that text back (a current value) sends the very same bytes, or, for a
// floating or date-time type, refuses it and says it was hexadecimal.
TEST_P(ShownHexValues, GoBackToTheDeviceAsTheyCame) {
  // Byte text "XX XX XX" has 3n-1 characters, so adding 1 and dividing by 3 gives the byte count:
  // "0A FF 10" is 8 characters, so 3 bytes.
  const ShownHexCase& c = GetParam();
  const std::string data = c.bytes;
  const int count = static_cast<int>((data.size() + 1) / 3);
  TVQPParser parser;
  parser.ShowHex[static_cast<std::size_t>(VQPShowHexSwitch(c.type))] = true;
  TParamList values;
  bool ok = false;
  std::string line;
  // The answer is decoded with the type's hexadecimal display switched on, so shown holds the
  // device's bytes in hexadecimal text.
  parser.DecodeAnswer("0A0B0C.010203.07." + ByteToHex(c.type) + ".0000 - 05 " + data, ok, line, values);
  ASSERT_EQ(values.Count(), 1) << line;
  ASSERT_EQ(values.FirstItem()->Value, 1);
  const std::string shown = values.FirstItem()->Text;

  const std::string templ =
      "010203.0A0B0C.08." + ByteToHex(c.type) + "." + ByteToHex(static_cast<std::uint8_t>(count)) + "00 - %4:" +
      ByteToHex(c.type) + "%";
  TVQPPacket packet;
  std::vector<TWriteValueFault> faults;
  // Marks row 4's value as shown in hexadecimal. The builder reads it back as those bytes for
  // integer and BCD-byte types, and refuses it with Hex set for floating and date-time types.
  const TRowHexReader hex = [](std::int32_t row) { return row == 4; };
  const TWriteBuild built = BuildWriteRequest(templ, packet, ReaderOf({{4, shown}}), faults, hex);
  if (c.written) {
    ASSERT_EQ(built, TWriteBuild::Built) << shown;
    EXPECT_EQ(BytesToHexText(packet.Data, count), data + " ") << shown;
  } else {
    ASSERT_EQ(built, TWriteBuild::ValueRefused) << shown;
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults[0].Hex);
    EXPECT_EQ(faults[0].Value, Trim(shown));
  }
  // Typed as a new value (no hexadecimal mark), the same text reads as it always did.
  faults.clear();
  // Without the hexadecimal reader, the same text is read as typed text, and no fault may carry
  // the Hex mark.
  BuildWriteRequest(templ, packet, ReaderOf({{4, shown}}), faults);
  for (const TWriteValueFault& f : faults) EXPECT_FALSE(f.Hex);
}

INSTANTIATE_TEST_SUITE_P(Types, ShownHexValues,
                         testing::Values(ShownHexCase{0x01, "0A FF 10", true}, ShownHexCase{0x05, "00 01", true},
                                         ShownHexCase{0x05, "D2 04", true}, ShownHexCase{0x07, "80", true},
                                         ShownHexCase{0x09, "FF FF", true}, ShownHexCase{0x0B, "78 56 34 12", true},
                                         ShownHexCase{0x27, "FF FF FF FF FF FF FF FF", true},
                                         ShownHexCase{0x27, "01 00 00 00 00 00 00 80", true},
                                         ShownHexCase{0x25, "42", true}, ShownHexCase{0x0D, "D2 04", false},
                                         ShownHexCase{0x19, "00 00 C0 3F", false},
                                         ShownHexCase{0x23, "24 06 15 12 45 30 01 23", false}));

}  // namespace

// ---- A template without placeholders reads as a packet text ------------------

namespace {

// A template without placeholders must give the same packet TextToPacket gives. The texts cover
// separators, lower case, pairs that are not hex, and blanks and CRLF at the ends.
TEST(BuildWriteRequest, ReadsAPacketTextAsThePacketReaderDoes) {
  const std::string texts[] = {
      "010203.0A0B0C.08.05.0300 - 05 E8 03 ",
      "(01,02,03)-(0a,0b,0c) 08 05 0200 - zz 7f",
      "ZZ0203 0A0B0C 08 G5 0100 - 05",
      "  FFFFFF.000000.07.19.0400 - 00 00 C0 3F \r\n",
  };
  for (const std::string& text : texts) {
    TVQPPacket fromReader;
    TVQPPacket fromBuilder;
    ASSERT_TRUE(TextToPacket(text, fromReader)) << text;
    ASSERT_TRUE(BuildWriteRequest(text, fromBuilder, ReaderOf({}))) << text;
    EXPECT_TRUE(PacketsEqual(fromReader, fromBuilder)) << text;
  }
}

// A fixed seed and a linear congruential step make the same 200 packets on every run; bits 16 to
// 23 of the seed are used as each byte.
TEST(BuildWriteRequest, ReadsBackWhatFormatPacketWrites) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 200; ++round) {
    TVQPPacket packet;
    packet.DstAddr = MakeAddr(next(), next(), next());
    packet.SrcAddr = MakeAddr(next(), next(), next());
    packet.Command = next();
    packet.DataType = next();
    // Round 0 uses the largest data length. Other rounds combine two random bytes into a value up
    // to 2047 and take it modulo one more than the largest length.
    packet.DataLength = round == 0 ? kVQPMaxDataLength : (next() << 3 | next() % 8) % (kVQPMaxDataLength + 1);
    for (std::int32_t i = 0; i < packet.DataLength; ++i) packet.Data[static_cast<std::size_t>(i)] = next();
    TVQPPacket built;
    ASSERT_TRUE(BuildWriteRequest(FormatPacket(packet), built, ReaderOf({})));
    ASSERT_TRUE(PacketsEqual(packet, built)) << FormatPacket(packet);
  }
}

}  // namespace
