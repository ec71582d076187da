#include "TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <langinfo.h>
#include <locale.h>

#include "Exceptions.h"

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimLeftView(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return s.substr(i);
}

void TrimLeftInPlace(std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  s.erase(0, i);
}

std::string_view TrimView(std::string_view s) {
  s = TrimLeftView(s);
  std::size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return s.substr(0, n);
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The place of an upper-cased character in HexDigits, or -1.
int HexValue(char c) {
  c = UpperChar(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both digits of a hexadecimal pair, or false when the pair is missing or bad.
bool ReadPair(std::string_view s, int& d1, int& d2) {
  s = TrimView(s);
  if (s.size() < 2) return false;
  d1 = HexValue(s[0]);
  d2 = HexValue(s[1]);
  return d1 >= 0 && d2 >= 0;
}

// First occurrence of a non-empty needle at or after from; npos for an empty needle.
std::size_t Find(std::string_view s, std::string_view needle, std::size_t from = 0) {
  if (needle.empty()) return std::string_view::npos;
  return s.find(needle, from);
}

// The system's decimal separator, read anew at each call. nl_langinfo is used
// rather than localeconv because it is safe to call from the worker threads.
std::string DecimalSeparator() {
  const char* sep = nl_langinfo(RADIXCHAR);
  if (sep == nullptr || *sep == '\0') return ".";
  return sep;
}

// The "C" numeric locale, for formatting and reading independent of the
// process locale. Created once; uselocale() applies it to the calling thread only.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Formats with printf rules under the "C" locale, whatever the process locale.
__attribute__((format(printf, 1, 2))) std::string FormatC(const char* fmt, ...) {
  locale_t old = uselocale(CLocale());
  char buf[128];
  std::va_list args;
  va_start(args, fmt);
  std::va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  std::string out;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
    out.assign(buf, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  uselocale(old);
  return out;
}

// A finite value rounded to Precision significant digits: the digits (exactly
// Precision of them) and the decimal exponent of the first one.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

DecimalDigits ToDigits(long double v, int precision) {
  // "%.*Le" gives d.ddddde[+-]xx with the value correctly rounded.
  std::string s = FormatC("%.*Le", precision - 1, fabsl(v));
  DecimalDigits d;
  std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') d.digits += s[i];
  d.exponent = std::atoi(s.c_str() + e + 1);
  if (v == 0) d.exponent = 0;
  return d;
}

std::string StripTrailingZeros(std::string digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

// d[.ddd]E<sign><exp>; the sign of the exponent is always written when
// alwaysSign is set, otherwise only "-".
std::string Scientific(bool negative, const std::string& digits, int exponent, int minExpDigits,
                       bool alwaysSign) {
  std::string out = negative ? "-" : "";
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  out += 'E';
  if (exponent < 0) out += '-';
  else if (alwaysSign) out += '+';
  std::string ex = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(ex.size()) < minExpDigits)
    ex.insert(0, static_cast<std::size_t>(minExpDigits) - ex.size(), '0');
  return out + ex;
}

std::string GroupThousands(const std::string& fixed) {
  std::size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  std::size_t point = fixed.find('.');
  if (point == std::string::npos) point = fixed.size();
  std::string out = fixed.substr(0, start);
  std::string intPart = fixed.substr(start, point - start);
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) out += ',';
    out += intPart[i];
  }
  return out + fixed.substr(point);
}

std::string FormatFixed(long double v, int precision, int digits) {
  bool negative = std::signbit(v) && v != 0;
  DecimalDigits d = ToDigits(v, precision);
  if (d.exponent + 1 > precision)
    return Scientific(negative, d.digits, d.exponent, 0, true);
  std::string out;
  if (d.exponent + 1 + digits <= precision) {
    out = FormatC("%.*Lf", digits, fabsl(v));
  } else {
    // More decimals asked than significant digits: the rest are zeros.
    std::string intPart = d.exponent >= 0 ? d.digits.substr(0, static_cast<std::size_t>(d.exponent) + 1) : "0";
    std::string frac = d.exponent >= 0 ? d.digits.substr(static_cast<std::size_t>(d.exponent) + 1)
                                       : std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    frac.resize(static_cast<std::size_t>(digits), '0');
    out = intPart + (digits > 0 ? "." + frac : "");
  }
  bool allZero = out.find_first_not_of("0.") == std::string::npos;
  return (negative && !allZero) ? "-" + out : out;
}

std::string FormatGeneral(long double v, int precision, int minExpDigits) {
  bool negative = std::signbit(v) && v != 0;
  if (v == 0) return "0";
  DecimalDigits d = ToDigits(v, precision);
  std::string digits = StripTrailingZeros(d.digits);
  if (d.exponent + 1 > precision || d.exponent < -5)
    return Scientific(negative, digits, d.exponent, minExpDigits, false);
  std::string out = negative ? "-" : "";
  if (d.exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + digits;
  } else {
    std::size_t intDigits = static_cast<std::size_t>(d.exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return out;
}

// Checks S against the float text form; on success writes it in "C" form
// ("." as the point) into out.
bool NormaliseFloatText(std::string_view s, const std::string& sep, std::string& out) {
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  out.clear();
  if (i < n && (s[i] == '+' || s[i] == '-')) out += s[i++];
  bool digit = false, point = false;
  while (i < n) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      out += c;
      ++i;
    } else if (c == '.' || s.substr(i, sep.size()) == sep) {
      if (point) return false;
      point = true;
      out += '.';
      i += (c == '.') ? 1 : sep.size();
    } else {
      break;
    }
  }
  if (!digit) return false;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    out += 'e';
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) out += s[i++];
    bool expDigit = false;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      expDigit = true;
      out += s[i++];
    }
    if (!expDigit) return false;
  }
  return i == n;
}

