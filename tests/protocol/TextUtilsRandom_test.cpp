// Random texts through every reader and cutter: no crash, no hang, no read or
// write outside the text (the sanitizer build runs this), and the results keep
// the properties the callers rely on.
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Exceptions.h"

namespace {

// Texts rich in the characters the routines look at, with any byte mixed in.
class TextSource {
public:
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  explicit TextSource(std::uint32_t seed) : rng_(seed) {}

  // The length is uniform from 0 to maxLen. Each character has a one-in-eight chance of being any
  // byte, NUL and high bytes included, and otherwise comes from the alphabet.
  std::string Next(std::size_t maxLen = 40) {
    static const std::string alphabet = "0123456789abcdefABCDEFxX$+-.,eE <>#{}()*/=:\t";
    std::string s(Below(maxLen + 1), '\0');
    for (char& c : s)
      c = Below(8) == 0 ? static_cast<char>(Below(256)) : alphabet[Below(alphabet.size())];
    return s;
  }
  // Markers are 0 to 2 characters long, so empty markers are tried as well.
  std::string Marker() { return Next(2); }

private:
  // Returns a value from 0 to n-1. It needs n of at least 1, and every caller here passes at least
  // 1.
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

// The deletion as the routine is described: the first occurrence, again and again.
std::string DeleteAllNaive(std::string s, const std::string& sub) {
  // An empty sub is found at position 0 forever, so it returns early. Example: "aabb" with "ab"
  // becomes "ab" and then "", because a removal can join a new match.
  if (sub.empty()) return s;
  for (std::size_t p; (p = s.find(sub)) != std::string::npos;) s.erase(p, sub.size());
  return s;
}

// Matches greedily in order. DeleteBetween must only remove characters, never add or reorder them.
bool IsSubsequence(const std::string& part, const std::string& whole) {
  std::size_t i = 0;
  for (char c : whole)
    if (i < part.size() && part[i] == c) ++i;
  return i == part.size();
}

TEST(TextUtilsRandom, ReadersNeverFail) {
  TextSource src(20240611);
  for (int round = 0; round < 20000; ++round) {
    const std::string s = src.Next();
    SCOPED_TRACE(testing::PrintToString(s));

    HexToByte(s);
    StrToBCD(s);
    EXPECT_LE(DecToByte(s), 165);
    std::int32_t v = 0;
    const bool isInt = TryStrToInt(s, v);
    // StrToIntDef and StrToInt must agree with TryStrToInt: the same value when it accepts the
    // text, and the default or EConvertError when it refuses.
    EXPECT_EQ(StrToIntDef(s, 12345), isInt ? v : 12345);
    try {
      EXPECT_EQ(StrToInt(s), v);
      EXPECT_TRUE(isInt);
    } catch (const EConvertError&) {
      EXPECT_FALSE(isInt);
    }
    try {
      const long double f = StrToFloatDot(s);
      // Whatever reads as a number writes back as one.
      StrToFloatDot(FloatToStrDot(f));
      FloatToStrFDot(f, TFloatFormat::ffExponent, 7, 1);
    } catch (const EConvertError&) {
    }

    // Pair by pair, as the packet text readers do.
    std::string t = s;
    // The guard turns a cutter that stops shortening the text into a failure instead of a hang.
    for (int guard = 0; !t.empty(); ++guard) {
      ASSERT_LT(guard, 100);
      HexToByte(FirstTwo(t));
      CutFirstTwo(t);
    }
    t = s;
    for (int guard = 0; CutFirstWord(t); ++guard) {
      ASSERT_LT(guard, 100);
      FirstWord(t);
    }
    // CutFirstWord returning false must mean the whole text has been taken.
    EXPECT_TRUE(t.empty());
  }
}

TEST(TextUtilsRandom, CuttersKeepTheirPromises) {
  TextSource src(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string s = src.Next();
    const std::string a = src.Marker();
    const std::string b = src.Marker();
    SCOPED_TRACE(testing::PrintToString(s) + " " + testing::PrintToString(a) + " " + testing::PrintToString(b));

    std::string t = s;
    DeleteAll(t, a);
    EXPECT_EQ(t, DeleteAllNaive(s, a));
    // After DeleteAll, no occurrence of a non-empty marker may be left, including ones formed by
    // joins.
    if (!a.empty()) {
      EXPECT_EQ(t.find(a), std::string::npos);
    }

    t = s;
    DeleteBetween(t, a, b);
    EXPECT_TRUE(IsSubsequence(t, s));

    t = s;
    ReplaceAll(t, a, b);
    t = s;
    CollapseBlanks(t);
    EXPECT_EQ(t.find("  "), std::string::npos);
    t = s;
    DeleteLineComment(t);
    EXPECT_EQ(t.find("//"), std::string::npos);

    const std::string before = CopyBefore(s, a);
    // The text copied before the marker must be a prefix of the original.
    EXPECT_EQ(s.compare(0, before.size(), before), 0);
    t = s;
    for (int guard = 0; !t.empty(); ++guard) {
      ASSERT_LT(guard, 100);
      CopyBefore(t, a);
      CutThrough(t, a);
    }
    std::string left, right;
    SplitAt(s, a, left, right);
    // Whenever SplitAt yields anything, joining the parts around the marker must rebuild the text.
    if (!left.empty() || !right.empty()) {
      EXPECT_EQ(left + a + right, s);
    }

    const std::string inner = ExtractBetween(s, a, b);
    EXPECT_NE(s.find(inner), std::string::npos);
    HasPair(s, a, b);

    // Widths run from -50 to 349, negatives included, and a text of up to 120 characters is
    // padded.
    EXPECT_LE(PadLeft(s + s + s, a, static_cast<std::int32_t>(round % 400) - 50).size(), 255u);
    PadRight(s, a, static_cast<std::int32_t>(round % 100) - 10);
  }
}

TEST(TextUtilsRandom, ByteBlocksStayInside) {
  std::mt19937 rng(99);
  for (int round = 0; round < 5000; ++round) {
    // Blocks of 0 to 8 bytes with indexes from -10 to 10 feed empty blocks and out-of-range
    // positions, so the sanitizer can catch any access outside the block.
    std::vector<std::uint8_t> block(rng() % 9);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    const std::int32_t i = static_cast<std::int32_t>(rng() % 21) - 10;
    const std::int32_t j = static_cast<std::int32_t>(rng() % 21) - 10;
    BytesToHexText(block, i * 3);
    SwapBytes(i, j, block);
    bool isNaN = false;
    const long double v = BytesToSingle(block, isNaN);
    try {
      SingleToBytes(block, isNaN, v);
    } catch (const EOverflow&) {
      ADD_FAILURE() << "a single always fits a single";
    }
    ZeroFill(block);
  }
}

}  // namespace
