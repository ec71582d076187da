// Address texts of the bus-address dialog: reading them into parts, the
// clamping of a confirmation, and how reads and writes take their destination.

#include "AddressText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A named case: the text given and the text it must come out as.
struct TextCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(AddressText, ReadAsTheDialogDoes) {
  const TextCase cases[] = {
      {"Empty", "", "255.255.255"},
      {"Plain", "1.2.3", "1.2.3"},
      {"Broadcast", "255.255.255", "255.255.255"},
      {"PartsTrimmed", " 1 .\t2 . 3 ", "1.2.3"},
      {"LeadingZerosKept", "007.08.000", "007.08.000"},
      {"SignsKept", "+5.-3.+0", "+5.-3.+0"},
      {"OutOfRangeKeptUntilConfirmed", "300.1.1", "300.1.1"},
      {"IntegerRuleHexKept", "$1F.0x10.X0A", "$1F.0x10.X0A"},
      {"NotIntegers", "a.b.c", "255.255.255"},
      {"BeyondThirtyTwoBits", "99999999999.1.1", "255.1.1"},
      {"EmptyMiddle", "1..3", "1.255.3"},
      {"TwoParts", "1.2", "1.2.255"},
      {"OnePart", "7", "7.255.255"},
      {"FourPartsRestInC", "1.2.3.4", "1.2.255"},
      {"TrailingDot", "1.2.3.", "1.2.255"},
      {"InnerBlankNoInteger", "1 2.3.4", "255.3.4"},
  };
  // Each case is read twice, once by NormaliseAddressText and once by ReadAddressParts followed by
  // JoinAddressParts, and both must give the same text.
  for (const TextCase& c : cases) {
    EXPECT_EQ(NormaliseAddressText(c.text), c.expected) << c.name;
    const TAddressParts parts = ReadAddressParts(c.text);
    EXPECT_EQ(JoinAddressParts(parts), c.expected) << c.name;
  }
  // Only C falls back to 255 when its text is "x"; A keeps its leading zeros and B loses its
  // blanks.
  EXPECT_EQ(ReadAddressParts("007. 8 .x").A, "007");
  EXPECT_EQ(ReadAddressParts("007. 8 .x").B, "8");
  EXPECT_EQ(ReadAddressParts("007. 8 .x").C, "255");
}

