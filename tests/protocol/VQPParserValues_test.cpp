// Rendering of the values of ANSW and WR packets by data type: the line after
// "=" and the decoded values, in decimal and hexadecimal, with and without
// alignment, in both editions.

#include "VQPParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exceptions.h"
#include "ItemTexts.h"
#include "TextUtils.h"

namespace {

using Items = std::vector<std::string>;

// Sentinel for ValueCase::hexSwitch that leaves every ShowHex switch as created; any other value
// is an index into parser.ShowHex that the test body sets to true before decoding.
constexpr int kNoHex = -1;

// Russian and English pick the parser's inner byte item mode in the test body; Both runs the same
// case once under each, so one row must hold for both modes.
enum Edition { Russian, English, Both };

// One row of the tables below: the fields after values have defaults, so most rows give only name,
// type, data, tail and values, and rows that need a switch must also spell out every default
// before it.
struct ValueCase {
  // Used as the gtest parameter name through CaseName, so it must be unique within its
  // instantiation and made only of letters, digits and underscores.
  const char* name;
  // The type byte written into the header; an even type makes RenderTail address the register by
  // name, an odd one by number.
  std::uint8_t type;
  std::string data;  // the data block after the register (number 05, or name "A" for even types)
  std::string tail;  // the line after "= "
  // Expected texts of the DecodedValues items in order, compared through ItemTexts; an empty list
  // means the decode made no item at all, while {""} means one item with empty text.
  Items values;
  // Index into ShowHex, or kNoHex; a switch that belongs to another type leaves the rendering
  // decimal, as WordOtherSwitchDoesNotApply shows with switch 0 on a WORD.
  int hexSwitch = kNoHex;
  // Copied into AlignElements, which pads each rendered value with spaces to its type's width
  // before the separating blank.
  bool align = false;
  // Limits the case to one edition where the two modes give different items for the same line.
  Edition edition = Both;
};

// Decodes an ANSW of the case's type and gives the line after "= ".
std::string RenderTail(TVQPParser& parser, std::uint8_t type, const std::string& data) {
  // Even types address the register by name: type 0x02 gets the name bytes 41 00, so the line
  // shows "A" in quotes, while 0x01 gets the register number 05.
  const bool byName = type % 2 == 0;
  // Builds an answer (command 07) from 0A0B0C's side with length field 0000; for type 0x05 and
  // data "34 12" the packet is "0A0B0C.1A2B3C.07.05.0000 - 05 34 12".
  const std::string packet = "0A0B0C.1A2B3C.07." + ByteToHex(type) + ".0000 - " + (byName ? "41 00 " : "05 ") + data;
  // The decoded line names the sender first, so the addresses appear reversed from the packet; the
  // prefix runs through "= " so what remains is only the values' rendering.
  const std::string prefix =
      "1A2B3C>>0A0B0C ANSW type " + ByteToHex(type) + " : reg " + (byName ? "\"A\"" : "05") + " = ";
  // Starts false so the EXPECT_TRUE below shows that the decode itself reported success.
  bool ok = false;
  std::string line;
  parser.DecodePacket(packet, ok, line);
  EXPECT_TRUE(ok);
  // Checks the head separately so a mismatch there is reported apart from the value tail compared
  // by the caller.
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  // When the line is shorter than the prefix the whole line is returned, so the caller's
  // comparison shows it instead of substr throwing std::out_of_range.
  return line.size() >= prefix.size() ? line.substr(prefix.size()) : line;
}

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueRendering : public testing::TestWithParam<ValueCase> {};

// Each case runs once per edition it allows, each time on a fresh parser, so switches and decoded
// values from one edition never reach the other.
TEST_P(ValueRendering, GivesLineAndItems) {
  const ValueCase& c = GetParam();
  for (Edition edition : {Russian, English}) {
    // Skips the edition a case is not written for; Both falls through for both.
    if (c.edition != Both && c.edition != edition) continue;
    // Labels any failure below with the edition, since both passes share one case name.
    SCOPED_TRACE(edition == Russian ? "Russian edition" : "English edition");
    // Russian uses PerValue and English PerRendering; the tables show the difference on a BYTE
    // array: "01 01 02 03" gives items "1", "2", "3" under PerValue but the single item "1 2 3 "
    // under PerRendering.
    TVQPParser parser(edition == Russian ? TVQPInnerByteItems::PerValue : TVQPInnerByteItems::PerRendering);
    parser.AlignElements = c.align;
    // Only one switch can be set per case; the cast is safe because kNoHex is excluded first.
    if (c.hexSwitch != kNoHex) parser.ShowHex[static_cast<std::size_t>(c.hexSwitch)] = true;
    // The line tail and the items are checked separately because they differ, such as the trailing
    // blank that a WORD's line has and its item lacks.
    EXPECT_EQ(RenderTail(parser, c.type, c.data), c.tail);
    EXPECT_EQ(ItemTexts(parser.DecodedValues()), c.values);
  }
}

// Uses the case's own name so gtest reports cases as Numbers/ByteRun and so on instead of by
// index.
std::string CaseName(const testing::TestParamInfo<ValueCase>& testInfo) { return testInfo.param.name; }

// Numbers, dates and addresses.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ValueRendering,
    testing::Values(
        ValueCase{"ByteEmptyBlock", 0x01, "", "", {""}},
        ValueCase{"ByteRun", 0x01, "12 34", "18 52 ", {"18 52 "}},
        ValueCase{"ByteRunAligned", 0x01, "12 34", "18  52  ", {"18  52  "}, kNoHex, true},
        ValueCase{"ByteNamedRegister", 0x02, "FF 00", "255 0 ", {"255 0 "}},
        ValueCase{"ByteHexLowerCaseAsTyped", 0x01, "0a", "0a ", {"0a "}, 0},
        ValueCase{"ByteHexAligned", 0x01, "0a 7", "0a 7  ", {"0a 7  "}, 0, true},
        ValueCase{"WordDecimal", 0x05, "34 12", "4660 ", {"4660"}},
        ValueCase{"WordHex", 0x05, "34 12", "1234 ", {"1234"}, 1},
        ValueCase{"WordOtherSwitchDoesNotApply", 0x05, "34 12", "4660 ", {"4660"}, 0},
        ValueCase{"WordMissingHighByte", 0x05, "01 02 03", "513 3 ", {"513", "3"}},
        ValueCase{"WordMissingHighByteHex", 0x05, "01 02 03", "0201 03 ", {"0201", "03"}, 1},
        ValueCase{"WordBadPairHex", 0x05, "G1 02", "02G1 ", {"02G1"}, 1},
        ValueCase{"WordBadPairDecimal", 0x05, "G1 02", "512 ", {"512"}},
        ValueCase{"WordAligned", 0x05, "01 00 FF FF", "1     65535 ", {"1    ", "65535"}, kNoHex, true},
        ValueCase{"ShortIntNegative", 0x07, "80 FF 7F", "-128 -1 127 ", {"-128", "-1", "127"}},
        ValueCase{"ShortIntHex", 0x07, "80", "80 ", {"80"}, 2},
        ValueCase{"ShortIntAligned", 0x07, "FF", "-1   ", {"-1  "}, kNoHex, true},
        ValueCase{"IntegerNegative", 0x09, "00 80 FF FF 39 30", "-32768 -1 12345 ", {"-32768", "-1", "12345"}},
        ValueCase{"IntegerHex", 0x09, "00 80", "8000 ", {"8000"}, 3},
        ValueCase{"DWordLargest", 0x0B, "FF FF FF FF", "4294967295 ", {"4294967295"}},
        ValueCase{"DWordOrder", 0x0B, "78 56 34 12", "305419896 ", {"305419896"}},
        ValueCase{"DWordHex", 0x0B, "78 56 34 12", "12345678 ", {"12345678"}, 4},
        ValueCase{"QWordMinusOne", 0x27, "FF FF FF FF FF FF FF FF", "-1 ", {"-1"}},
        ValueCase{"QWordLargest", 0x27, "FF FF FF FF FF FF FF 7F", "9223372036854775807 ", {"9223372036854775807"}},
        ValueCase{"QWordHexNeverFilled", 0x27, "08 07 06 05 04 03 02 01", "0102030405060708 ", {"0102030405060708"}, 13,
                  true},
        ValueCase{"QWordDecimalWidthTen", 0x27, "05 00 00 00 00 00 00 00", "5          ", {"5         "}, kNoHex, true},
        ValueCase{"LSingle", 0x0D, "7B 0C FA FC 00 80", "1.230000E+3 2.500000E-1 0.000000E+0 ",
                  {"1.230000E+3", "2.500000E-1", "0.000000E+0"}},
        ValueCase{"LSingleHex", 0x0D, "7B 0C", "0C7B ", {"0C7B"}, 5},
        ValueCase{"LSingleHexAligned", 0x0D, "7B", "7B   ", {"7B  "}, 5, true},
        ValueCase{"SSingle", 0x0F, "7B 10 05 F8", "1.230000E+2 5.000000E-1 ", {"1.230000E+2", "5.000000E-1"}},
        ValueCase{"SSingleHex", 0x0F, "05 F8", "F805 ", {"F805"}, 6},
        ValueCase{"Single", 0x19, "00 00 C0 3F", "1.500000E+0 ", {"1.500000E+0"}},
        ValueCase{"SingleNegative", 0x19, "00 00 00 C0", "-2.000000E+0 ", {"-2.000000E+0"}},
        ValueCase{"SingleNaNShowsZero", 0x19, "00 00 C0 7F", "0.000000E+0 ", {"0.000000E+0"}},
        ValueCase{"SingleInfinity", 0x19, "00 00 80 7F 00 00 80 FF", "INF -INF ", {"INF", "-INF"}},
        ValueCase{"SingleHex", 0x19, "00 00 C0 3F", "3FC00000 ", {"3FC00000"}, 7},
        ValueCase{"SingleAligned", 0x19, "00 00 C0 3F", "1.500000E+0    ", {"1.500000E+0   "}, kNoHex, true},
        ValueCase{"MSingle", 0x1B, "82 39 30 00", "1.234500E+7 ", {"1.234500E+7"}},
        ValueCase{"MSingleNegative", 0x1B, "7D 01 00 80", "-1.000000E-2 ", {"-1.000000E-2"}},
        ValueCase{"MSingleZero", 0x1B, "00 00 00 80", "0.000000E+0 ", {"0.000000E+0"}},
        ValueCase{"MSingleExtremes", 0x1B, "00 FF FF 7F FF FF FF FF", "8.388607E-121 -8.388607E+134 ",
                  {"8.388607E-121", "-8.388607E+134"}},
        ValueCase{"MSingleHex", 0x1B, "82 39 30 00", "00303982 ", {"00303982"}, 8},
        ValueCase{"LongDateTime", 0x1F, "7B 00 1E 2D 0C 0F 06 18", "15.6.24 12:45:30.123 ", {"15.6.24 12:45:30.123"}},
        ValueCase{"LongDateTimeHex", 0x1F, "7B 00 1E 2D 0C 0F 06 18", "18060F0C2D1E007B ", {"18060F0C2D1E007B"}, 9},
        ValueCase{"LongDateTimeAligned", 0x1F, "00 00 00 00 00 01 01 00", "1.1.0 0:0:0.0           ",
                  {"1.1.0 0:0:0.0          "}, kNoHex, true},
        ValueCase{"BcdLongDateTime", 0x23, "24 06 15 12 45 30 01 23", "2024.6.15 12:45:30.123 ",
                  {"2024.6.15 12:45:30.123"}},
        ValueCase{"BcdLongDateTimeHexInWireOrder", 0x23, "24 06 15 12 45 30 01 23", "2406151245300123 ",
                  {"2406151245300123"}, 11},
        ValueCase{"RavexAddr", 0x21, "01 02 FF", "255.2.1 ", {"255.2.1"}},
        ValueCase{"RavexAddrHex", 0x21, "01 02 FF", "FF0201 ", {"FF0201"}, 10},
        ValueCase{"RavexAddrAligned", 0x21, "01 02 03", "3.2.1       ", {"3.2.1      "}, kNoHex, true},
        ValueCase{"BcdByteRun", 0x25, "42 99 FF", "42 99 165 ", {"42 99 165 "}},
        ValueCase{"BcdByteEmpty", 0x25, "", "", {""}},
        ValueCase{"BcdByteHex", 0x25, "42 0a", "42 0a ", {"42 0a "}, 12},
        ValueCase{"BcdByteAligned", 0x25, "42", "42  ", {"42  "}, kNoHex, true},
        ValueCase{"UnsupportedType", 0x32, "01 02", "<unsupported>", {}},
        ValueCase{"UnsupportedTypeNoData", 0x00, "", "<unsupported>", {}}),
    CaseName);

