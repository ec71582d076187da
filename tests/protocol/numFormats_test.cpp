/*
 * Tests the two 16-bit decimal float formats against worked examples and exhaustive sweeps. In the
 * L form the low 10 bits are a mantissa and the top 6 bits a two's-complement power of ten, and
 * the word is worth mantissa × 10^(exponent − 2). In the S form, 11 mantissa bits and 5 exponent
 * bits give a value with the decimal point after the mantissa's first digit. FloatToLSingle must
 * cut its input to three significant digits, saturate out of range and throw EInvalidOp on
 * negative or NaN input. Both decoders must match the double strtod reads from the exact decimal
 * text.
 */
#include "numFormats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Exceptions.h"

namespace {

// The double a decimal text such as "1.23e5" reads as.
double Decimal(const char* text) { return std::strtod(text, nullptr); }

int Mantissa(std::uint16_t w) { return w & 0x3FF; }
// The 6-bit exponent field maps 0..31 to itself and 32..63 to −32..−1, so field 0x3E (the top bits
// of 0xFA37) reads as −2.
int Exponent(std::uint16_t w) { return (w >> 10) < 32 ? (w >> 10) : (w >> 10) - 64; }

// Each word is the input cut to three digits. 0x0C7B has exponent 3 and mantissa 123, which is 123
// × 10^1 = 1230 for 1234.5. 0xFA37 is 567 × 10^−4 for 0.05678.
TEST(NumFormats, EncoderWorkedExamples) {
  struct Case {
    double x;
    std::uint16_t word;
  };
  const Case cases[] = {
      {1234.5, 0x0C7B}, {1, 0x0064}, {98765, 0x13DB}, {0.05678, 0xFA37}, {0.01, 0xF864},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToLSingle(c.x), c.word) << c.x;
}

TEST(NumFormats, DecoderWorkedExamples) {
  struct Case {
    double (*decode)(std::uint16_t);
    std::uint16_t word;
    double value;
  };
  // 0x7FFF is the largest L word, 1023 × 10^29. 0x87FF has S exponent field 16, read as −16, and
  // mantissa 2047, so it is 2.047 × 10^−16.
  const Case cases[] = {
      {LSingleToFloat, 0x0C7B, 1230},     {LSingleToFloat, 0xFCFA, 0.25},
      {LSingleToFloat, 0x8000, 0},        {LSingleToFloat, 0x7FFF, 1.023e32},
      {SSingleToFloat, 0x107B, 123},      {SSingleToFloat, 0xF805, 0.5},
      {SSingleToFloat, 0x87FF, 2.047e-16}, {SSingleToFloat, 0x7FFF, 2.047e15},
  };
  // Exactly the double nearest to the value, bit for bit.
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.word), c.value) << std::hex << c.word;
}

TEST(NumFormats, EncoderEdgeCases) {
  EXPECT_EQ(FloatToLSingle(0), 0x0000);
  // Negative zero gives the zero word instead of the EInvalidOp that the negative values further
  // down raise.
  EXPECT_EQ(FloatToLSingle(-0.0), 0x0000);
  EXPECT_EQ(FloatToLSingle(10), 0x0464);
  EXPECT_EQ(FloatToLSingle(100), 0x0864);
  EXPECT_EQ(FloatToLSingle(0.1), 0xFC64);
  EXPECT_EQ(FloatToLSingle(0.01), 0xF864);
  EXPECT_EQ(FloatToLSingle(0.001), 0xF464);
  // A fourth significant digit is lost, not rounded.
  EXPECT_EQ(LSingleToFloat(FloatToLSingle(98765)), 98700);
  // 1.999 keeps mantissa 199 at exponent 0 and comes back as 1.99.
  EXPECT_EQ(LSingleToFloat(FloatToLSingle(1.999)), 1.99);
}

TEST(NumFormats, JustBelowOneTruncatesLikeEveryOtherDecade) {
  // log10 X between -1e-8 and 0: 0.999 (exponent -1, mantissa 999), as the
  // truncation gives just below every other power of ten...
  for (double x : {0.99999998, 0.999999999, 0.99999999999}) {
    // 0xFFE7 is exponent field 63, read as −1, with mantissa 0x3E7 = 999, so it is 999 × 10^−3.
    EXPECT_EQ(FloatToLSingle(x), 0xFFE7) << x;
  }
  EXPECT_EQ(FloatToLSingle(0.0999999999), 0xFBE7);
  EXPECT_EQ(FloatToLSingle(99.99999999), 0x07E7);
  // ...while the double nearest below 1 is taken for 1 itself.
  EXPECT_EQ(FloatToLSingle(1 - std::numeric_limits<double>::epsilon() / 2), 0x0064);
}

TEST(NumFormats, PowersOfTenDecodeToThemselves) {
  // Sweeps the whole exponent range. Each power must give mantissa 100 and decode back to the very
  // double strtod produced.
  for (int k = -32; k <= 31; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", k);
    const double x = Decimal(text);
    const std::uint16_t w = FloatToLSingle(x);
    EXPECT_EQ(Mantissa(w), 100) << text;
    EXPECT_EQ(Exponent(w), k) << text;
    EXPECT_EQ(LSingleToFloat(w), x) << text;
  }
}