// Only a text that is an integer outside 0..255 changes, to "255" or "0" by its sign; anything in
// range, empty or no integer comes back exactly as given, blanks included. Unlike reading a part,
// size is no limit here, so "99999999999" clamps to "255".
TEST(AddressText, ConfirmationClampsIntegersOutsideTheByte) {
  const TextCase cases[] = {
      {"Above", "300", "255"},
      {"JustAbove", "256", "255"},
      {"Below", "-3", "0"},
      {"Largest", "255", "255"},
      {"Smallest", "0", "0"},
      {"LeadingZerosKept", "007", "007"},
      {"MinusZeroKept", "-0", "-0"},
      {"PlusKept", "+7", "+7"},
      {"Empty", "", ""},
      {"NotInteger", "abc", "abc"},
      {"BeyondThirtyTwoBitsClampedUp", "99999999999", "255"},
      {"BeyondThirtyTwoBitsClampedDown", "-99999999999", "0"},
      {"HugeHexClampedUp", "$FFFFFFFFFFFFFFFFFFFFFFFF", "255"},
      {"HugeNegativeHexClampedDown", "-0x1FFFFFFFF", "0"},
      {"HugeWithBlanksClamped", "  +123456789012345678901234567890 ", "255"},
      {"ManyZerosStillSmall", "-00000000000000000000000000000000007", "0"},
      {"DotNotInteger", "1.2", "1.2"},
      {"PrefixAloneNotInteger", "0x", "0x"},
      {"TwoSignsNotInteger", "--99999999999", "--99999999999"},
      {"InnerBlankNotInteger", "9 9", "9 9"},
      {"TrailingBlankStillClamped", "300 ", "255"},
      {"LeadingBlankClamped", " -1", "0"},
      {"BlanksInRangeKept", " 7 ", " 7 "},
      {"HexIntegerClamped", "$100", "255"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ClampAddressField(c.text), c.expected) << c.name;
}

// Three field texts, the text a confirmation builds from them and the destination that text gives
// a request.
struct ConfirmCase {
  const char* name;
  std::string a, b, c;
  std::string expected;
  TRavexAddr destination;  // what reads and writes then go to
};

// Each field is read on its own: what is typed into one never moves another
// field's part. The text a confirmation gives reads back the same when the
// dialog is opened again, and requests go to exactly those bytes.
TEST(AddressText, ConfirmedTextFromTheThreeFields) {
  // Each field is clamped and trimmed, then read as its own part; a dot or inner blank makes that
  // part no integer, so it becomes 255 instead of spilling into the next field. E.g. "300", "-3",
  // "12" clamp to 255 and 0 and give "255.0.12".
  const ConfirmCase cases[] = {
      {"Unchanged", "255", "255", "255", "255.255.255", {255, 255, 255}},
      {"ClampedBothWays", "300", "-3", "12", "255.0.12", {255, 0, 12}},
      {"EmptyFieldIs255", "1", "", "3", "1.255.3", {1, 255, 3}},
      {"AllEmpty", "", "", "", "255.255.255", {255, 255, 255}},
      {"NotIntegerIs255", "1", "x", "3", "1.255.3", {1, 255, 3}},
      {"LeadingZerosStay", "007", "0", "10", "007.0.10", {7, 0, 10}},
      {"BlanksTrimmed", " 1", "2 ", " 3 ", "1.2.3", {1, 2, 3}},
      {"DotInTheFirstFieldIsThatPartOnly", "1.2", "3", "4", "255.3.4", {255, 3, 4}},
      {"DotInTheSecondFieldIsThatPartOnly", "1", "2.3", "4", "1.255.4", {1, 255, 4}},
      {"TwoDotsInTheMiddleField", "1", "2.3.4", "5", "1.255.5", {1, 255, 5}},
      {"DotInTheLastField", "1", "2", "3.4", "1.2.255", {1, 2, 255}},
      {"LoneDots", ".", "..", ".", "255.255.255", {255, 255, 255}},
      {"HugeNumbersTakeTheNearerBound", "-99999999999", "99999999999", "7", "0.255.7", {0, 255, 7}},
      {"HugeHexadecimal", "$FFFFFFFFFFFF", "-$FFFFFFFFFFFF", "1", "255.0.1", {255, 0, 1}},
      {"HexadecimalKeptAsTyped", "$0A", "0x0B", "X0C", "$0A.0x0B.X0C", {10, 11, 12}},
      {"HexadecimalClamped", "$100", "-$1", "$ff", "255.0.$ff", {255, 0, 255}},
      {"InnerBlankIs255", "1 2", "3", "4", "255.3.4", {255, 3, 4}},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ConfirmedAddressText(c.a, c.b, c.c);
    EXPECT_EQ(text, c.expected);
    const TAddressParts parts = ConfirmedAddressParts(c.a, c.b, c.c);
    EXPECT_EQ(JoinAddressParts(parts), c.expected);
    // The confirmed text must already be normal, so reading it again for the next opening of the
    // dialog gives the same text.
    EXPECT_EQ(NormaliseAddressText(text), text);
    // The destination starts at 0A 0B 0C so that any part left unreplaced would show; every
    // confirmed text replaces all three.
    TRavexAddr dst = MakeAddr(0x0A, 0x0B, 0x0C);
    EXPECT_EQ(ReplaceDestination(text, dst), 3);
    EXPECT_EQ(dst, c.destination);
  }
}

// An address text, how many parts it replaced and the destination it leaves.
struct DestinationCase {
  const char* name;
  std::string address;
  int replaced;
  TRavexAddr expected;  // from 0A 0B 0C
};

TEST(AddressText, ReplacesTheDestinationUpToTheFirstBadPart) {
  // Parts are read left to right and replacing stops at the first that is no integer, leaving the
  // remaining bytes alone; each byte takes the low eight bits, so 256 gives 0 and both -1 and 511
  // give 255. A leading blank is accepted, but a blank before the dot is not: "1 .2.3" replaces
  // nothing.
  const DestinationCase cases[] = {
      {"Whole", "1.2.3", 3, {1, 2, 3}},
      {"Broadcast", "255.255.255", 3, {255, 255, 255}},
      {"LeadingZeros", "007.08.010", 3, {7, 8, 10}},
      {"LowEightBits", "256.-1.511", 3, {0, 255, 255}},
      {"FourthPartIgnored", "1.2.3.4", 3, {1, 2, 3}},
      {"MissingThird", "1.2", 2, {1, 2, 0x0C}},
      {"BadSecondStops", "1.x.3", 1, {1, 0x0B, 0x0C}},
      {"Empty", "", 0, {0x0A, 0x0B, 0x0C}},
      {"LeadingBlankIsInteger", " 1.2.3", 3, {1, 2, 3}},
      {"TrailingBlankIsNot", "1 .2.3", 0, {0x0A, 0x0B, 0x0C}},
  };
  for (const DestinationCase& c : cases) {
    TRavexAddr dst = MakeAddr(0x0A, 0x0B, 0x0C);
    EXPECT_EQ(ReplaceDestination(c.address, dst), c.replaced) << c.name;
    EXPECT_EQ(dst, c.expected) << c.name;
  }
}

TEST(AddressText, WritesAndReadsTreatTheBroadcastTextDifferently) {
  // Writes use the address for any text that is not empty; polling skips it only for the exact
  // broadcast text.
  EXPECT_FALSE(WriteUsesAddress(""));
  EXPECT_TRUE(WriteUsesAddress("255.255.255"));
  EXPECT_TRUE(WriteUsesAddress("1.2.3"));
  EXPECT_FALSE(PollerUsesAddress("255.255.255"));
  // A plain comparison of the texts.
  EXPECT_TRUE(PollerUsesAddress("255.255.255 "));
  EXPECT_TRUE(PollerUsesAddress("0255.255.255"));
  EXPECT_TRUE(PollerUsesAddress("1.2.3"));
}

}  // namespace