// Strings.
INSTANTIATE_TEST_SUITE_P(
    Strings, ValueRendering,
    testing::Values(
        ValueCase{"ZStringTwo", 0x03, "41 42 00 43 00", "AB C ", {"AB", "C"}},
        ValueCase{"ZStringUnfinishedShown", 0x03, "41 42 00 43", "AB C ", {"AB", "C"}},
        ValueCase{"ZStringEmptyStrings", 0x03, "00 00", "  ", {"", ""}},
        ValueCase{"ZStringCyrillicBytes", 0x04, "CF F0 E8 E2 E5 F2 00", "Привет ", {"Привет"}},
        ValueCase{"ZStringNotAligned", 0x03, "41 00", "A ", {"A"}, kNoHex, true},
        ValueCase{"ZString21UnfinishedDropped", 0x15, "41 42 00 43", "AB ", {"AB"}},
        ValueCase{"ZString21Unfinished", 0x15, "41", "", {}},
        ValueCase{"ZString23UnfinishedDropped", 0x17, "41 00 42", "A ", {"A"}},
        ValueCase{"WZString", 0x1D, "41 00 42 00 00 00", "AB ", {"AB"}},
        ValueCase{"WZStringTwoAndEmpty", 0x1E, "41 00 00 00 00 00", "A  ", {"A", ""}},
        // U+0416 and U+0451 have Windows-1251 forms, U+4E2D has none.
        ValueCase{"WZStringConverted", 0x1D, "16 04 51 04 2D 4E 00 00", "\xC6\xB8? ", {"\xC6\xB8?"}},
        ValueCase{"WZStringUnfinishedDropped", 0x1D, "41 00 00 00 42 00", "A ", {"A"}},
        // "0000" across two characters of 41 00 42 00 00 00 is no unit boundary.
        ValueCase{"WZStringUnitsOnly", 0x1D, "10 00 02 00 00 00", "\x10\x02 ", {"\x10\x02"}}),
    CaseName);

