#include "VQPValueRender.h"

#include <cmath>
#include <string_view>

#include "Codepage.h"
#include "TextUtils.h"
#include "numFormats.h"

namespace {

constexpr std::uint8_t kByte = 1;
constexpr std::uint8_t kZString = 3;
constexpr std::uint8_t kWord = 5;
constexpr std::uint8_t kShortInt = 7;
constexpr std::uint8_t kInteger = 9;
constexpr std::uint8_t kDWord = 11;
constexpr std::uint8_t kLSingle = 13;
constexpr std::uint8_t kSSingle = 15;
constexpr std::uint8_t kArray = 17;
constexpr std::uint8_t kArraySlice = 19;
constexpr std::uint8_t kArraySliceText = 20;
constexpr std::uint8_t kZString21 = 21;
constexpr std::uint8_t kZString23 = 23;
constexpr std::uint8_t kSingle = 25;
constexpr std::uint8_t kMSingle = 27;
constexpr std::uint8_t kWZString = 29;
constexpr std::uint8_t kLongDateTime = 31;
constexpr std::uint8_t kRavexAddr = 33;
constexpr std::uint8_t kBcdLongDateTime = 35;
constexpr std::uint8_t kBcdByte = 37;
constexpr std::uint8_t kQWord = 39;
constexpr std::uint8_t kStruct = 125;

// How a number, date or address type reads and shows its values.
struct TNumberForm {
  std::uint8_t Bytes = 0;  // 0: not such a type
  bool HexInWireOrder = false;
  std::int32_t HexWidth = 0;
  std::int32_t DecimalWidth = 0;
};

TNumberForm NumberForm(std::uint8_t valueType) {
  switch (valueType) {
    case kByte: return {1, false, 2, 3};
    case kWord: return {2, false, 4, 5};
    case kShortInt: return {1, false, 2, 4};
    case kInteger: return {2, false, 4, 6};
    case kDWord: return {4, false, 8, 10};
    case kLSingle: return {2, false, 4, 9};
    case kSSingle: return {2, false, 4, 9};
    case kSingle: return {4, false, 8, 14};
    case kMSingle: return {4, false, 8, 14};
    case kLongDateTime: return {8, false, 16, 23};
    case kRavexAddr: return {3, false, 6, 11};
    case kBcdLongDateTime: return {8, true, 16, 23};
    case kBcdByte: return {1, false, 2, 3};
    // QWORD keeps the widths of DWORD: its 16 hexadecimal digits are never filled.
    case kQWord: return {8, false, 8, 10};
    default: return {};
  }
}

bool IsArrayForm(std::uint8_t valueType) {
  return valueType == kArray || valueType == kArraySlice || valueType == kArraySliceText;
}

bool IsZString(std::uint8_t valueType) {
  return valueType == kZString || valueType == kZString21 || valueType == kZString23;
}

std::string FloatText(long double v) { return FloatToStrFDot(v, TFloatFormat::ffExponent, 7, 1); }

std::string Num(std::int64_t v) { return std::to_string(v); }

// The decimal text of one value; b holds its bytes in wire order.
std::string DecimalText(std::uint8_t valueType, const std::uint8_t* b, const std::string_view* pairs) {
  auto word = [&](int i) { return static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8)); };
  switch (valueType) {
    case kByte: return Num(b[0]);
    case kShortInt: return Num(static_cast<std::int8_t>(b[0]));
    case kWord: return Num(word(0));
    case kInteger: return Num(static_cast<std::int16_t>(word(0)));
    case kDWord:
      return Num(static_cast<std::int64_t>(b[0]) | static_cast<std::int64_t>(b[1]) << 8 |
                 static_cast<std::int64_t>(b[2]) << 16 | static_cast<std::int64_t>(b[3]) << 24);
    case kQWord: {
      std::uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
      return Num(static_cast<std::int64_t>(v));
    }
    case kLSingle: return FloatText(LSingleToFloat(word(0)));
    case kSSingle: return FloatText(SSingleToFloat(word(0)));
    case kSingle: {
      const std::uint8_t msbFirst[4] = {b[3], b[2], b[1], b[0]};
      bool isNaN = false;
      long double v = BytesToSingle(msbFirst, isNaN);
      return FloatText(isNaN ? 0.0L : v);
    }
    case kMSingle: {
      std::int32_t mantissa = (b[3] & 0x7F) << 16 | b[2] << 8 | b[1];
      if (mantissa == 0) return FloatText(0.0L);
      long double v = static_cast<long double>(mantissa) * std::pow(10.0L, static_cast<int>(b[0]) - 127);
      return FloatText((b[3] & 0x80) != 0 ? -v : v);
    }
    case kLongDateTime:
      return Num(b[5]) + "." + Num(b[6]) + "." + Num(b[7]) + " " + Num(b[4]) + ":" + Num(b[3]) + ":" +
             Num(b[2]) + "." + Num(word(0));
    case kBcdLongDateTime: {
      auto d = [&](int i) { return static_cast<std::int64_t>(DecToByte(pairs[i])); };
      return Num(2000 + d(0)) + "." + Num(d(1)) + "." + Num(d(2)) + " " + Num(d(3)) + ":" + Num(d(4)) + ":" +
             Num(d(5)) + "." + Num(d(6) * 100 + d(7));
    }
    case kRavexAddr: return Num(b[2]) + "." + Num(b[1]) + "." + Num(b[0]);
    case kBcdByte: return Num(DecToByte(pairs[0]));
    default: return std::string();
  }
}

}  // namespace