// Builds "'<text>' is not a valid <what>" for a conversion error.
EConvertError ConvertError(std::string_view s, const char* what) {
  return EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

// ---- General text helpers ----------------------------------------------------

std::string Trim(std::string_view S) { return std::string(TrimView(S)); }

std::string TrimLeft(std::string_view S) { return std::string(TrimLeftView(S)); }

std::string TrimRight(std::string_view S) {
  std::size_t n = S.size();
  while (n > 0 && IsTrimmed(S[n - 1])) --n;
  return std::string(S.substr(0, n));
}

std::string UpperCase(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = UpperChar(c);
  return out;
}

// ---- Integers ------------------------------------------------------------------

namespace {

// Reads the integer form: False for any other text. Beyond its limit the
// magnitude stops growing and Overflow is set, but the digits are still
// read, so that the form of a number of any length is told.
bool ScanIntegerForm(std::string_view S, std::uint64_t PositiveLimit, std::uint64_t NegativeLimit, bool& Negative,
                     std::uint64_t& Magnitude, bool& Overflow) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  std::uint64_t base = 10;
  if (i < S.size() && (S[i] == '$' || S[i] == 'x' || S[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == S.size()) return false;
  const std::uint64_t limit = negative ? NegativeLimit : PositiveLimit;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < S.size(); ++i) {
    const int d = base == 16 ? HexValue(S[i]) : ((S[i] >= '0' && S[i] <= '9') ? S[i] - '0' : -1);
    if (d < 0) return false;
    const auto digit = static_cast<std::uint64_t>(d);
    // Tested before the step, so that a limit of 64 bits cannot wrap.
    if (overflow || digit > limit || magnitude > (limit - digit) / base) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * base + digit;
  }
  Negative = negative;
  Magnitude = magnitude;
  Overflow = overflow;
  return true;
}

}  // namespace

bool TryReadIntegerForm(std::string_view S, std::uint64_t PositiveLimit, std::uint64_t NegativeLimit,
                        bool& Negative, std::uint64_t& Magnitude) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (!ScanIntegerForm(S, PositiveLimit, NegativeLimit, negative, magnitude, overflow) || overflow) return false;
  Negative = negative;
  Magnitude = magnitude;
  return true;
}

bool HasIntegerForm(std::string_view S, bool& Negative) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (!ScanIntegerForm(S, ~0ull, ~0ull, negative, magnitude, overflow)) return false;
  Negative = negative;
  return true;
}

bool TryStrToInt(std::string_view S, std::int32_t& Value) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  // The magnitude a negative value may reach is one more than a positive one.
  if (!TryReadIntegerForm(S, 0x7FFFFFFFull, 0x80000000ull, negative, magnitude)) return false;
  Value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<std::int32_t>(magnitude);
  return true;
}

std::int32_t StrToInt(std::string_view S) {
  std::int32_t v = 0;
  if (!TryStrToInt(S, v)) throw ConvertError(S, "integer value");
  return v;
}

std::int32_t StrToIntDef(std::string_view S, std::int32_t Default) {
  std::int32_t v = 0;
  return TryStrToInt(S, v) ? v : Default;
}

// ---- Bytes, hexadecimal and decimal pairs ----------------------------------------