// Arrays and slices.
INSTANTIATE_TEST_SUITE_P(
    Arrays, ValueRendering,
    testing::Values(
        ValueCase{"ArrayOfWord", 0x11, "05 01 02 03 04", "arr of 05 = 513 1027 ", {"513", "1027"}},
        ValueCase{"ArrayNamedRegister", 0x12, "05 01 02", "arr of 05 = 513 ", {"513"}},
        ValueCase{"ArrayUnsupportedThenNext", 0x11, "FF 01 02", "arr of FF = <unsupported>arr of 01 = 2 ", {"2"},
                  kNoHex, false, Russian},
        ValueCase{"ArrayUnsupportedThenNextEnglish", 0x11, "FF 01 02", "arr of FF = <unsupported>arr of 01 = 2 ",
                  {"2 "}, kNoHex, false, English},
        ValueCase{"ArrayUnsupportedAtEnd", 0x11, "FF", "arr of FF = <unsupported>", {}},
        ValueCase{"ArrayOfByteRussian", 0x11, "01 01 02 03", "arr of 01 = 1 2 3 ", {"1", "2", "3"}, kNoHex, false,
                  Russian},
        ValueCase{"ArrayOfByteEnglish", 0x11, "01 01 02 03", "arr of 01 = 1 2 3 ", {"1 2 3 "}, kNoHex, false, English},
        ValueCase{"ArrayOfByteAlignedRussian", 0x11, "01 01 0A", "arr of 01 = 1   10  ", {"1  ", "10 "}, kNoHex, true,
                  Russian},
        ValueCase{"ArrayOfByteAlignedEnglish", 0x11, "01 01 0A", "arr of 01 = 1   10  ", {"1   10  "}, kNoHex, true,
                  English},
        ValueCase{"ArrayOfNoBytesRussian", 0x11, "01", "arr of 01 = ", {}, kNoHex, false, Russian},
        ValueCase{"ArrayOfNoBytesEnglish", 0x11, "01", "arr of 01 = ", {""}, kNoHex, false, English},
        ValueCase{"ArrayOfBcdByte", 0x11, "25 12 34", "arr of 25 = 12 34 ", {"12 34 "}},
        ValueCase{"ArrayOfArray", 0x11, "11 05 01 00", "arr of 11 = arr of 05 = 1 ", {"1"}},
        ValueCase{"ArrayOfZString", 0x11, "03 41 00 42", "arr of 03 = A B ", {"A", "B"}},
        ValueCase{"ArrayEmpty", 0x11, "", "", {}},
        ValueCase{"ArrayOfStruct", 0x11, "7D 01 05 01 00 01 05 02 00", "arr of 7D = struct(05)=(1) struct(05)=(2) ",
                  {"1", "2"}},
        ValueCase{"Slice", 0x13, "05 0A 00 02 00 01 02 03 04", "arr of 05 [10..11] = 513 1027 ", {"513", "1027"}},
        ValueCase{"SliceCountZero", 0x13, "05 05 00 00 00 01 02", "arr of 05 [5..4] = 513 ", {"513"}},
        ValueCase{"SliceLargeBounds", 0x13, "05 FF FF FF FF", "arr of 05 [65535..131069] = ", {}},
        ValueCase{"SliceShortBlock", 0x13, "05 01", "arr of 05 [1..0] = ", {}},
        ValueCase{"SliceRendersEveryByte", 0x13, "01 00 00 01 00 07 08 09", "arr of 01 [0..0] = 7 8 9 ", {"7", "8", "9"},
                  kNoHex, false, Russian},
        ValueCase{"DigitSlice", 0x14, "05 12 00 05 00 01 02", "arr of 05 [12..16] = 513 ", {"513"}},
        ValueCase{"DigitSliceBoundTen", 0x14, "05 10 00 02 00 01 02 03 04", "arr of 05 [10..11] = 513 1027 ",
                  {"513", "1027"}},
        ValueCase{"DigitSliceBoundTwenty", 0x14, "05 20 00 20 00 01 00", "arr of 05 [20..39] = 1 ", {"1"}},
        ValueCase{"DigitSliceBound2010", 0x14, "05 20 10 00 01 00 07 00", "arr of 05 [2010..2010] = 7 ", {"7"}},
        ValueCase{"DigitSliceSigned", 0x14, "05 +5 00 03 00", "arr of 05 [5..7] = ", {}},
        ValueCase{"DigitSliceNoOverflow", 0x14, "05 21 47 48 36 47 00 21 47 48 36 47 00",
                  "arr of 05 [2147483647..4294967293] = ", {}},
        ValueCase{"DigitSliceLoneLastDigit", 0x14, "05 12 00 5", "arr of 05 [12..16] = ", {}}),
    CaseName);

