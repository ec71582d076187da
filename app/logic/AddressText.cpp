#include "AddressText.h"

#include <cstdint>

#include "TextUtils.h"

namespace {

// The part as typed when it is an integer, otherwise the broadcast byte.
std::string PartOrBroadcast(const std::string& Part) {
  std::int32_t value = 0;
  return TryStrToInt(Part, value) ? Part : std::string("255");
}

}  // namespace

TAddressParts ReadAddressParts(const std::string& Text) {
  std::string rest = Text;
  TAddressParts parts;
  parts.A = Trim(CopyBefore(rest, "."));
  CutThrough(rest, ".");
  parts.B = Trim(CopyBefore(rest, "."));
  CutThrough(rest, ".");
  parts.C = Trim(rest);
  parts.A = PartOrBroadcast(parts.A);
  parts.B = PartOrBroadcast(parts.B);
  parts.C = PartOrBroadcast(parts.C);
  return parts;
}

std::string JoinAddressParts(const TAddressParts& Parts) { return Parts.A + "." + Parts.B + "." + Parts.C; }

std::string NormaliseAddressText(const std::string& Text) { return JoinAddressParts(ReadAddressParts(Text)); }

std::string ClampAddressField(const std::string& Field) {
  // Judged on the trimmed text: "300 " must not slip through as 300 only
  // because a trailing blank makes it no integer until the parts are trimmed.
  const std::string trimmed = Trim(Field);
  std::int32_t value = 0;
  if (TryStrToInt(trimmed, value)) {
    if (value < 0) return "0";
    if (value > 255) return "255";
    return Field;
  }
  // An integer too long for 32 bits is still far outside the byte, on the
  // side its sign says (the digits of "-00000000000000" stay 0 and fit above).
  bool negative = false;
  if (HasIntegerForm(trimmed, negative)) return negative ? "0" : "255";
  return Field;
}

std::string ConfirmedAddressPart(const std::string& Field) { return PartOrBroadcast(Trim(ClampAddressField(Field))); }

TAddressParts ConfirmedAddressParts(const std::string& A, const std::string& B, const std::string& C) {
  return TAddressParts{ConfirmedAddressPart(A), ConfirmedAddressPart(B), ConfirmedAddressPart(C)};
}

std::string ConfirmedAddressText(const std::string& A, const std::string& B, const std::string& C) {
  return JoinAddressParts(ConfirmedAddressParts(A, B, C));
}

int ReplaceDestination(const std::string& Address, TRavexAddr& Dst) {
  std::string rest = Address;
  int replaced = 0;
  for (std::size_t i = 0; i < Dst.size(); ++i) {
    // A part exists when the "." before it does (part a always does).
    if (i > 0 && !CutThrough(rest, ".")) break;
    std::int32_t value = 0;
    if (!TryStrToInt(CopyBefore(rest, "."), value)) break;
    Dst[i] = static_cast<std::uint8_t>(value);
    ++replaced;
  }
  return replaced;
}