std::string ByteToHex(std::uint8_t B) {
  return std::string{HexDigits[B >> 4], HexDigits[B & 0x0F]};
}

std::string BytesToHexText(std::span<const std::uint8_t> B, std::int32_t Count) {
  if (Count <= 0) return {};
  std::size_t n = std::min(B.size(), static_cast<std::size_t>(Count));
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    out += HexDigits[B[i] >> 4];
    out += HexDigits[B[i] & 0x0F];
    out += ' ';
  }
  return out;
}

std::uint8_t HexToByte(std::string_view S) {
  int d1 = 0, d2 = 0;
  if (!ReadPair(S, d1, d2)) return 0;
  return static_cast<std::uint8_t>(16 * d1 + d2);
}

std::uint8_t StrToBCD(std::string_view S) { return HexToByte(S); }

std::uint8_t DecToByte(std::string_view S) {
  int d1 = 0, d2 = 0;
  if (!ReadPair(S, d1, d2)) return 0;
  return static_cast<std::uint8_t>(10 * d1 + d2);
}

void ZeroFill(std::span<std::uint8_t> B) { std::fill(B.begin(), B.end(), std::uint8_t{0}); }

void SwapBytes(std::int32_t I, std::int32_t J, std::span<std::uint8_t> B) {
  if (I < 0 || J < 0 || static_cast<std::size_t>(I) >= B.size() || static_cast<std::size_t>(J) >= B.size())
    return;
  std::swap(B[static_cast<std::size_t>(I)], B[static_cast<std::size_t>(J)]);
}

// ---- IEEE single and decimal-point conversions -------------------------------------

