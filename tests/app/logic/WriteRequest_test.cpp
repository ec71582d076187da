// Write templates turned into request packets: the template language, every
// value encoder, the limits and failures, the cleared buffer between rows, and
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

TRowValueReader ReaderOf(const Rows& rows) {
  return [rows](std::int32_t row) {
    const auto it = rows.find(row);
    return it == rows.end() ? std::string() : it->second;
  };
}

// The header captions of the grid (row 0) in the two editions.
const Rows kHeaderRu = {{0, "Новое значение"}};
const Rows kHeaderEn = {{0, "New value"}};

struct BuildCase {
  const char* name;
  std::string templ;
  Rows rows;
  bool ok;
  std::string packet;  // FormatPacket of the result when ok
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildWriteRequestCases : public testing::TestWithParam<BuildCase> {};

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
std::string Out(const char* length, const char* data) { return std::string("010203.0A0B0C.08.05.") + length + " - " + data; }

std::string CaseName(const testing::TestParamInfo<BuildCase>& info) { return info.param.name; }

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
        BuildCase{"NoTypeMeansByteWords", Hdr("0300") + "%1%", {{1, "1 2 300"}}, true, Out("0300", "01 02 2C ")},
        BuildCase{"ByteWordsNotIntegersGiveZero", Hdr("0300") + "%1:01%", {{1, "x 5 1.5"}}, true, Out("0300", "00 05 00 ")},
        BuildCase{"ByteNegativeLowBits", Hdr("0200") + "%1:02%", {{1, "-1 $1FF"}}, true, Out("0200", "FF FF ")},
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

INSTANTIATE_TEST_SUITE_P(
    Encoders, BuildWriteRequestCases,
    testing::Values(
        BuildCase{"ZStringNoTerminator", Hdr("0300") + "%1:03%", {{1, "AB"}}, true, Out("0300", "41 42 00 ")},
        BuildCase{"ZStringWindows1251", Hdr("0300") + "%1:04%", {{1, "Явь"}}, true, Out("0300", "DF E2 FC ")},
        BuildCase{"ZStringInnerBlanksKept", Hdr("0300") + "%1:03%", {{1, "A  B"}}, true, Out("0300", "41 20 20 ")},
        BuildCase{"WordLowBits", Hdr("0400") + "%1:05% %2:06%", {{1, "65536"}, {2, "-1"}}, true, Out("0400", "00 00 FF FF ")},
        BuildCase{"WordNotANumber", Hdr("0200") + "%1:05%", {{1, "abc"}}, true, Out("0200", "00 00 ")},
        BuildCase{"WordHexInteger", Hdr("0200") + "%1:05%", {{1, "$1234"}}, true, Out("0200", "34 12 ")},
        BuildCase{"ShortIntMinus128", Hdr("0100") + "%1:07%", {{1, "-128"}}, true, Out("0100", "80 ")},
        BuildCase{"ShortIntMinus1", Hdr("0100") + "%1:08%", {{1, "-1"}}, true, Out("0100", "FF ")},
        BuildCase{"ShortInt200", Hdr("0100") + "%1:07%", {{1, "200"}}, true, Out("0100", "C8 ")},
        BuildCase{"ShortIntMinus200BitSeven", Hdr("0100") + "%1:07%", {{1, "-200"}}, true, Out("0100", "B8 ")},
        BuildCase{"ShortIntMinus256BitSeven", Hdr("0100") + "%1:07%", {{1, "-256"}}, true, Out("0100", "80 ")},
        BuildCase{"IntegerMinus1", Hdr("0200") + "%1:09%", {{1, "-1"}}, true, Out("0200", "FF FF ")},
        BuildCase{"IntegerMinus5", Hdr("0200") + "%1:0A%", {{1, "-5"}}, true, Out("0200", "FB FF ")},
        BuildCase{"DWordOrder", Hdr("0400") + "%1:0B%", {{1, "305419896"}}, true, Out("0400", "78 56 34 12 ")},
        BuildCase{"DWordNegative", Hdr("0400") + "%1:0C%", {{1, "-2"}}, true, Out("0400", "FE FF FF FF ")},
        BuildCase{"DWordBeyond32BitsIsZero", Hdr("0400") + "%1:0B%", {{1, "4294967295"}}, true,
                  Out("0400", "00 00 00 00 ")},
        BuildCase{"LSingle", Hdr("0200") + "%1:0D%", {{1, "1234.5"}}, true, Out("0200", "7B 0C ")},
        BuildCase{"LSingleNotANumber", Hdr("0300") + "%1:0E% AA", {{1, "abc"}}, true, Out("0300", "00 00 AA ")},
        BuildCase{"LSingleNegativeFails", Hdr("0200") + "%1:0D%", {{1, "-1"}}, false, ""},
        BuildCase{"SingleLeastSignificantFirst", Hdr("0400") + "%1:19%", {{1, "1.5"}}, true, Out("0400", "00 00 C0 3F ")},
        BuildCase{"SingleNegative", Hdr("0400") + "%1:1A%", {{1, "-2"}}, true, Out("0400", "00 00 00 C0 ")},
        BuildCase{"SingleNotANumber", Hdr("0400") + "%1:19%", {{1, "1.5.1"}}, true, Out("0400", "00 00 00 00 ")},
        BuildCase{"SingleOverflowFails", Hdr("0400") + "%1:19%", {{1, "1e39"}}, false, ""},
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
        BuildCase{"DateTimeYearNotIntegerWritesNothing", Hdr("0900") + "%1:23% AA", {{1, "abc.05.01"}}, true,
                  Out("0900", "00 00 00 00 00 00 00 00 AA ")},
        BuildCase{"DateTimeEmptyValue", Hdr("0900") + "%1:23% AA", {}, true, Out("0900", "00 00 00 00 00 00 00 00 AA ")},
        BuildCase{"DateTimeYearModulo", Hdr("0200") + "%1:23%", {{1, "2105"}}, true, Out("0200", "05 00 ")},
        BuildCase{"DateTimeShortYear", Hdr("0100") + "%1:23%", {{1, "7"}}, true, Out("0100", "07 ")},
        BuildCase{"DateTimeFurtherFieldsIgnored", Hdr("0900") + "%1:23% AA", {{1, "1 2 3 4 5 6 7 8 9"}}, true,
                  Out("0900", "01 02 03 04 05 06 07 00 AA ")},
        BuildCase{"DateTimeBlankRunsCollapse", Hdr("0300") + "%1:23%", {{1, "24 .. 12   31"}}, true,
                  Out("0300", "24 12 31 ")},
        BuildCase{"BcdByte7", Hdr("0100") + "%1:25%", {{1, "7"}}, true, Out("0100", "07 ")},
        BuildCase{"BcdByte99", Hdr("0100") + "%1:26%", {{1, "99"}}, true, Out("0100", "99 ")},
        BuildCase{"BcdByte123", Hdr("0100") + "%1:25%", {{1, "123"}}, true, Out("0100", "12 ")},
        BuildCase{"BcdByteEmpty", Hdr("0200") + "%1:25% AA", {}, true, Out("0200", "00 AA ")},
        BuildCase{"QWordMinus2ThenNextElement", Hdr("0900") + "%1:27% AA", {{1, "-2"}}, true,
                  Out("0900", "FE FF FF FF FF FF FF FF AA ")},
        BuildCase{"QWordPositive", Hdr("0800") + "%1:28%", {{1, "2147483647"}}, true, Out("0800", "FF FF FF 7F 00 00 00 00 ")},
        BuildCase{"QWordBeyond32BitsIsZero", Hdr("0900") + "%1:27% AA", {{1, "4294967296"}}, true,
                  Out("0900", "00 00 00 00 00 00 00 00 AA ")}),
    CaseName);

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

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(BuildWriteRequest, DataUpTo2048BytesFits) {
  TVQPPacket packet;
  ASSERT_TRUE(BuildWriteRequest(Hdr("0008") + Repeat("AB", 2047) + "%1:07%", packet, ReaderOf({{1, "1"}})));
  EXPECT_EQ(packet.DataLength, 2048);
  EXPECT_EQ(packet.Data[2046], 0xAB);
  EXPECT_EQ(packet.Data[2047], 0x01);
}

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

TEST(BuildWriteRequest, FailureLeavesNoEarlierRequest) {
  TVQPPacket packet;
  ASSERT_TRUE(BuildWriteRequest(Hdr("0100") + "AA", packet, ReaderOf({})));
  EXPECT_FALSE(BuildWriteRequest(Hdr("0400") + "%1:19%", packet, ReaderOf({{1, "1e39"}})));
  EXPECT_TRUE(PacketsEqual(packet, TVQPPacket{}));
}

TEST(BuildWriteRequest, ReaderThatRaisesFailsTheBuild) {
  TVQPPacket packet;
  const TRowValueReader raising = [](std::int32_t) -> std::string { throw std::runtime_error("store gone"); };
  EXPECT_FALSE(BuildWriteRequest(Hdr("0100") + "%1%", packet, raising));
  // No placeholder, no reading.
  EXPECT_TRUE(BuildWriteRequest(Hdr("0100") + "AA", packet, raising));
}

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

TEST(WriteValueOf, NewValueElseCurrentValueTrimmed) {
  const ValueOfCase cases[] = {
      {"NewValue", " 12 ", "5", "12"},
      {"BlankNewValueTakesCurrent", " \t", " 5 ", "5"},
      {"BothEmpty", "", "", ""},
      {"NewValueInnerBlanksKept", "1  2", "x", "1  2"},
  };
  for (const ValueOfCase& c : cases) EXPECT_EQ(WriteValueOf(c.newValue, c.currentValue), c.expected) << c.name;
}

TEST(PrepareWriteTemplate, TrimsAndDropsTheSixSeparators) {
  EXPECT_EQ(PrepareWriteTemplate("\t (01.02,03-04) %5: 07%\r\n"), "01020304%5:07%");
  EXPECT_EQ(PrepareWriteTemplate(" \t "), "");
}

// ---- Read back by the analyser --------------------------------------------

struct RoundTripCase {
  const char* name;
  std::uint8_t type;
  std::string value;
  int bytes;  // how many data bytes the value takes
  std::vector<std::string> decoded;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class AnalyserReadsWhatWasWritten : public testing::TestWithParam<RoundTripCase> {};

// A WR request to register 05 whose data type is the placeholder's: the
// analyser decodes the values as the device would read them.
TEST_P(AnalyserReadsWhatWasWritten, ForEveryNumericEncoder) {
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

std::string RoundTripName(const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; }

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
                    RoundTripCase{"ZString", 0x03, "AB", 2, {"AB"}}),
    RoundTripName);

}  // namespace

// ---- A template without placeholders reads as a packet text ------------------

namespace {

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
    packet.DataLength = round == 0 ? kVQPMaxDataLength : (next() << 3 | next() % 8) % (kVQPMaxDataLength + 1);
    for (std::int32_t i = 0; i < packet.DataLength; ++i) packet.Data[static_cast<std::size_t>(i)] = next();
    TVQPPacket built;
    ASSERT_TRUE(BuildWriteRequest(FormatPacket(packet), built, ReaderOf({})));
    ASSERT_TRUE(PacketsEqual(packet, built)) << FormatPacket(packet);
  }
}

}  // namespace
