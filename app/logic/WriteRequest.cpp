#include "WriteRequest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>

#include "Exceptions.h"
#include "TextUtils.h"
#include "VQPTypes.h"
#include "numFormats.h"

namespace {

constexpr std::size_t kHeaderChars = 20;
constexpr std::string_view kTemplateSeparators = " .,-()";

// The type codes of the encoders (a register by name, the even code after
// each, writes the same).
constexpr std::uint8_t kByte = static_cast<std::uint8_t>(TVQPDataType::BYTE);
constexpr std::uint8_t kZString = static_cast<std::uint8_t>(TVQPDataType::ZSTRING);
constexpr std::uint8_t kWord = static_cast<std::uint8_t>(TVQPDataType::WORD);
constexpr std::uint8_t kShortInt = static_cast<std::uint8_t>(TVQPDataType::SHORTINT);
constexpr std::uint8_t kInteger = static_cast<std::uint8_t>(TVQPDataType::INTEGER);
constexpr std::uint8_t kDWord = static_cast<std::uint8_t>(TVQPDataType::DWORD);
constexpr std::uint8_t kLSingle = static_cast<std::uint8_t>(TVQPDataType::L_SINGLE);
constexpr std::uint8_t kSingle = static_cast<std::uint8_t>(TVQPDataType::SINGLE);
constexpr std::uint8_t kBcdLongDateTime = static_cast<std::uint8_t>(TVQPDataType::BCD_LONG_DATETIME);
constexpr std::uint8_t kBcdByte = static_cast<std::uint8_t>(TVQPDataType::BCD_BYTE);
constexpr std::uint8_t kQWord = static_cast<std::uint8_t>(TVQPDataType::QWORD);

// The first L_SINGLE value whose exponent no longer fits the word's six bits
// (the encoder would give its largest word, 9.99E31, instead).
constexpr long double kLSingleBeyond = 1e32L;

// Raised when an element would write past the data buffer; caught by the builder.
class EWriteBeyondBuffer : public Exception {};

// The data bytes of one request being written, from position 0 on. A byte
// may only land inside the buffer; the position itself may run past it (a
// date-time whose later fields are missing advances by 8 all the same).
class TDataWriter {
public:
  explicit TDataWriter(TVQPDataBuffer& data) : data_(data) {}

  std::size_t Position() const noexcept { return position_; }
  void Advance(std::size_t n) noexcept { position_ += n; }

  // Writes B at the position + Offset, without advancing.
  void PutAt(std::size_t Offset, std::uint8_t B) {
    const std::size_t at = position_ + Offset;
    if (at >= data_.size()) throw EWriteBeyondBuffer();
    data_[at] = B;
  }
  // Writes the Count low bytes of V, least significant first, and advances.
  void PutLittleEndian(std::uint64_t V, std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i) PutAt(i, static_cast<std::uint8_t>(V >> (8 * i)));
    Advance(Count);
  }
  void Put(std::uint8_t B) { PutLittleEndian(B, 1); }

private:
  TVQPDataBuffer& data_;
  std::size_t position_ = 0;
};

// The program's integer form (blanks before, an optional sign, decimal digits
// or hexadecimal digits after "$", "X" or "0X") with the range of a word of
// Bits bits taken signed or unsigned, -2^(Bits-1) .. 2^Bits - 1: an engineer
// types -1 for a word of ones as readily as 65535. Word gets the value's two's
// complement, of which the type sends its low bits.
bool ReadWordValue(std::string_view S, unsigned Bits, std::uint64_t& Word) {
  const std::uint64_t positiveLimit = Bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << Bits) - 1;
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!TryReadIntegerForm(S, positiveLimit, std::uint64_t{1} << (Bits - 1), negative, magnitude)) return false;
  Word = negative ? ~magnitude + 1 : magnitude;
  return true;
}

