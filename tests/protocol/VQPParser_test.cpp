// The analyser's line up to the values: addresses, commands, error codes,
// register numbers and names, the decode switches and the one-step API.

#include "VQPParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exceptions.h"
#include "ItemTexts.h"
#include "RaisedMessage.h"

namespace {

// The line is preset to "unset" and OK to false, so a decode that writes neither shows up in the
// caller's comparison as well as in EXPECT_TRUE.
std::string Decode(TVQPParser& parser, const std::string& text) {
  bool ok = false;
  std::string line = "unset";
  parser.DecodePacket(text, ok, line);
  EXPECT_TRUE(ok);
  return line;
}

// A named packet text and the whole line expected for it.
struct LineCase {
  const char* name;
  std::string text;
  std::string line;
};

// Makes gtest print a failing case by name instead of by the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PacketLine : public testing::TestWithParam<LineCase> {};

// A fresh parser per case, so decoded values never carry from one packet to the next.
TEST_P(PacketLine, IsTheSystemsOwnTextByteForByte) {
  TVQPParser parser;
  EXPECT_EQ(Decode(parser, GetParam().text), GetParam().line);
}

// Every line is Windows-1251; a Russian literal here is compiled into it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PacketLine,
    testing::Values(
        LineCase{"Ack", "FFFFFF.010000.01.00.0000 -", "010000>>FFFFFF подтверждение"},
        LineCase{"ErrBusy", "1A2B3C.0A0B0C.03.00.0100 - 05",
                 "0A0B0C>>1A2B3C ОШИБКА 05 : Устройство занято и не может ответить сейчас"},
        LineCase{"ReadByNumber", "1A2B3C.0A0B0C.06.01.0100 - 05", "0A0B0C>>1A2B3C RD type 01 : reg 05"},
        LineCase{"AnswerByName", "0A0B0C.1A2B3C.07.02.0500 - 41 42 00 12 34",
                 "1A2B3C>>0A0B0C ANSW type 02 : reg \"AB\" = 18 52 "},
        LineCase{"WriteArray", "1A2B3C.0A0B0C.08.11.0500 - 05 05 01 02 03 04",
                 "0A0B0C>>1A2B3C WR type 11 : reg 05 := arr of 05 = 513 1027 "},
        LineCase{"Ping", "010203.040506.04.00.0000 -", "040506>>010203 PING"},
        LineCase{"EmptyText", "", "000000>>000000 "},
        LineCase{"ShortHeader", "0102", "000000>>010200 "},
        LineCase{"LowerCaseHeader", "0a0b0c.1a2b3c.06.0f.0000 - 7f", "1A2B3C>>0A0B0C RD type 0F : reg 7f"},
        LineCase{"BadHeaderPairsReadAsZero", "GG0B0C.1A2B3C.07.05.0000 - 05 01 00",
                 "1A2B3C>>000B0C ANSW type 05 : reg 05 = 1 "},
        LineCase{"AllSeparatorsRemoved", "0A:0B,0C 1A-2B.3C 07 05 00 00 05 01-00", "1A2B3C>>0A0B0C ANSW type 05 : reg 05 = 1 "},
        LineCase{"LengthFieldIgnored", "0A0B0C.1A2B3C.07.05.0000 - 05 01 00 02 00",
                 "1A2B3C>>0A0B0C ANSW type 05 : reg 05 = 1 2 "},
        LineCase{"ReadShowsNothingAfterRegister", "0A0B0C.1A2B3C.06.05.0000 - 07 01 02 03",
                 "1A2B3C>>0A0B0C RD type 05 : reg 07"},
        LineCase{"ReadByName", "0A0B0C.1A2B3C.06.06.0000 - 54 45 4D 50 00 01 02",
                 "1A2B3C>>0A0B0C RD type 06 : reg \"TEMP\""},
        LineCase{"AnswerWithoutData", "0A0B0C.1A2B3C.07.05.0000 -", "1A2B3C>>0A0B0C ANSW type 05 : reg  = "},
        LineCase{"WriteByName", "0A0B0C.1A2B3C.08.06.0000 - 41 00 01 00",
                 "1A2B3C>>0A0B0C WR type 06 : reg \"A\" := 1 "}),
    [](const testing::TestParamInfo<LineCase>& testInfo) { return std::string(testInfo.param.name); });

// Commands the analyser has no words for: the line is the two addresses alone.
class CommandWithoutWords : public testing::TestWithParam<const char*> {};