// Structures.
INSTANTIATE_TEST_SUITE_P(
    Structures, ValueRendering,
    testing::Values(
        ValueCase{"StructRussian", 0x7D, "02 01 05 07 01 02", "struct(01 05)=(7 513) ", {"7", "513"}, kNoHex, false,
                  Russian},
        ValueCase{"StructEnglish", 0x7D, "02 01 05 07 01 02", "struct(01 05)=(7 513) ", {"7 ", "513"}, kNoHex, false,
                  English},
        ValueCase{"StructNamedRegister", 0x7E, "01 07 FF", "struct(07)=(-1) ", {"-1"}},
        ValueCase{"StructNoMembersThenNext", 0x7D, "00 01 05 01 00", "struct()=() struct(05)=(1) ", {"1"}},
        ValueCase{"StructSkipsMemberOfSizeZero", 0x7D, "02 11 05 01 02", "struct(11 05)=(513) ", {"513"}},
        ValueCase{"StructClosesAfterAlignedValue", 0x7D, "01 05 07 00", "struct(05)=(7) ", {"7    "}, kNoHex, true},
        ValueCase{"StructMemberHex", 0x7D, "01 05 07 00", "struct(05)=(0007) ", {"0007"}, 1},
        ValueCase{"StructEveryNumberSize", 0x7D,
                  "06 07 09 21 0B 27 25 FF 02 01 01 02 03 04 05 06 01 01 00 00 00 00 00 00 00 42",
                  "struct(07 09 21 0B 27 25)=(-1 258 3.2.1 17171716 1 42) ",
                  {"-1", "258", "3.2.1", "17171716", "1", "42 "}},
        ValueCase{"StructDateMembers", 0x7D, "02 1F 23 7B 00 1E 2D 0C 0F 06 18 24 06 15 12 45 30 01 23",
                  "struct(1F 23)=(15.6.24 12:45:30.123 2024.6.15 12:45:30.123) ",
                  {"15.6.24 12:45:30.123", "2024.6.15 12:45:30.123"}},
        ValueCase{"StructFloatMembers", 0x7D, "04 0D 0F 19 1B 7B 0C 7B 10 00 00 C0 3F 82 39 30 00",
                  "struct(0D 0F 19 1B)=(1.230000E+3 1.230000E+2 1.500000E+0 1.234500E+7) ",
                  {"1.230000E+3", "1.230000E+2", "1.500000E+0", "1.234500E+7"}},
        ValueCase{"StructStringMember", 0x7D, "02 03 05 41 42 00 01 00", "struct(03 05)=(AB 1) ", {"AB", "1"}},
        ValueCase{"StructStringMemberWithoutZeroTakesOneByte", 0x7D, "02 03 05 41 42 43",
                  "struct(03 05)=(A 17218) ", {"A", "17218"}},
        ValueCase{"StructString21MemberUnfinished", 0x7D, "01 15 41", "struct(15)=() ", {}},
        ValueCase{"StructString21Member", 0x7D, "01 15 41 00", "struct(15)=(A) ", {"A"}},
        // The bytes 40 05 00 hold "00" across the boundary of 40 and 05: the member is all three bytes.
        ValueCase{"StructStringMemberEndsAtWholeZeroByte", 0x7D, "01 03 40 05 00", "struct(03)=(@\x05) ", {"@\x05"}},
        ValueCase{"StructWideStringMember", 0x7D, "02 1D 05 41 00 42 00 00 00 03 00", "struct(1D 05)=(AB 3) ",
                  {"AB", "3"}},
        // 41 00 42 00 00 00: the "0000" at the second byte is no unit boundary.
        ValueCase{"StructWideStringMemberWholeUnits", 0x7D, "02 1E 01 41 00 42 00 00 00 09",
                  "struct(1E 01)=(AB 9) ", {"AB", "9"}, kNoHex, false, Russian},
        ValueCase{"StructWideStringMemberUnfinished", 0x7D, "01 1D 41 00 42 00", "struct(1D)=() ", {}},
        ValueCase{"StructShortBlock", 0x7D, "03 05 05 01 07", "struct(05 05 01)=(7) ", {"7"}, kNoHex, false, Russian},
        ValueCase{"StructShortBlockEnglish", 0x7D, "03 05 05 01 07", "struct(05 05 01)=(7) ", {"7", ""}, kNoHex, false,
                  English},
        ValueCase{"StructMissingMemberTypes", 0x7D, "03 05", "struct(05  )=() ", {}}),
    CaseName);