// A decimal number with "." or "," as its point; False for any other text and
// for a value no float holds.
bool ReadNumber(const std::string& Value, long double& Number) {
  std::string text = Value;
  std::replace(text.begin(), text.end(), ',', '.');
  try {
    Number = StrToFloatDot(text);
  } catch (const EConvertError&) {
    return false;
  }
  return std::isfinite(Number);
}

bool AllDecimalDigits(std::string_view Text, std::size_t MostDigits) {
  return !Text.empty() && Text.size() <= MostDigits &&
         std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllHexDigits(std::string_view Text, std::size_t MostDigits) {
  return !Text.empty() && Text.size() <= MostDigits && std::all_of(Text.begin(), Text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
         });
}

// A value the grid shows in hexadecimal, as the integer form reads it: its
// words marked as hexadecimal ("0100" reads 256, not 100).
std::string MarkedHex(const std::string& Value) {
  std::string marked;
  std::string rest = Value;
  for (;;) {
    std::string word = FirstWord(rest);
    if (!CutFirstWord(rest)) break;
    if (!marked.empty()) marked += ' ';
    // Only digits get the mark: anything else stays what it is, and is refused.
    marked += AllHexDigits(word, word.size()) ? "$" + word : word;
  }
  return marked;
}

// Two characters read as a hexadecimal pair (0 when they are not one).
std::uint8_t PairByte(std::string_view Text, std::size_t At) {
  return At < Text.size() ? HexToByte(Text.substr(At, 2)) : 0;
}

// The blank-separated words of a value.
std::vector<std::string> WordsOf(const std::string& Value) {
  std::vector<std::string> words;
  std::string rest = Value;
  for (;;) {
    std::string word = FirstWord(rest);
    if (!CutFirstWord(rest)) break;
    words.push_back(std::move(word));
  }
  return words;
}

// The fields of a date-time value: every ".", ",", ":", ";" and "-" counts as
// a blank, and runs of blanks as one.
std::vector<std::string> DateTimeFieldsOf(const std::string& Value) {
  std::string text = Value;
  for (std::string_view sep : {".", ",", ":", ";", "-"}) ReplaceAll(text, sep, " ");
  CollapseBlanks(text);
  return WordsOf(text);
}

constexpr std::size_t kDateTimeFields = 7;

// Year, month, day, hours, minutes, seconds, milliseconds, each of decimal
// digits: the year and the milliseconds up to four, the rest up to two. A
// field with more digits, or an eighth field, would lose digits on the way.
bool IsBcdDateTime(const std::string& Value) {
  const std::vector<std::string> fields = DateTimeFieldsOf(Value);
  if (fields.empty() || fields.size() > kDateTimeFields) return false;
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (!AllDecimalDigits(fields[k], k == 0 || k == kDateTimeFields - 1 ? 4 : 2)) return false;
  return true;
}