// Commands 00, 02, 05, 09 and FF give only the two addresses and a blank; the type 05 and data 01
// after them are not shown.
TEST_P(CommandWithoutWords, GivesTheAddressesAlone) {
  TVQPParser parser;
  EXPECT_EQ(Decode(parser, std::string("010203.040506.") + GetParam() + ".05.0000 - 01"), "040506>>010203 ");
}

INSTANTIATE_TEST_SUITE_P(Shapes, CommandWithoutWords, testing::Values("00", "02", "05", "09", "FF"),
                         [](const testing::TestParamInfo<const char*>& testInfo) {
                           // Gives names such as Command05, built from the typed command text.
                           return std::string("Command") + testInfo.param;
                         });

// The error code as typed into the packet, and the message expected after " : ".
struct ErrorCase {
  const char* code;
  std::string message;
};

// Prints a failing case by its code.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.code; }

class ErrorMessage : public testing::TestWithParam<ErrorCase> {};

// The code is echoed exactly as typed, so "0a" stays lower case while finding the same message as
// "0A"; the bytes 77 88 after it never appear, and codes with no message end the line at ": ".
TEST_P(ErrorMessage, FollowsTheCodeAsTyped) {
  TVQPParser parser;
  // Copied into a std::string so it can be joined into the packet and line with +.
  std::string code = GetParam().code;
  EXPECT_EQ(Decode(parser, "1A2B3C.0A0B0C.03.00.0100 - " + code + " 77 88"),
            "0A0B0C>>1A2B3C ОШИБКА " + code + " : " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMessage,
    testing::Values(ErrorCase{"01", "Неподдерживаемая команда"}, ErrorCase{"02", "Неподдерживаемый формат данных"},
                    ErrorCase{"03", "Некорректная структура пакета"}, ErrorCase{"04", "Нет указанной переменной"},
                    ErrorCase{"05", "Устройство занято и не может ответить сейчас"},
                    ErrorCase{"06", "Устройство занято, ответ будет выслан по готовности\x85"},
                    ErrorCase{"07", "CRC заголовка корректно, CRC данных некорректно"},
                    ErrorCase{"0A", "Некорректный пакет \xAB" "Redirect\xBB"},
                    ErrorCase{"0a", "Некорректный пакет \xAB" "Redirect\xBB"},
                    ErrorCase{"FF", "Нераспознанная ошибка"}, ErrorCase{"ff", "Нераспознанная ошибка"},
                    ErrorCase{"00", ""}, ErrorCase{"08", ""}, ErrorCase{"10", ""}, ErrorCase{"G1", ""}));

// VQPErrorMessage returns Windows-1251 bytes, not UTF-8: the ellipsis, the quotes and each Russian
// letter are one byte, which the checks below verify.
TEST(ErrorMessageBytes, EllipsisAndQuotesAreSingleWindows1251Bytes) {
  EXPECT_EQ(VQPErrorMessage(0x06).back(), '\x85');
  std::string_view redirect = VQPErrorMessage(0x0A);
  EXPECT_NE(redirect.find("\xAB" "Redirect\xBB"), std::string_view::npos);
  // The Russian letters are single bytes too: "Нераспознанная ошибка" is 21 characters.
  EXPECT_EQ(VQPErrorMessage(0xFF).size(), 21u);
}

// Without data the code field is empty, giving two blanks before the colon; a single typed digit
// is echoed and, having no message, ends the line at ": ".
TEST(ErrorPacket, WithoutDataEndsInTwoBlanksColonAndBlank) {
  TVQPParser parser;
  EXPECT_EQ(Decode(parser, "1A2B3C.0A0B0C.03.00.0000 -"), "0A0B0C>>1A2B3C ОШИБКА  : ");
  EXPECT_EQ(Decode(parser, "1A2B3C.0A0B0C.03.00.0000 - 1"), "0A0B0C>>1A2B3C ОШИБКА 1 : ");
}

// Each decode replaces DecodedValues: two WORDs give two items, then an empty text and a read
// (command 06, which shows nothing after the register) leave none.
TEST(DecodedValues, HoldOnlyTheLastPacketsValues) {
  TVQPParser parser;
  Decode(parser, "0A0B0C.1A2B3C.07.05.0000 - 05 01 00 02 00");
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), (std::vector<std::string>{"1", "2"}));
  Decode(parser, "");
  EXPECT_TRUE(ItemTexts(parser.DecodedValues()).empty());
  Decode(parser, "0A0B0C.1A2B3C.06.05.0000 - 05 01 00");
  EXPECT_TRUE(ItemTexts(parser.DecodedValues()).empty());
}