// For every fixed-size type, decodes the same data twice, plain and then aligned, and expects the
// aligned first item to be the plain text padded with spaces to the type's width, in both hex and
// decimal; WORD in decimal gives "1" plain and "1    " aligned, width 5.
TEST(ValueRenderingWidths, EachTypeFillsToItsWidth) {
  // Width of one type: the ShowHex index that turns it to hexadecimal and the column widths for
  // hex and decimal rendering.
  struct Width {
    std::uint8_t type;
    int hexSwitch;
    std::size_t hexWidth;
    std::size_t decimalWidth;
  };
  // BYTE (2 / 3) and BCD_BYTE (2 / 3) are covered by the cases above.
  const Width widths[] = {{0x05, 1, 4, 5},   {0x07, 2, 2, 4},   {0x09, 3, 4, 6},   {0x0B, 4, 8, 10},
                          {0x0D, 5, 4, 9},   {0x0F, 6, 4, 9},   {0x19, 7, 8, 14},  {0x1B, 8, 8, 14},
                          {0x1F, 9, 16, 23}, {0x21, 10, 6, 11}, {0x23, 11, 16, 23}, {0x27, 13, 8, 10}};
  // The first value's item, plain and then filled; a longer text is not cut.
  for (const Width& w : widths) {
    // Casts so the trace shows the type as a number; a std::uint8_t would otherwise print as a
    // character.
    SCOPED_TRACE(static_cast<int>(w.type));
    // Sets the switch explicitly in both passes, so the false pass also shows that an explicit
    // false renders decimal.
    for (bool hex : {false, true}) {
      // A new parser for each pass, so AlignElements set during the previous pass does not make
      // the plain text already padded.
      TVQPParser parser;
      parser.ShowHex[static_cast<std::size_t>(w.hexSwitch)] = hex;
      // Eight bytes cover the longest fixed-size types such as QWORD and the date-times; read low
      // byte first, the integer types get 1 as their first value. Only the items are used, so the
      // returned tail is dropped.
      RenderTail(parser, w.type, "01 00 00 00 00 00 00 00");
      // Taken before alignment is switched on; FirstItem must exist here, since every listed type
      // yields at least one value from eight bytes.
      const std::string plain = parser.DecodedValues().FirstItem()->Text;
      parser.AlignElements = true;
      // Same parser, same data; this decode replaces the items, so the first item is now the
      // aligned one.
      RenderTail(parser, w.type, "01 00 00 00 00 00 00 00");
      // RAVEX address in decimal: plain "0.0.1" is 5 characters and the width is 11, so 6 spaces
      // are expected; a text already at or beyond the width gets none and must not be cut.
      const std::size_t width = hex ? w.hexWidth : w.decimalWidth;
      EXPECT_EQ(parser.DecodedValues().FirstItem()->Text,
                plain + std::string(plain.size() < width ? width - plain.size() : 0, ' '));
    }
  }
}

