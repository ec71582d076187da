#pragma once
// Stateless text helpers shared by every layer: bytes to hexadecimal text and
// back, field and word cutting of the line-oriented texts (packet texts,
// settings lines, description tables, write templates), number texts with "."
// as the decimal point whatever the locale, and the program-wide rule for
// reading an integer from a text.
//
// Texts are single-byte Windows-1251 std::string. Read-only text arguments are
// std::string_view (a std::string, a literal or a view all pass); routines that
// change a text take std::string&. Byte blocks are std::span: a routine reads
// and writes only inside the span it is given. Every search is byte by byte,
// case-sensitive, finds the first occurrence from the start, and treats an
// empty marker or delimiter as absent.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The digit of each nibble value 0..15.
inline constexpr std::string_view HexDigits = "0123456789ABCDEF";

// ---- General text helpers -------------------------------------------------

// Removes leading and trailing characters with codes 0 to 32.
std::string Trim(std::string_view S);
// Removes leading characters with codes 0 to 32.
std::string TrimLeft(std::string_view S);
// Removes trailing characters with codes 0 to 32.
std::string TrimRight(std::string_view S);
// Turns the letters a..z into A..Z; every other byte (Cyrillic included) stays.
std::string UpperCase(std::string_view S);

// ---- Integers -----------------------------------------------------------------
// A text is an integer when, taken as a whole, it is optional leading blanks,
// an optional "+" or "-", and either decimal digits or hexadecimal digits after
// "$", "X" or "0X" (either case), with a value that fits 32 signed bits. An
// empty text, or one with anything after the digits (a trailing blank too), is
// not. Every conversion of a typed or stored text to an integer goes through
// these three.

// The integer form read as a sign and a magnitude, the magnitude limited to
// PositiveLimit or NegativeLimit by the sign; False (nothing set) for any other
// text. The 32-bit readers below use it, and so do readers of wider words.
bool TryReadIntegerForm(std::string_view S, std::uint64_t PositiveLimit, std::uint64_t NegativeLimit,
                        bool& Negative, std::uint64_t& Magnitude);
// True, with Negative set, when S is written in the integer form, however many
// digits it has (its value is not read): a number too long for any word is
// still told from a text that is no number.
bool HasIntegerForm(std::string_view S, bool& Negative);
// Raises EConvertError "'<S>' is not a valid integer value" when S is not an integer.
std::int32_t StrToInt(std::string_view S);
// True and Value set when S is an integer; otherwise False and Value untouched.
bool TryStrToInt(std::string_view S, std::int32_t& Value);
// The value of S, or Default when S is not an integer.
std::int32_t StrToIntDef(std::string_view S, std::int32_t Default);

// ---- Bytes, hexadecimal and decimal pairs ------------------------------------

// Two upper-case hexadecimal digits: 10 gives "0A".
std::string ByteToHex(std::uint8_t B);
// For each of the first Count bytes of B its two digits and a blank ("01 AB FF ");
// every byte of B when Count exceeds its size; "" when Count <= 0.
std::string BytesToHexText(std::span<const std::uint8_t> B, std::int32_t Count);
// The first two characters of S (after trimming, a..z upper-cased) as a
// hexadecimal pair; 0 when there are fewer than two or either is not a digit.
// "1234" reads as 0x12.
std::uint8_t HexToByte(std::string_view S);
// The rule of HexToByte: two decimal digits give their packed BCD byte ("42" -> 0x42).
std::uint8_t StrToBCD(std::string_view S);
// The checks of HexToByte, value 10 * first + second ("42" -> 42, "FF" -> 165).
std::uint8_t DecToByte(std::string_view S);
// Every byte of B becomes 0.
void ZeroFill(std::span<std::uint8_t> B);
// Exchanges B[I] and B[J] when both indices lie inside B; otherwise nothing.
void SwapBytes(std::int32_t I, std::int32_t J, std::span<std::uint8_t> B);

// ---- IEEE single and decimal-point conversions -----------------------------------

// The IEEE single held in B[0..3], most significant byte first. IsNaN is set for
// a NaN (exponent all ones, mantissa not zero), and the result is then 0; an
// infinity is returned as such with IsNaN clear. Bytes missing from a span
// shorter than four read as 0.
long double BytesToSingle(std::span<const std::uint8_t> B, bool& IsNaN);
// Writes V rounded to the nearest IEEE single into B[0..3], most significant
// byte first; with IsNaN set, 7F FF FF FF whatever V is. Only the bytes that
// lie inside B are written. Raises EOverflow when a finite V exceeds the range
// of a single.
void SingleToBytes(std::span<std::uint8_t> B, bool IsNaN, long double V);