// Register names: the name runs to the first whole byte 00.
struct NameCase {
  // Shown as the case name.
  const char* name;
  // Hex text after the header: the name bytes, then the data.
  std::string data;
  // Expected line after "reg ": the quoted name, "= ", and the values.
  std::string line;
  // Expected item texts; empty when nothing follows the name.
  std::vector<std::string> values;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class RegisterName : public testing::TestWithParam<NameCase> {};

// The name is scanned in whole bytes: "00" only ends it at an even digit offset, as the cases with
// 41 30 00 and 40 04 00 show.
TEST_P(RegisterName, EndsAtTheFirstWholeZeroByte) {
  TVQPParser parser;
  EXPECT_EQ(Decode(parser, "0A0B0C.1A2B3C.07.06.0000 - " + GetParam().data),
            "1A2B3C>>0A0B0C ANSW type 06 : reg " + GetParam().line);
  // Whatever follows the terminator is decoded as type 06's value, so the items also show where
  // the name ended.
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RegisterName,
    testing::Values(
        NameCase{"TwoCharacters", "41 42 00 01 00", "\"AB\" = 1 ", {"1"}},
        // "413000" holds "00" one digit early; the name is still A and 0.
        NameCase{"ZeroFoundOneDigitEarly", "41 30 00", "\"A0\" = ", {}},
        NameCase{"ZeroFoundOneDigitEarlyWithValues", "41 30 00 02 00", "\"A0\" = 2 ", {"2"}},
        // Bytes 40 04 00: the digits "400400" hold "00" after the first digit.
        NameCase{"ByteEndingInZeroBeforeByteStartingWithZero", "40 04 00 12 34", "\"@\x04\" = 13330 ", {"13330"}},
        NameCase{"TenThenZero", "10 00 03 00", std::string("\"\x10\" = 3 "), {"3"}},
        NameCase{"EmptyName", "00 07 00", "\"\" = 7 ", {"7"}},
        NameCase{"WithoutTerminator", "41 42", "\"AB\" = ", {}},
        // Typed by hand: an odd number of digits and no 00, the last character is code 0.
        NameCase{"OddDigitsWithoutTerminator", "41 4", std::string("\"A\0\" = ", 7), {}},
        NameCase{"LowerCaseDigits", "6a 00", "\"j\" = ", {}}),
    [](const testing::TestParamInfo<NameCase>& testInfo) { return std::string(testInfo.param.name); });

// A new parser decodes both directions, does not align, shows everything decimal, has no table
// file, uses PerValue and has every register table empty; indices outside the tables, such as 127
// and -1, throw std::out_of_range.
TEST(Switches, StartAsCreated) {
  TVQPParser parser;
  EXPECT_TRUE(parser.DecodeRequests);
  EXPECT_TRUE(parser.DecodeAnswers);
  EXPECT_FALSE(parser.AlignElements);
  for (auto& sw : parser.ShowHex) EXPECT_FALSE(sw);
  EXPECT_EQ(parser.TableFileName(), "");
  // InnerByteItems is read through load(), so it is atomic.
  EXPECT_EQ(parser.InnerByteItems.load(), TVQPInnerByteItems::PerValue);
  for (int i = 0; i < TVQPParser::kRegisterTableCount; ++i) EXPECT_EQ(parser.RegisterTables(i).Count(), 0);
  EXPECT_THROW(parser.RegisterTables(127), std::out_of_range);
  EXPECT_THROW(parser.RegisterTables(-1), std::out_of_range);
}

// With both switches off, DecodeRequest and DecodeAnswer set the line to "" but leave OK as given
// and keep the previous decode's values, while DecodePacket still decodes.
TEST(Switches, DecodeOffGivesEmptyLineAndLeavesOkAndValues) {
  TVQPParser parser;
  const std::string packet = "0A0B0C.1A2B3C.07.05.0000 - 05 01 00";
  bool ok = true;
  std::string line;
  // Fills DecodedValues with "1", which the end of the test must still find.
  parser.DecodeAnswer(packet, ok, line);
  // ASSERT, since every later check compares against this list.
  ASSERT_EQ(ItemTexts(parser.DecodedValues()), std::vector<std::string>{"1"});

  parser.DecodeRequests = false;
  parser.DecodeAnswers = false;
  // Runs with OK both false and true to show OK is left as it was rather than set to either value.
  for (bool given : {false, true}) {
    ok = given;
    line = "old";
    // The packet is an answer (command 07) though it goes through DecodeRequest; with the switch
    // off nothing of it is decoded.
    parser.DecodeRequest("0A0B0C.1A2B3C.07.05.0000 - 05 09 00", ok, line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(ok, given);
    ok = given;
    line = "old";
    parser.DecodeAnswer("", ok, line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(ok, given);
  }
  // Neither skipped call touched the values from the first decode.
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), std::vector<std::string>{"1"});

  // The decoder itself does not look at the switches.
  parser.DecodePacket(packet, ok, line);
  // DecodePacket ignores DecodeRequests and DecodeAnswers.
  EXPECT_EQ(line, "1A2B3C>>0A0B0C ANSW type 05 : reg 05 = 1 ");
}

// DecodeRequest obeys only DecodeRequests and DecodeAnswer only DecodeAnswers, so turning one
// direction off leaves the other decoding.
TEST(Switches, EachDirectionHasItsOwn) {
  TVQPParser parser;
  parser.DecodeAnswers = false;
  bool ok = false;
  std::string line;
  parser.DecodeRequest("FFFFFF.010000.01.00.0000 -", ok, line);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, "010000>>FFFFFF подтверждение");
  parser.DecodeAnswers = true;
  parser.DecodeRequests = false;
  ok = false;
  // The line variable still holds the previous decode's text, so the expected PING line shows the
  // decode rewrote it.
  parser.DecodeAnswer("FFFFFF.010000.04.00.0000 -", ok, line);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, "010000>>FFFFFF PING");
}

