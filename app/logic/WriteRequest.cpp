#include "WriteRequest.h"

#include <array>
#include <exception>
#include <string_view>

#include "Exceptions.h"
#include "TextUtils.h"
#include "numFormats.h"

namespace {

constexpr std::size_t kHeaderChars = 20;
constexpr std::string_view kTemplateSeparators = " .,-()";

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

// The value as a whole as a 32-bit integer; 0 when it is none.
std::int32_t IntegerOf(const std::string& Value) { return StrToIntDef(Value, 0); }

// The value as a decimal number with "." as the point; 0 when it is none.
long double NumberOf(const std::string& Value) {
  try {
    return StrToFloatDot(Value);
  } catch (const EConvertError&) {
    return 0;
  }
}

// Two characters read as a hexadecimal pair (0 when they are not one).
std::uint8_t PairByte(std::string_view Text, std::size_t At) {
  return At < Text.size() ? HexToByte(Text.substr(At, 2)) : 0;
}

void WriteBytes(TDataWriter& Out, const std::string& Value) {
  std::string rest = Value;
  for (;;) {
    const std::string word = FirstWord(rest);
    if (!CutFirstWord(rest)) break;
    Out.Put(static_cast<std::uint8_t>(IntegerOf(word)));
  }
}

void WriteZString(TDataWriter& Out, const std::string& Value) {
  for (char c : Value) Out.Put(static_cast<std::uint8_t>(c));
}

void WriteShortInt(TDataWriter& Out, const std::string& Value) {
  const std::int32_t v = IntegerOf(Value);
  std::uint8_t b = static_cast<std::uint8_t>(v);
  if (v < 0) b |= 0x80;
  Out.Put(b);
}

void WriteSingle(TDataWriter& Out, const std::string& Value) {
  std::array<std::uint8_t, 4> msbFirst{};
  SingleToBytes(msbFirst, false, NumberOf(Value));  // EOverflow fails the build
  // The analyser reads a SINGLE least significant byte first, as every other
  // multi-byte value.
  for (std::size_t i = 0; i < 4; ++i) Out.PutAt(i, msbFirst[3 - i]);
  Out.Advance(4);
}

void WriteLSingle(TDataWriter& Out, const std::string& Value) {
  // A negative number raises EInvalidOp: the word holds no sign.
  Out.PutLittleEndian(FloatToLSingle(static_cast<double>(NumberOf(Value))), 2);
}

// Year, month, day, hours, minutes, seconds, milliseconds as BCD bytes; the
// fields missing leave their bytes alone, a year that is no integer all eight.
void WriteBcdDateTime(TDataWriter& Out, const std::string& Value) {
  std::string rest = Value;
  for (std::string_view sep : {".", ",", ":", ";", "-"}) ReplaceAll(rest, sep, " ");
  CollapseBlanks(rest);

  auto nextField = [&rest](std::string& Field) {
    Field = FirstWord(rest);
    if (!CutFirstWord(rest)) return false;
    Field = PadLeft(Field, "0", 2);
    return true;
  };

  std::string field;
  if (nextField(field)) {
    std::int32_t year = 0;
    if (TryStrToInt(field, year)) {
      if (year >= 100) field = PadLeft(std::to_string(year % 100), "0", 2);
      Out.PutAt(0, PairByte(field, 0));
      std::size_t offset = 1;
      for (; offset <= 5 && nextField(field); ++offset) Out.PutAt(offset, PairByte(field, 0));
      if (offset == 6 && nextField(field)) {
        field = PadRight(field, "0", 4);
        Out.PutAt(6, PairByte(field, 0));
        Out.PutAt(7, PairByte(field, 2));
      }
    }
  }
  Out.Advance(8);
}

void WriteBcdByte(TDataWriter& Out, const std::string& Value) { Out.Put(PairByte(PadLeft(Value, "0", 2), 0)); }

void EncodeValue(TDataWriter& Out, std::uint8_t DataType, const std::string& Value) {
  switch (DataType) {
    case 1:
    case 2:
      WriteBytes(Out, Value);
      break;
    case 3:
    case 4:
      WriteZString(Out, Value);
      break;
    case 5:
    case 6:
    case 9:
    case 10:
      Out.PutLittleEndian(static_cast<std::uint32_t>(IntegerOf(Value)), 2);
      break;
    case 7:
    case 8:
      WriteShortInt(Out, Value);
      break;
    case 11:
    case 12:
      Out.PutLittleEndian(static_cast<std::uint32_t>(IntegerOf(Value)), 4);
      break;
    case 13:
    case 14:
      WriteLSingle(Out, Value);
      break;
    case 25:
    case 26:
      WriteSingle(Out, Value);
      break;
    case 35:
    case 36:
      WriteBcdDateTime(Out, Value);
      break;
    case 37:
    case 38:
      WriteBcdByte(Out, Value);
      break;
    case 39:
    case 40:
      Out.PutLittleEndian(static_cast<std::uint64_t>(static_cast<std::int64_t>(IntegerOf(Value))), 8);
      break;
    default:
      break;  // a type the writer does not know: nothing, the position stays
  }
}

// One placeholder's text (between its two "%"): its row's value by its type.
void WritePlaceholder(TDataWriter& Out, const std::string& Text, const TRowValueReader& RowValue) {
  std::string rowText = Text;
  std::string typeText = "01";
  if (Text.find(':') != std::string::npos) SplitAt(Text, ":", rowText, typeText);

  std::int32_t row = 0;
  std::uint8_t dataType = 1;
  if (TryStrToInt(rowText, row))
    dataType = HexToByte(FirstTwo(typeText));
  else
    row = 0;  // the header row, read as BYTE words
  const std::string value = row < 0 ? std::string() : Trim(RowValue(row));
  EncodeValue(Out, dataType, value);
}

void ReadDataPart(TDataWriter& Out, std::string_view Data, const TRowValueReader& RowValue) {
  std::size_t i = 0;
  while (i < Data.size()) {
    if (Data[i] == '%') {
      const std::size_t close = Data.find('%', i + 1);
      if (close == std::string_view::npos) {
        ++i;  // a lone "%" is dropped
        continue;
      }
      WritePlaceholder(Out, std::string(Data.substr(i + 1, close - i - 1)), RowValue);
      i = close + 1;
    } else {
      Out.Put(PairByte(Data, i));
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

bool BuildWriteRequest(const std::string& Template, TVQPPacket& Packet, const TRowValueReader& RowValue) {
  // A new record for every request: bytes the template does not write are 0,
  // never what an earlier row's request left in the buffer.
  InitPacket(Packet);
  try {
    const std::string text = PrepareWriteTemplate(Template);
    if (text.size() < kHeaderChars) return false;  // nothing written yet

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
      ReadDataPart(out, std::string_view(text).substr(kHeaderChars), RowValue);
      return true;
    }
  } catch (const std::exception&) {
    // A write past the buffer, a SINGLE overflow, a negative L_SINGLE or
    // anything the row reader raises: no request.
  }
  InitPacket(Packet);
  return false;
}
