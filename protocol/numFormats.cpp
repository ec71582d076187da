#include "numFormats.h"

#include <charconv>
#include <cmath>

#include "Exceptions.h"

namespace {

constexpr int kMinExponent = -32;
constexpr int kMaxExponent = 31;
// 9.99e31: exponent 31, mantissa 999.
constexpr std::uint16_t kLargestLSingle = (kMaxExponent << 10) | 999;
// Absolute slack on a mantissa of 100..1000 (1e-12..1e-11 relative).
constexpr double kTruncationSlack = 1e-9;

// The double nearest to Mantissa x 10^Exponent, rounded once. Scaling in
// binary would round M / 100 or each division by ten on the way and could leave
// the result an ulp away from the decimal value the word stands for.
double DecimalToDouble(int mantissa, int exponent) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, mantissa).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  double v = 0;
  std::from_chars(text, end, v);
  return v;
}

}  // namespace

std::uint16_t FloatToLSingle(double X) {
  // The word has no sign; a negative value or a NaN has no logarithm.
  if (std::isnan(X) || X < 0) throw EInvalidOp();
  if (X == 0) return 0;
  if (std::isinf(X)) return kLargestLSingle;
  const long double L = logl(static_cast<long double>(X)) / logl(10.0L);
  const long double floorL = floorl(L);
  if (floorL > kMaxExponent) return kLargestLSingle;
  if (floorL < kMinExponent - 1) return 0;
  int e = static_cast<int>(floorL);
  double m = static_cast<double>(powl(10.0L, L - floorL));
  // From 1..10 to 100..1000: exactly two steps. A value just below a power of
  // ten whose logarithm rounded below the integer brings m = 10 here, which a
  // loop "while below 100" would stop at after one step.
  m *= 10;
  m *= 10;
  // Truncated, not rounded (1234.5 keeps 123), but the logarithm and power
  // leave m up to about 1e-15 (relative) away from the value's own digits, so a
  // typed 9.94 or the double nearest 1e-21 would lose one in the last digit.
  // The slack forgives that noise and no digit a person could have typed.
  int mantissa = static_cast<int>(m + kTruncationSlack);
  if (mantissa >= 1000) {
    // Keep three significant digits: 10.00 x 10^E is 1.00 x 10^(E+1).
    mantissa = 100;
    ++e;
  }
  if (e > kMaxExponent) return kLargestLSingle;
  if (e < kMinExponent) return 0;
  return static_cast<std::uint16_t>(((e & 63) << 10) | mantissa);
}

double LSingleToFloat(std::uint16_t W) {
  const int m = W & 0x03FF;
  const int f = W >> 10;
  const int e = f < 32 ? f : f - 64;
  return DecimalToDouble(m, e - 2);  // m in hundredths
}

double SSingleToFloat(std::uint16_t W) {
  // The point stands after the mantissa's first decimal digit.
  const int m = W & 0x07FF;
  const int point = m >= 1000 ? 3 : m >= 100 ? 2 : m >= 10 ? 1 : 0;
  const int f = W >> 11;
  const int e = f < 16 ? f : f - 32;
  return DecimalToDouble(m, e - point);
}