TEST(Failure, BadSliceBoundGivesAMarkedLineAndNoOk) {
  // OK starts false so the first decode's success is visible.
  TVQPParser parser;
  bool ok = false;
  std::string line;
  parser.DecodePacket("0A0B0C.1A2B3C.07.05.0000 - 05 01 00", ok, line);
  // ASSERT, since the later zero count only means something if an item was there before.
  ASSERT_EQ(parser.DecodedValues().Count(), 1);
  // Type 14 (hexadecimal, 20) is the slice with digit bounds, its register named "A";
  // the first bound "1A" is no integer.
  ok = true;
  // The register name "A" (41 00), element type 05, then the bound texts "1A" and "02".
  parser.DecodePacket("0A0B0C.1A2B3C.07.14.0000 - 41 00 05 1A 00 02 00 01 02", ok, line);
  EXPECT_FALSE(ok);
  EXPECT_EQ(line, "1A2B3C>>0A0B0C ANSW type 14 : reg \"A\" = arr of 05 <invalid slice bounds \"1A\" \"02\">");
  // Cleared by the decode: nothing was rendered before the mark.
  EXPECT_EQ(parser.DecodedValues().Count(), 0);
}

// After an unsupported element type the array reads the next byte as a new element type and keeps
// going, so the whole packet still decodes with OK true.
TEST(Failure, ArrayReadsTheNextElementTypeAfterAnUnsupportedOne) {
  TVQPParser parser;
  // ARRAY of the unsupported FF; the array then reads 14 (the digit slice) as its
  // next element type, whose bounds are "02" and "10".
  EXPECT_EQ(Decode(parser, "0A0B0C.1A2B3C.07.11.0000 - 05 FF 14 05 02 00 10 00 07 00"),
            "1A2B3C>>0A0B0C ANSW type 11 : reg 05 = arr of FF = <unsupported>arr of 14 = arr of 05 [2..11] = 7 ");
  // Only the WORD inside the slice yields an item; "<unsupported>" yields none.
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), std::vector<std::string>{"7"});
}

// The overloads taking a TParamList fill the caller's list with the decode's items, replacing
// whatever it held.
TEST(OneStep, DecodeAndValuesTogether) {
  TVQPParser parser;
  TParamList values;
  // A stale entry the decode must drop.
  values.AddText("stale");
  bool ok = false;
  std::string line;
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.05.0000 - 05 01 00 02 00", ok, line, values);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, "1A2B3C>>0A0B0C ANSW type 05 : reg 05 = 1 2 ");
  EXPECT_EQ(ItemTexts(values), (std::vector<std::string>{"1", "2"}));
  // Index numbering starts at 0 in the filled list.
  EXPECT_EQ(values.FirstItem()->Index(), 0);

  // A write (command 08) of type 01, a BYTE run, gives one item for the whole run, "7 8 ".
  parser.DecodeRequest("0A0B0C.1A2B3C.08.01.0000 - 05 07 08", ok, line, values);
  EXPECT_EQ(ItemTexts(values), std::vector<std::string>{"7 8 "});

  // No decode, no values: the list is emptied and DecodedValues keeps the last decode's.
  parser.DecodeAnswers = false;
  ok = false;
  // With answers off, OK stays false, the line is "", the caller's list is emptied, and
  // DecodedValues still holds the write's item.
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.05.0000 - 05 01 00", ok, line, values);
  EXPECT_FALSE(ok);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(ItemTexts(values).empty());
  EXPECT_EQ(ItemTexts(parser.DecodedValues()), std::vector<std::string>{"7 8 "});
}