TEST(NumFormats, EveryThreeDigitValueKeepsItsDigits) {
  // A typed d.dd x 10^k must come back with exactly those digits, however the
  // logarithm rounds.
  for (int k = -32; k <= 31; ++k) {
    // 64 exponents × 900 mantissas is 57,600 inputs. ASSERT stops at the first failure, so one bad
    // rounding does not flood the output.
    for (int m = 100; m <= 999; ++m) {
      char text[24];
      std::snprintf(text, sizeof text, "%d.%02de%d", m / 100, m % 100, k);
      const double x = Decimal(text);
      const std::uint16_t w = FloatToLSingle(x);
      ASSERT_EQ(Mantissa(w), m) << text;
      ASSERT_EQ(Exponent(w), k) << text;
      ASSERT_EQ(LSingleToFloat(w), x) << text;
    }
  }
}

TEST(NumFormats, OutOfRangeSaturatesInsteadOfWrapping) {
  // 0x7FE7 is 999 × 10^29 = 9.99e31, the largest three-digit value, and everything above it clamps
  // there, infinity included.
  EXPECT_EQ(FloatToLSingle(9.99e31), 0x7FE7);
  EXPECT_EQ(FloatToLSingle(9.999e31), 0x7FE7);
  EXPECT_EQ(FloatToLSingle(1e32), 0x7FE7);
  EXPECT_EQ(FloatToLSingle(1.5e200), 0x7FE7);
  EXPECT_EQ(FloatToLSingle(std::numeric_limits<double>::max()), 0x7FE7);
  EXPECT_EQ(FloatToLSingle(std::numeric_limits<double>::infinity()), 0x7FE7);
  // 0x8064 is 100 × 10^−34 = 1e−32, the smallest positive word. Anything below it becomes zero.
  EXPECT_EQ(FloatToLSingle(1e-32), 0x8064);
  EXPECT_EQ(FloatToLSingle(9.99e-33), 0x0000);
  EXPECT_EQ(FloatToLSingle(1e-200), 0x0000);
  EXPECT_EQ(FloatToLSingle(std::numeric_limits<double>::denorm_min()), 0x0000);
}

TEST(NumFormats, NegativeOrNaNIsAnInvalidOperation) {
  EXPECT_THROW(FloatToLSingle(-1), EInvalidOp);
  EXPECT_THROW(FloatToLSingle(-1e-300), EInvalidOp);
  EXPECT_THROW(FloatToLSingle(-std::numeric_limits<double>::infinity()), EInvalidOp);
  EXPECT_THROW(FloatToLSingle(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  try {
    FloatToLSingle(-2);
  } catch (const EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

TEST(NumFormats, DecoderEdgeCases) {
  // A zero mantissa decodes to 0 under all 64 exponent fields, negative ones included.
  for (int f = 0; f < 64; ++f) EXPECT_EQ(LSingleToFloat(static_cast<std::uint16_t>(f << 10)), 0) << f;
  EXPECT_EQ(SSingleToFloat(0x0001), 1);
  // Mantissa 10 has two digits, so the point goes after its first digit and the word reads 1.0.
  EXPECT_EQ(SSingleToFloat(0x000A), 1);
  EXPECT_EQ(SSingleToFloat(0x8000), 0);
  EXPECT_EQ(SSingleToFloat(0x0005), 5);
  EXPECT_EQ(SSingleToFloat(0x07FF), 2.047);
  EXPECT_EQ(LSingleToFloat(0x0064), 1);
  EXPECT_EQ(LSingleToFloat(0x03FF), 10.23);
  EXPECT_EQ(LSingleToFloat(0x83FF), 1.023e-31);
}

TEST(NumFormats, EveryWordDecodesToItsDecimalValue) {
  for (std::uint32_t w = 0; w <= 0xFFFF; ++w) {
    const int lm = static_cast<int>(w & 0x3FF), lf = static_cast<int>(w >> 10);
    char text[32];
    // Writes the expected L value as text, for example 0xFA37 as "567e-4", and lets strtod round
    // it.
    std::snprintf(text, sizeof text, "%de%d", lm, (lf < 32 ? lf : lf - 64) - 2);
    ASSERT_EQ(LSingleToFloat(static_cast<std::uint16_t>(w)), Decimal(text)) << std::hex << w;

    const int sm = static_cast<int>(w & 0x7FF), sf = static_cast<int>(w >> 11);
    // The S decimal point shift is the mantissa's digit count minus one. 0x107B has mantissa 123
    // and exponent 2, so the text is "123e0", which is 123.
    const int point = sm >= 1000 ? 3 : sm >= 100 ? 2 : sm >= 10 ? 1 : 0;
    std::snprintf(text, sizeof text, "%de%d", sm, (sf < 16 ? sf : sf - 32) - point);
    ASSERT_EQ(SSingleToFloat(static_cast<std::uint16_t>(w)), Decimal(text)) << std::hex << w;
  }
}

}  // namespace
