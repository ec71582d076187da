// Number texts keep "." as the decimal point under a locale whose own
// separator is ",", as the program runs after setlocale(LC_ALL, "").
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <langinfo.h>

#include "Exceptions.h"
#include "RaisedMessage.h"

namespace {

// Each test runs once for every locale name listed in the instantiation below. SetUp switches the
// whole process to that locale and skips the test when the locale is not installed or its radix
// character is not a comma, because the suite would prove nothing under a locale that already
// writes a dot.
class CommaLocale : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << GetParam() << " is not installed";
    if (std::string(nl_langinfo(RADIXCHAR)) != ",") GTEST_SKIP() << GetParam() << " does not use ','";
  }
  // Puts the process back on "C" so later tests in the same binary start from the default locale.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(CommaLocale, ThePlatformItselfWritesAComma) {
  // Guards the premise of the suite: plain printf follows the locale here.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  EXPECT_STREQ(buf, "1,5");
}

TEST_P(CommaLocale, WritesADot) {
  EXPECT_EQ(FloatToStrFDot(1230, TFloatFormat::ffExponent, 7, 1), "1.230000E+3");
  EXPECT_EQ(FloatToStrFDot(-4.5e-12L, TFloatFormat::ffExponent, 7, 1), "-4.500000E-12");
  EXPECT_EQ(FloatToStrFDot(1.23456L, TFloatFormat::ffFixed, 15, 2), "1.23");
  // ffNumber groups thousands with a comma and keeps the dot for decimals, whatever the locale's
  // own separators are.
  EXPECT_EQ(FloatToStrFDot(1234567.891L, TFloatFormat::ffNumber, 15, 2), "1,234,567.89");
  EXPECT_EQ(FloatToStrDot(1.5L), "1.5");
  EXPECT_EQ(FloatToStrDot(45123.456789L), "45123.456789");
  EXPECT_EQ(FloatToStrDot(-1.5e-20L), "-1.5E-20");
}

TEST_P(CommaLocale, ReadsTheDotAndTheLocaleSeparator) {
  EXPECT_EQ(StrToFloatDot("1.5"), 1.5L);
  // The locale's comma is read as a decimal point too. Mixed or repeated separators, letters, the
  // empty text and an overflowing exponent are refused with the same message, while an
  // underflowing exponent reads as zero.
  EXPECT_EQ(StrToFloatDot("1,5"), 1.5L);
  EXPECT_EQ(StrToFloatDot(" -2.5e3 "), -2500.0L);
  EXPECT_EQ(StrToFloatDot("1e-6000"), 0.0L);
  for (const char* bad : {"1.234,5", "1,2,3", "1.2.3", "abc", "1e6000", ""}) {
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { StrToFloatDot(bad); }),
              std::string("'") + bad + "' is not a valid floating point value");
  }
}

// The reference results are made under "C" first and then compared with the same calls under the
// tested locale, so any difference comes from the locale alone.
TEST_P(CommaLocale, SameResultsAsTheCLocale) {
  const long double values[] = {0, 1.5L, -0.001L, 1e-5L, 1e-6L, 12345.678L, 6.02e23L, 1e15L, 123456789012345.0L};
  for (long double v : values) {
    std::setlocale(LC_ALL, "C");
    std::string general = FloatToStrDot(v);
    std::string exponent = FloatToStrFDot(v, TFloatFormat::ffExponent, 7, 1);
    long double back = StrToFloatDot(general);
    std::setlocale(LC_ALL, GetParam());
    EXPECT_EQ(FloatToStrDot(v), general);
    EXPECT_EQ(FloatToStrFDot(v, TFloatFormat::ffExponent, 7, 1), exponent);
    EXPECT_EQ(StrToFloatDot(general), back);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, CommaLocale, ::testing::Values("de_DE.UTF-8", "ru_RU.UTF-8"),
                         [](const auto& testInfo) {
                           // Parameter names must be plain identifiers, so only the first five
                           // characters are kept, such as "de_DE" out of "de_DE.UTF-8", which
                           // drops the dot and hyphen.
                           std::string name = testInfo.param;
                           return name.substr(0, 5);
                         });

}  // namespace