// Bounds of the digit slice come from the wire as they are: letters, nothing,
// or a number beyond 32 bits give a line that shows both bound texts in a mark
// and ends there, with OK false; nothing raises.
TEST(ValueRenderingFailure, DigitSliceBoundsThatAreNotIntegersAreMarked) {
  // A packet and the whole line the decode must give for it, mark included.
  struct Bad {
    std::string packet;
    std::string line;
  };
  // Type 14 is even, so the register is named "A" by the bytes 41 00; what follows is the element
  // type 05 and then the two bound texts.
  const std::string named = "0A0B0C.1A2B3C.07.14.0000 - 41 00 ";
  // The line up to the mark: the element type is shown, but no bounds in brackets and no "= "
  // follow.
  const std::string head = "1A2B3C>>0A0B0C ANSW type 14 : reg \"A\" = arr of 05 ";
  const Bad cases[] = {
      {named + "05 1A 00 01 00 01 02", head + "<invalid slice bounds \"1A\" \"01\">"},
      {named + "05 00 01 00", head + "<invalid slice bounds \"\" \"01\">"},
      {named + "05 01 00", head + "<invalid slice bounds \"01\" \"\">"},
      {named + "05", head + "<invalid slice bounds \"\" \"\">"},
      {named + "05 21 47 48 36 48 00 01 00", head + "<invalid slice bounds \"2147483648\" \"01\">"},
      {named + "05 01 00 0A 00", head + "<invalid slice bounds \"01\" \"0A\">"},
      // An array whose elements are digit slices; a write is read the same way.
      {"0A0B0C.1A2B3C.07.11.0000 - 05 14 05 1A 00 03 00 01 02",
       "1A2B3C>>0A0B0C ANSW type 11 : reg 05 = arr of 14 = arr of 05 <invalid slice bounds \"1A\" \"03\">"},
      {"0A0B0C.1A2B3C.08.11.0000 - 05 14 05 1A 00 03 00 01 02",
       "1A2B3C>>0A0B0C WR type 11 : reg 05 := arr of 14 = arr of 05 <invalid slice bounds \"1A\" \"03\">"},
  };
  // Each packet gets its own parser, so a mark left by one case cannot affect the next.
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.packet);
    TVQPParser parser;
    // Starts true so EXPECT_FALSE shows the decode itself cleared it.
    bool ok = true;
    std::string line;
    parser.DecodePacket(c.packet, ok, line);
    EXPECT_FALSE(ok);
    EXPECT_EQ(line, c.line);
    // None of these packets renders a value before the mark, so the decode must leave no items at
    // all.
    EXPECT_EQ(parser.DecodedValues().Count(), 0);
  }
}