// The words as bytes; False when one of them is no integer -128..255.
bool ReadByteWords(const std::string& Value, std::vector<std::uint8_t>& Bytes) {
  for (const std::string& word : WordsOf(Value)) {
    std::uint64_t v = 0;
    if (!ReadWordValue(word, 8, v)) return false;
    Bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

void WriteBcdDateTime(TDataWriter& Out, const std::string& Value) {
  const std::vector<std::string> fields = DateTimeFieldsOf(Value);
  // The year modulo 100 in two digits: "2024" gives 24, "7" and "007" give 07.
  Out.PutAt(0, PairByte(PadLeft(std::to_string(StrToInt(fields[0]) % 100), "0", 2), 0));
  for (std::size_t k = 1; k < fields.size(); ++k) {
    std::string field = PadLeft(fields[k], "0", 2);
    if (k < kDateTimeFields - 1) {
      Out.PutAt(k, PairByte(field, 0));
    } else {
      field = PadRight(field, "0", 4);
      Out.PutAt(6, PairByte(field, 0));
      Out.PutAt(7, PairByte(field, 2));
    }
  }
  Out.Advance(8);
}

// The bytes of a value the grid shows in hexadecimal. Integers and BYTE words
// read it in base 16; a BCD_BYTE's hexadecimal text is its own pair of
// digits; a string takes its characters; floating and date-time values are
// refused, since their digits could belong to a value of any type.
bool EncodeShownHexValue(TDataWriter& Out, std::uint8_t DataType, const std::string& Value);

// The bytes a value takes under its type. False, writing nothing, when the
// type cannot carry it; the caller decides what then stands in its place.
bool EncodeValue(TDataWriter& Out, std::uint8_t DataType, const std::string& Value, bool ShownHex) {
  if (ShownHex) return EncodeShownHexValue(Out, DataType, Value);
  std::uint64_t word = 0;
  switch (VQPValueType(DataType)) {
    case kByte: {
      std::vector<std::uint8_t> bytes;
      if (!ReadByteWords(Value, bytes)) return false;
      for (std::uint8_t b : bytes) Out.Put(b);
      return true;
    }
    case kZString:
      for (char c : Value) Out.Put(static_cast<std::uint8_t>(c));
      return true;
    case kWord:
    case kInteger:
      if (!ReadWordValue(Value, 16, word)) return false;
      Out.PutLittleEndian(word, 2);
      return true;
    case kShortInt:
      if (!ReadWordValue(Value, 8, word)) return false;
      Out.Put(static_cast<std::uint8_t>(word));
      return true;
    case kDWord:
      if (!ReadWordValue(Value, 32, word)) return false;
      Out.PutLittleEndian(word, 4);
      return true;
    case kQWord:
      if (!ReadWordValue(Value, 64, word)) return false;
      Out.PutLittleEndian(word, 8);
      return true;
    case kLSingle: {
      // The word holds no sign, and its exponent stops at 31.
      long double number = 0;
      if (!ReadNumber(Value, number) || number < 0 || number >= kLSingleBeyond) return false;
      Out.PutLittleEndian(FloatToLSingle(static_cast<double>(number)), 2);
      return true;
    }
    case kSingle: {
      long double number = 0;
      if (!ReadNumber(Value, number)) return false;
      std::array<std::uint8_t, 4> msbFirst{};
      try {
        SingleToBytes(msbFirst, false, number);
      } catch (const EOverflow&) {
        return false;
      }
      // The analyser reads a SINGLE least significant byte first, as every
      // other multi-byte value.
      for (std::size_t i = 0; i < 4; ++i) Out.PutAt(i, msbFirst[3 - i]);
      Out.Advance(4);
      return true;
    }
    case kBcdLongDateTime:
      if (!IsBcdDateTime(Value)) return false;
      WriteBcdDateTime(Out, Value);
      return true;
    case kBcdByte:
      // Decimal digits only: the analyser reads the byte's two nibbles as such.
      if (!AllDecimalDigits(Value, 2)) return false;
      Out.Put(PairByte(PadLeft(Value, "0", 2), 0));
      return true;
    default:
      return true;  // a type the writer does not know: nothing, the position stays
  }
}

bool EncodeShownHexValue(TDataWriter& Out, std::uint8_t DataType, const std::string& Value) {
  switch (VQPValueType(DataType)) {
    case kByte:
    case kWord:
    case kInteger:
    case kShortInt:
    case kDWord:
    case kQWord:
      return EncodeValue(Out, DataType, MarkedHex(Value), false);
    case kBcdByte:
      if (!AllHexDigits(Value, 2)) return false;
      Out.Put(PairByte(PadLeft(Value, "0", 2), 0));
      return true;
    case kLSingle:
    case kSingle:
    case kBcdLongDateTime:
      return false;
    default:
      return EncodeValue(Out, DataType, Value, false);
  }
}

// What stands for a text that is no value of the type (the header row's
// captions): zeros of the type's width, one per BYTE word, and a date-time's
// eight bytes left as they are.
void EncodeNoValue(TDataWriter& Out, std::uint8_t DataType, const std::string& Value) {
  switch (VQPValueType(DataType)) {
    case kByte:
      for (const std::string& word : WordsOf(Value)) {
        std::uint64_t v = 0;
        Out.Put(ReadWordValue(word, 8, v) ? static_cast<std::uint8_t>(v) : 0);
      }
      break;
    case kWord:
    case kInteger:
    case kLSingle:
      Out.PutLittleEndian(0, 2);
      break;
    case kShortInt:
    case kBcdByte:
      Out.Put(0);
      break;
    case kDWord:
    case kSingle:
      Out.PutLittleEndian(0, 4);
      break;
    case kQWord:
      Out.PutLittleEndian(0, 8);
      break;
    case kBcdLongDateTime:
      Out.Advance(8);
      break;
    default:
      break;  // a string is always a value; an unknown type writes nothing
  }
}

struct TBuildState {
  TDataWriter& Out;
  const TRowValueReader& RowValue;
  const TRowHexReader& RowShownHex;
  std::vector<TWriteValueFault>& Faults;
};

// One placeholder's text (between its two "%"): its row's value by its type.
void WritePlaceholder(TBuildState& State, const std::string& Text) {
  std::string rowText = Text;
  std::string typeText = "01";
  if (Text.find(':') != std::string::npos) SplitAt(Text, ":", rowText, typeText);

  std::int32_t row = 0;
  std::uint8_t dataType = 1;
  if (TryStrToInt(rowText, row))
    dataType = HexToByte(FirstTwo(typeText));
  else
    row = 0;  // the header row, read as BYTE words
  const std::string value = row < 0 ? std::string() : Trim(State.RowValue(row));
  // The header row's captions are never digits of a value.
  const bool hex = row > 0 && State.RowShownHex && State.RowShownHex(row);
  if (EncodeValue(State.Out, dataType, value, hex)) return;
  // The request is not sent, but the rest of the template is still read, so
  // that every value that does not fit is named and a template that cannot be
  // built at all is told apart.
  EncodeNoValue(State.Out, dataType, value);
  if (row != 0) State.Faults.push_back({row, dataType, value, hex});
}

void ReadDataPart(TBuildState& State, std::string_view Data) {
  std::size_t i = 0;
  while (i < Data.size()) {
    if (Data[i] == '%') {
      const std::size_t close = Data.find('%', i + 1);
      if (close == std::string_view::npos) {
        ++i;  // a lone "%" is dropped
        continue;
      }
      WritePlaceholder(State, std::string(Data.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else {
      State.Out.Put(PairByte(Data, i));
      i += 2;
    }
  }
}

}  // namespace

std::string WriteValueOf(const std::string& NewValue, const std::string& CurrentValue) {
  std::string value = Trim(NewValue);
  return value.empty() ? Trim(CurrentValue) : value;
}

std::string PrepareWriteTemplate(const std::string& Template) {
  std::string text = Trim(Template);
  std::erase_if(text, [](char c) { return kTemplateSeparators.find(c) != std::string_view::npos; });
  return text;
}

TWriteBuild BuildWriteRequest(const std::string& Template, TVQPPacket& Packet, const TRowValueReader& RowValue,
                              std::vector<TWriteValueFault>& Faults, const TRowHexReader& RowShownHex) {
  // A new record for every request: bytes the template does not write are 0,
  // never what an earlier row's request left in the buffer.
  InitPacket(Packet);
  std::vector<TWriteValueFault> faults;
  try {
    const std::string text = PrepareWriteTemplate(Template);
    if (text.size() < kHeaderChars) return TWriteBuild::NotBuilt;  // nothing written yet

    std::array<std::uint8_t, 10> header{};
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = PairByte(text, 2 * i);
    Packet.DstAddr = MakeAddr(header[0], header[1], header[2]);
    Packet.SrcAddr = MakeAddr(header[3], header[4], header[5]);
    Packet.Command = header[6];
    Packet.DataType = header[7];
    const std::int32_t length = header[8] + 256 * header[9];
    if (length <= kVQPMaxDataLength) {
      Packet.DataLength = length;
      TDataWriter out(Packet.Data);
      TBuildState state{out, RowValue, RowShownHex, faults};
      ReadDataPart(state, std::string_view(text).substr(kHeaderChars));
      if (faults.empty()) return TWriteBuild::Built;
      InitPacket(Packet);
      Faults.insert(Faults.end(), faults.begin(), faults.end());
      return TWriteBuild::ValueRefused;
    }
  } catch (const std::exception&) {
    // A write past the buffer or anything the row reader raises: no request.
  }
  InitPacket(Packet);
  return TWriteBuild::NotBuilt;
}

bool BuildWriteRequest(const std::string& Template, TVQPPacket& Packet, const TRowValueReader& RowValue,
                       const TRowHexReader& RowShownHex) {
  std::vector<TWriteValueFault> faults;
  return BuildWriteRequest(Template, Packet, RowValue, faults, RowShownHex) == TWriteBuild::Built;
}

std::string WriteTemplateOf(TDeviceDescription& Description, std::int32_t Row) {
  if (Row < 1 || !Description.RegWriteTemplates || Description.RegWriteTemplates->Count() < Row) return {};
  const TParamListItem* entry = Description.RegWriteTemplates->Find(Row - 1);
  return entry ? entry->Text : std::string();
}

std::vector<TWriteValueFault> FindWriteValueFaults(TDeviceDescription& Description, const TRegistersStore& Store,
                                                   const TRowValueReader& RowValue,
                                                   const TRowHexReader& RowShownHex) {
  std::vector<TWriteValueFault> faults;
  TVQPPacket scratch;
  const int lastRow = Store.RowCount() - 1;
  for (int row = 1; row <= lastRow; ++row) {
    if (Trim(Store.NewValue(row)).empty()) continue;
    const std::string templ = WriteTemplateOf(Description, row);
    if (templ.empty()) continue;
    std::vector<TWriteValueFault> rowFaults;
    if (BuildWriteRequest(templ, scratch, RowValue, rowFaults, RowShownHex) == TWriteBuild::ValueRefused)
      faults.insert(faults.end(), rowFaults.begin(), rowFaults.end());
  }
  // A row that feeds several templates, or its own and another's, is named
  // once for each type it is read as.
  std::stable_sort(faults.begin(), faults.end(),
                   [](const TWriteValueFault& a, const TWriteValueFault& b) { return a.Row < b.Row; });
  std::vector<TWriteValueFault> once;
  for (TWriteValueFault& f : faults) {
    const bool named = std::any_of(once.begin(), once.end(), [&f](const TWriteValueFault& g) {
      return g.Row == f.Row && VQPValueType(g.DataType) == VQPValueType(f.DataType);
    });
    if (!named) once.push_back(std::move(f));
  }
  return once;
}

TWriteValueRule WriteValueRuleOf(std::uint8_t DataType) {
  switch (VQPValueType(DataType)) {
    case kByte: return {"BYTE", TWriteValueKind::ByteWords, "-128..255"};
    case kZString: return {"ZSTRING", TWriteValueKind::String, ""};
    case kWord: return {"WORD", TWriteValueKind::Integer, "-32768..65535"};
    case kShortInt: return {"SHORTINT", TWriteValueKind::Integer, "-128..255"};
    case kInteger: return {"INTEGER", TWriteValueKind::Integer, "-32768..65535"};
    case kDWord: return {"DWORD", TWriteValueKind::Integer, "-2147483648..4294967295"};
    case kQWord: return {"QWORD", TWriteValueKind::Integer, "-9223372036854775808..18446744073709551615"};
    case kLSingle: return {"L_SINGLE", TWriteValueKind::Number, "0..9.99E31"};
    case kSingle: return {"SINGLE", TWriteValueKind::Number, "-3.40282E38..3.40282E38"};
    case kBcdLongDateTime: return {"BCD_LONG_DATETIME", TWriteValueKind::BcdDateTime, ""};
    case kBcdByte: return {"BCD_BYTE", TWriteValueKind::BcdByte, "0..99"};
    default: return {ByteToHex(DataType), TWriteValueKind::None, ""};
  }
}