long double BytesToSingle(std::span<const std::uint8_t> B, bool& IsNaN) {
  std::uint8_t b[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 4 && i < B.size(); ++i) b[i] = B[i];
  IsNaN = (b[0] & 0x7F) == 0x7F && (b[1] & 0x80) != 0 && ((b[1] & 0x7F) != 0 || b[2] != 0 || b[3] != 0);
  if (IsNaN) return 0;
  std::uint32_t bits = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void SingleToBytes(std::span<std::uint8_t> B, bool IsNaN, long double V) {
  std::uint32_t bits = 0x7FFFFFFF;
  if (!IsNaN) {
    // Half an ulp above the largest single: from here on V rounds to infinity
    // (the tie too, as the largest single's mantissa is odd).
    static const long double kOverflowBound = ldexpl(2.0L - ldexpl(1.0L, -24), 127);
    if (std::isfinite(V) && fabsl(V) >= kOverflowBound) throw EOverflow();
    float f = static_cast<float>(V);
    std::memcpy(&bits, &f, sizeof bits);
  }
  for (std::size_t i = 0; i < 4 && i < B.size(); ++i)
    B[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

long double StrToFloatDot(std::string_view S) {
  std::string text;
  if (!NormaliseFloatText(S, DecimalSeparator(), text)) throw ConvertError(S, "floating point value");
  locale_t loc = CLocale();
  errno = 0;
  long double v = strtold_l(text.c_str(), nullptr, loc);
  if (errno == ERANGE) {
    if (std::isinf(v)) throw ConvertError(S, "floating point value");
    return 0;  // too small for the 80-bit range
  }
  return v;
}

std::string FloatToStrFDot(long double V, TFloatFormat Format, std::int32_t Precision,
                           std::int32_t Digits) {
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V < 0 ? "-INF" : "INF";
  constexpr int kMaxPrecision = 18;  // the significant digits an 80-bit float holds
  int precision = std::clamp<int>(Precision, 1, kMaxPrecision);
  switch (Format) {
    case TFloatFormat::ffExponent: {
      int digits = std::clamp<int>(Digits, 0, 4);
      DecimalDigits d = ToDigits(V, precision);
      return Scientific(std::signbit(V) && V != 0, d.digits, d.exponent, digits, true);
    }
    case TFloatFormat::ffFixed:
      return FormatFixed(V, precision, std::clamp<int>(Digits, 0, 18));
    case TFloatFormat::ffNumber: {
      std::string fixed = FormatFixed(V, precision, std::clamp<int>(Digits, 0, 18));
      return fixed.find('E') == std::string::npos ? GroupThousands(fixed) : fixed;
    }
    case TFloatFormat::ffGeneral:
    default:
      return FormatGeneral(V, precision, std::clamp<int>(Digits, 0, 4));
  }
}

std::string FloatToStrDot(long double V) { return FloatToStrFDot(V, TFloatFormat::ffGeneral, 15, 0); }

// ---- Editing a text in place ---------------------------------------------------------

void DeleteAll(std::string& S, std::string_view Sub) {
  if (Sub.empty()) return;
  // Deleting the first occurrence again and again leaves the same text as one
  // pass that drops Sub whenever the kept text comes to end with it; the pass
  // is linear in the text where the repeated search was quadratic.
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    out += c;
    if (out.size() >= Sub.size() && std::string_view(out).substr(out.size() - Sub.size()) == Sub)
      out.resize(out.size() - Sub.size());
  }
  S = std::move(out);
}

void CollapseBlanks(std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  S = std::move(out);
}

void DeleteBetween(std::string& S, std::string_view Open, std::string_view Close) {
  for (;;) {
    std::size_t open = Find(S, Open);
    std::size_t close = Find(S, Close);
    if (open == std::string::npos || close == std::string::npos) return;
    if (close + Close.size() <= open) {
      // A stray Close before the comment: pair the Open with the Close behind it.
      close = Find(S, Close, open);
      if (close == std::string::npos) return;
    }
    S.erase(open, close + Close.size() - open);
  }
}

void DeleteLineComment(std::string& S) {
  std::size_t p = S.find("//");
  if (p != std::string::npos) S.erase(p);
}

void ReplaceAll(std::string& S, std::string_view Old, std::string_view New) {
  if (Old.empty() || Old == New) return;
  std::string out;
  std::size_t from = 0;
  for (std::size_t p; (p = S.find(Old, from)) != std::string::npos; from = p + Old.size()) {
    out.append(S, from, p - from);
    out += New;
  }
  out.append(S, from, std::string::npos);
  S = std::move(out);
}

// ---- Fields, words and fill -------------------------------------------------------------

std::string FirstTwo(std::string_view S) { return std::string(S.substr(0, 2)); }

bool CutFirstTwo(std::string& S) {
  bool hadTwo = S.size() >= 2;
  S.erase(0, 2);
  TrimLeftInPlace(S);
  return hadTwo;
}

std::string FirstWord(std::string_view S) {
  std::string_view t = TrimLeftView(S);
  return std::string(t.substr(0, t.find(' ')));
}

bool CutFirstWord(std::string& S) {
  TrimLeftInPlace(S);
  if (S.empty()) return false;
  std::size_t p = S.find(' ');
  if (p == std::string::npos) {
    S.clear();
  } else {
    S.erase(0, p + 1);
    TrimLeftInPlace(S);
  }
  return true;
}

std::string CopyBefore(std::string_view S, std::string_view Delim) {
  return std::string(S.substr(0, Find(S, Delim)));
}

bool CutThrough(std::string& S, std::string_view Delim) {
  std::size_t p = Find(S, Delim);
  if (p == std::string::npos) {
    S.clear();
    return false;
  }
  S.erase(0, p + Delim.size());
  return true;
}

void SplitAt(std::string_view S, std::string_view Delim, std::string& Left, std::string& Right) {
  std::size_t p = Find(S, Delim);
  if (p == std::string_view::npos) {
    Left.clear();
    Right.clear();
    return;
  }
  Left = S.substr(0, p);
  Right = S.substr(p + Delim.size());
}

std::string ExtractBetween(std::string_view S, std::string_view Open, std::string_view Close) {
  std::size_t p = Find(S, Open);
  if (p != std::string_view::npos) S.remove_prefix(p + Open.size());
  return std::string(S.substr(0, Find(S, Close)));
}

bool HasPair(std::string_view S, std::string_view Open, std::string_view Close) {
  std::size_t p = Find(S, Open);
  return p != std::string_view::npos && Find(S, Close, p + Open.size()) != std::string_view::npos;
}

std::string PadRight(std::string_view S, std::string_view Fill, std::int32_t Len) {
  std::string out(S);
  if (Fill.empty()) return out;
  while (static_cast<std::int64_t>(out.size()) < Len) out += Fill;
  return out;
}

std::string PadLeft(std::string_view S, std::string_view Fill, std::int32_t Len) {
  constexpr std::size_t kShortMax = 255;
  std::string out(S.substr(0, kShortMax));
  Fill = Fill.substr(0, kShortMax);
  if (Fill.empty()) return out;
  while (static_cast<std::int64_t>(out.size()) < Len && out.size() < kShortMax) {
    out.insert(0, Fill);
    if (out.size() > kShortMax) out.resize(kShortMax);
  }
  return out;
}