// What was rendered before the mark stays in the line, and the analyser is
// whole again for the next packet.
TEST(ValueRenderingFailure, TheLineKeepsWhatCameBeforeAndTheNextDecodeIsWhole) {
  // One parser for both decodes, so the second shows what the failed one left behind.
  TVQPParser parser;
  // Starts true so the failure must be reported by the decode.
  bool ok = true;
  std::string line;
  // An ARRAY of an unsupported type reads the next byte as its next element type: the digit slice.
  parser.DecodePacket("0A0B0C.1A2B3C.07.11.0000 - 05 FF 14 05 1A 00 03 00 01 02", ok, line);
  EXPECT_FALSE(ok);
  // The text rendered before the failing slice stays in the line, ahead of the mark.
  EXPECT_EQ(line, "1A2B3C>>0A0B0C ANSW type 11 : reg 05 = arr of FF = <unsupported>arr of 14 = arr of 05 "
                  "<invalid slice bounds \"1A\" \"03\">");
  // And the next decode is whole again.
  parser.DecodePacket("0A0B0C.1A2B3C.07.05.0000 - 05 01 00", ok, line);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), Items{"1"});
}

// ShowHex, AlignElements and InnerByteItems are read at each decode, so a change on a live parser
// acts from the next decode on.
TEST(ValueRenderingSwitches, AChangeActsFromTheNextDecode) {
  TVQPParser parser;
  // "34 12" is read low byte first as 0x1234, so 4660 in decimal.
  EXPECT_EQ(RenderTail(parser, 0x05, "34 12"), "4660 ");
  parser.ShowHex[1] = true;
  // With the WORD switch on, the same bytes give the four hex digits of 0x1234.
  EXPECT_EQ(RenderTail(parser, 0x05, "34 12"), "1234 ");
  parser.AlignElements = true;
  // Four hex digits already fill a WORD's hex width of 4, so alignment adds nothing.
  EXPECT_EQ(RenderTail(parser, 0x05, "34 12"), "1234 ");
  // A lone byte is shown as its two hex digits and padded to width 4, then the separating blank
  // follows: "34" plus three spaces.
  EXPECT_EQ(RenderTail(parser, 0x05, "34"), "34   ");
  // Switching to PerRendering on an existing parser makes a BYTE array one item; aligned, each
  // byte is padded to width 3 plus a blank, so "1   2   ".
  parser.InnerByteItems = TVQPInnerByteItems::PerRendering;
  RenderTail(parser, 0x11, "01 01 02");
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), Items{"1   2   "});
}