void TVQPValueRenderer::DecodeValues(TVQPDataBlock& block, std::uint8_t dataType, bool inner) {
  // An array whose elements are arrays renders them with the rest of the block
  // and leaves nothing behind, so a chain of nested arrays is rendered here in
  // one loop rather than by recursion: 2048 nested array bytes cost neither
  // stack nor more than linear time. The only array that reads another header
  // is the innermost one, after an unsupported element type.
  std::uint8_t type = VQPValueType(dataType);
  std::uint8_t innermostArray = 0;
  for (;;) {
    if (IsArrayForm(type)) {
      if (block.Empty()) return;
      innermostArray = type;
      std::uint8_t elementType = 0;
      if (!ArrayHeader(block, type, elementType)) {
        // What follows bounds that are no numbers cannot be told apart from
        // them: it is not rendered, as after an unsupported type.
        block.Skip();
        complete_ = false;
        return;
      }
      type = VQPValueType(elementType);
      inner = true;
      continue;
    }
    if (type == kStruct) {
      while (!block.Empty()) RenderStructRecord(block);
      return;
    }
    if (IsZString(type)) {
      RenderZStrings(block, type);
      return;
    }
    if (type == kWZString) {
      RenderWideStrings(block);
      return;
    }
    if (NumberForm(type).Bytes != 0) {
      RenderNumbers(block, type, inner);
      return;
    }
    line_ += "<unsupported>";
    if (innermostArray == 0 || block.Empty()) return;
    type = innermostArray;
  }
}

bool TVQPValueRenderer::ArrayHeader(TVQPDataBlock& block, std::uint8_t arrayType, std::uint8_t& elementType) {
  std::string_view elementPair = block.TakePair();
  elementType = HexToByte(elementPair);
  line_ += "arr of ";
  line_ += elementPair;
  line_ += ' ';
  if (arrayType != kArray) {
    std::int64_t first = 0;
    std::int64_t count = 0;
    if (arrayType == kArraySlice) {
      first = block.TakeByte();
      first |= static_cast<std::int64_t>(block.TakeByte()) << 8;
      count = block.TakeByte();
      count |= static_cast<std::int64_t>(block.TakeByte()) << 8;
    } else {
      // The bounds come from the wire: a device (or any other on the bus) may
      // send letters, nothing or a number too large. The line then says so
      // and shows both texts as they came.
      const std::string firstText = block.TakeUntilZeroByte();
      const std::string countText = block.TakeUntilZeroByte();
      std::int32_t firstValue = 0;
      std::int32_t countValue = 0;
      if (!TryStrToInt(firstText, firstValue) || !TryStrToInt(countText, countValue)) {
        line_ += "<invalid slice bounds \"" + firstText + "\" \"" + countText + "\">";
        return false;
      }
      first = firstValue;
      count = countValue;
    }
    line_ += '[';
    line_ += Num(first);
    line_ += "..";
    line_ += Num(first + count - 1);
    line_ += "] ";
  }
  line_ += "= ";
  return true;
}