// The float formats of FloatToStrFDot.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// Reads S as a float with "." (or the locale's own separator) as the decimal
// point: blanks around, an optional sign, digits with at most one decimal
// point, an optional exponent ("E"/"e", optional sign, digits). Raises
// EConvertError "'<S>' is not a valid floating point value" for any other text
// and for a value beyond the range of long double; a value too small for it
// reads as 0.
long double StrToFloatDot(std::string_view S);
// V in the given format with "." as the decimal point, in every locale.
// ffExponent: Precision significant digits, "E", the exponent's sign and at
// least Digits exponent digits (1230, 7, 1 -> "1.230000E+3"). ffGeneral:
// Precision significant digits, no trailing zeros, scientific below 0.00001 or
// beyond Precision integer digits. ffFixed: Digits decimals (scientific beyond
// Precision integer digits). ffNumber: as ffFixed with "," between thousands.
// Infinities give "INF" and "-INF", a NaN gives "NAN".
std::string FloatToStrFDot(long double V, TFloatFormat Format, std::int32_t Precision,
                           std::int32_t Digits);
// V in the general format with 15 significant digits and "." as the decimal point.
std::string FloatToStrDot(long double V);

// ---- Editing a text in place -------------------------------------------------------

// Deletes the first occurrence of Sub again and again until S holds none (an
// occurrence formed by a deletion goes too).
void DeleteAll(std::string& S, std::string_view Sub);
// Every run of two or more blanks becomes one blank (tabs stay).
void CollapseBlanks(std::string& S);
// Removes bracketed comments: while S holds both markers, deletes from the
// first Open through the end of the first Close. A Close that ends before the
// first Open is passed over: the Open pairs with the first Close from its own
// start on, and when there is none S is left as it is.
void DeleteBetween(std::string& S, std::string_view Open, std::string_view Close);
// Cuts S from the first "//" to its end.
void DeleteLineComment(std::string& S);
// Replaces every occurrence of Old, left to right, by New; inserted text is not
// searched again. Old empty or equal to New leaves S unchanged.
void ReplaceAll(std::string& S, std::string_view Old, std::string_view New);

// ---- Fields, words and fill ------------------------------------------------------------

// The first two characters of S (fewer when S is shorter).
std::string FirstTwo(std::string_view S);
// Deletes the first two characters (all when fewer), then trims the start;
// True when S had at least two characters.
bool CutFirstTwo(std::string& S);
// S trimmed at its start, up to its first blank (all of it without a blank).
std::string FirstWord(std::string_view S);
// Trims the start; with a blank left, deletes through the first blank and trims
// the start again, otherwise empties S. True when S was not empty after the
// first trim.
bool CutFirstWord(std::string& S);
// The part of S before the first Delim; all of S when Delim does not occur.
std::string CopyBefore(std::string_view S, std::string_view Delim);
// Deletes S from its start through the end of the first Delim and returns True;
// without Delim, empties S and returns False.
bool CutThrough(std::string& S, std::string_view Delim);
// Left gets the part before the first Delim, Right the part after it; both ""
// when Delim does not occur.
void SplitAt(std::string_view S, std::string_view Delim, std::string& Left, std::string& Right);
// S without everything through the end of the first Open (when present), then
// without everything from the first Close behind it (when present):
// "a#b#c" with "#", "#" gives "b".
std::string ExtractBetween(std::string_view S, std::string_view Open, std::string_view Close);
// True when S holds Open and the part after the end of the first Open holds Close.
bool HasPair(std::string_view S, std::string_view Open, std::string_view Close);
// S with Fill appended while it is shorter than Len (may end longer than Len).
// An empty Fill returns S unchanged.
std::string PadRight(std::string_view S, std::string_view Fill, std::int32_t Len);
// A short text (at most 255 characters): Fill is put in front while the text is
// shorter than Len and than 255, cutting to the first 255 characters each time.
// S and Fill are first cut to 255 characters; an empty Fill returns S so cut.
std::string PadLeft(std::string_view S, std::string_view Fill, std::int32_t Len);