// VQPShowHexSwitch gives the ShowHex index of a type, or -1 for strings, arrays, slices,
// structures and unknown types; a by-name type shares the switch of the odd type below it, as 1
// and 2 share 0 and 39 and 40 share 13.
TEST(ValueTypes, SwitchesAndValueTypes) {
  const std::pair<std::uint8_t, int> switches[] = {{1, 0},   {2, 0},   {5, 1},   {6, 1},   {7, 2},   {9, 3},
                                                   {11, 4},  {13, 5},  {15, 6},  {25, 7},  {26, 7},  {27, 8},
                                                   {31, 9},  {33, 10}, {35, 11}, {37, 12}, {39, 13}, {40, 13},
                                                   {3, -1},  {17, -1}, {19, -1}, {20, -1}, {29, -1}, {125, -1},
                                                   {0, -1},  {41, -1}, {255, -1}};
  // Prints the type as a number on failure, since a std::uint8_t would print as a character.
  for (auto [type, sw] : switches) EXPECT_EQ(VQPShowHexSwitch(type), sw) << static_cast<int>(type);
  // VQPValueType drops the by-name form: 2 maps to 1 and 126 to 125, while 19 and 20 are types of
  // their own and map to themselves.
  EXPECT_EQ(VQPValueType(2), 1);
  EXPECT_EQ(VQPValueType(19), 19);
  EXPECT_EQ(VQPValueType(20), 20);
  EXPECT_EQ(VQPValueType(126), 125);
  EXPECT_EQ(VQPValueType(0), 0);
  // 20 addresses its register by name even though its value type stays 20, and 19 does not.
  EXPECT_TRUE(VQPRegisterByName(20));
  EXPECT_FALSE(VQPRegisterByName(19));
}

}  // namespace