// A decode that ends in a mark hands out only what it rendered before the mark; here that is
// nothing, so the caller's list is emptied.
TEST(OneStep, AMarkedDecodeHandsOutWhatItRendered) {
  TVQPParser parser;
  TParamList values;
  bool ok = false;
  std::string line;
  // A structure of one BYTE member, then a digit slice whose first bound is empty.
  const std::string packet = "0A0B0C.1A2B3C.07.7D.0000 - 05 01 01 07";
  parser.DecodeAnswer(packet, ok, line, values);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ItemTexts(values), std::vector<std::string>{"7"});
  // Named register "A", element type 05, and a first bound of "00", read as empty.
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.14.0000 - 41 00 05 00 00", ok, line, values);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ItemTexts(values).empty());
}

// A value shown in hexadecimal is marked so (Value 1), for a write that takes it back.
TEST(OneStep, ValuesShownInHexadecimalAreMarked) {
  TVQPParser parser;
  TParamList values;
  bool ok = false;
  std::string line;
  parser.ShowHex[1] = true;  // WORD
  // Two WORDs read low byte first: 00 01 is 0x0100 and D2 04 is 0x04D2.
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.05.0000 - 05 00 01 D2 04", ok, line, values);
  ASSERT_EQ(ItemTexts(values), (std::vector<std::string>{"0100", "04D2"}));
  // Walks the list by Next() until null, checking each item's mark.
  for (TParamListItem* item = values.FirstItem(); item != nullptr; item = item->Next()) EXPECT_EQ(item->Value, 1);
  parser.ShowHex[1] = false;
  // With the switch off the same first WORD gives 256 and Value 0.
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.05.0000 - 05 00 01", ok, line, values);
  ASSERT_EQ(ItemTexts(values), std::vector<std::string>{"256"});
  EXPECT_EQ(values.FirstItem()->Value, 0);
  // A BYTE run is one item, marked as a whole; strings are never hexadecimal.
  parser.ShowHex[0] = true;
  // With the BYTE switch on, the run is one item in hex and marked 1 as a whole.
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.01.0000 - 05 0A 0B", ok, line, values);
  ASSERT_EQ(ItemTexts(values), std::vector<std::string>{"0A 0B "});
  EXPECT_EQ(values.FirstItem()->Value, 1);
  // ShowHex[0] is still on, yet the ZString item is marked 0.
  parser.DecodeAnswer("0A0B0C.1A2B3C.07.03.0000 - 05 41 00", ok, line, values);
  ASSERT_EQ(ItemTexts(values), std::vector<std::string>{"A"});
  EXPECT_EQ(values.FirstItem()->Value, 0);
}

// CopyDecodedValues copies the last decode's items into the caller's list; ClearDecodedValues
// empties the parser's own.
TEST(DecodedValuesAccess, CopyAndClear) {
  TVQPParser parser;
  Decode(parser, "0A0B0C.1A2B3C.07.03.0000 - 05 41 00 42 00");
  TParamList copy;
  parser.CopyDecodedValues(copy);
  EXPECT_EQ(ItemTexts(copy), (std::vector<std::string>{"A", "B"}));
  {
    // The guard is held until the block's closing brace.
    auto lock = parser.Lock();
    bool ok = false;
    std::string line;
    // The lock is recursive: the holder may decode and read the values in between.
    parser.DecodeAnswer("0A0B0C.1A2B3C.07.05.0000 - 05 03 00", ok, line);
    // Values read while the lock is held already show the decode made under it.
    EXPECT_EQ(ItemTexts(parser.DecodedValues()), std::vector<std::string>{"3"});
  }
  // Clearing needs no prior decode and leaves a count of zero.
  parser.ClearDecodedValues();
  EXPECT_EQ(parser.DecodedValues().Count(), 0);
}

}  // namespace