void TVQPValueRenderer::RenderNumbers(TVQPDataBlock& block, std::uint8_t type, bool inner) {
  const TNumberForm form = NumberForm(type);
  const int sw = VQPShowHexSwitch(type);
  const bool hex = sw >= 0 && settings_.ShowHex[static_cast<std::size_t>(sw)];
  const bool oneItemPerRun =
      type == kBcdByte ||
      (type == kByte && (!inner || settings_.InnerByteItems == TVQPInnerByteItems::PerRendering));
  std::string run;
  std::string text;
  std::string_view pairs[8];
  std::uint8_t bytes[8];
  while (!block.Empty()) {
    for (int i = 0; i < form.Bytes; ++i) {
      pairs[i] = block.TakePair();
      bytes[i] = HexToByte(pairs[i]);
    }
    if (hex) {
      // The value's own pairs, as the block held them.
      text.clear();
      for (int i = 0; i < form.Bytes; ++i) text += pairs[form.HexInWireOrder ? i : form.Bytes - 1 - i];
    } else {
      text = DecimalText(type, bytes, pairs);
    }
    if (settings_.AlignElements) text = PadRight(text, " ", hex ? form.HexWidth : form.DecimalWidth);
    line_ += text;
    line_ += ' ';
    if (oneItemPerRun) {
      run += text;
      run += ' ';
    } else {
      AddValue(std::move(text), hex);
    }
  }
  if (oneItemPerRun) AddValue(std::move(run), hex);
}

void TVQPValueRenderer::AddValue(std::string text, bool hex) {
  values_.Add(hex ? 1 : 0, std::move(text), 0.0L);
}

void TVQPValueRenderer::EmitString(const std::string& text) {
  line_ += text;
  line_ += ' ';
  values_.AddText(text);
}

void TVQPValueRenderer::RenderZStrings(TVQPDataBlock& block, std::uint8_t type) {
  std::string current;
  while (!block.Empty()) {
    std::string_view pair = block.TakePair();
    if (pair == "00") {
      EmitString(current);
      current.clear();
    } else {
      current += static_cast<char>(HexToByte(pair));
    }
  }
  // Only ZSTRING shows a string that the block ended before its 00.
  if (type == kZString && !current.empty()) EmitString(current);
}

void TVQPValueRenderer::RenderWideStrings(TVQPDataBlock& block) {
  std::string current;
  while (!block.Empty()) {
    std::string_view low = block.TakePair();
    std::string_view high = block.TakePair();
    if (low == "00" && high == "00") {
      EmitString(current);
      current.clear();
    } else {
      current += Utf16UnitToCp1251(static_cast<std::uint16_t>(HexToByte(low) | HexToByte(high) << 8));
    }
  }
}

std::size_t TVQPValueRenderer::MemberSize(TVQPDataBlock& block, std::uint8_t memberType) {
  switch (memberType) {
    case 1: case 2: case 7: case 8: case 37: case 38:
      return 1;
    case 5: case 6: case 9: case 10: case 13: case 14: case 15: case 16:
      return 2;
    case 33: case 34:
      return 3;
    case 11: case 12: case 25: case 26: case 27: case 28:
      return 4;
    case 31: case 32: case 35: case 36: case 39: case 40:
      return 8;
    case 3: case 4: case 21: case 22: case 23: case 24: {
      // Through the first byte 00; a string without one takes a single byte.
      std::size_t before = block.BytesBeforeZeroByte();
      return before == TVQPDataBlock::npos ? 1 : before + 1;
    }
    case 29: case 30: {
      // Through the first 16-bit unit 0000 counted in whole units from the
      // member's start; a string without one runs to the end of the block.
      std::size_t through = block.BytesThroughZeroUnit();
      return through == TVQPDataBlock::npos ? block.BytesLeft() : through;
    }
    default:
      return 0;
  }
}

void TVQPValueRenderer::RenderStructRecord(TVQPDataBlock& block) {
  std::uint8_t memberTypes[255];
  const std::uint8_t count = block.TakeByte();
  line_ += "struct(";
  for (int i = 0; i < count; ++i) {
    std::string_view pair = block.TakePair();
    if (i > 0) line_ += ' ';
    line_ += pair;
    memberTypes[i] = HexToByte(pair);
  }
  line_ += ")=(";
  for (int i = 0; i < count; ++i) {
    std::size_t size = MemberSize(block, memberTypes[i]);
    if (size == 0) continue;
    TVQPDataBlock member = block.TakeBytes(size);
    DecodeValues(member, memberTypes[i], true);
  }
  while (!line_.empty() && line_.back() == ' ') line_.pop_back();
  line_ += ") ";
}
