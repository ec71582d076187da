#pragma once
// Renders the values of a packet's data block by data type into the analyser's
// line and its list of decoded values.

#include <array>
#include <cstdint>
#include <string>

#include "ParamList.h"
#include "VQPDataBlock.h"
#include "VQPTypes.h"

// The analyser's switches as they stood when a decode began: a switch changed
// meanwhile acts from the next decode on.
struct TVQPRenderSettings {
  bool AlignElements = false;
  std::array<bool, kVQPShowHexSwitches> ShowHex{};
  TVQPInnerByteItems InnerByteItems = TVQPInnerByteItems::PerValue;
};

// One decode's value rendering: appends every value's text and a blank to Line
// and adds the value items to Values. An item whose text is the value's
// hexadecimal digits (its type's ShowHex switch on) has Value 1, any other 0:
// a register write that takes the value back reads it in that base.
class TVQPValueRenderer {
public:
  TVQPValueRenderer(const TVQPRenderSettings& settings, std::string& line, TParamList& values)
      : settings_(settings), line_(line), values_(values) {}

  // Renders the whole block as values of DataType, at the outer level (the
  // packet's own data type) or at the inner level (array elements, structure
  // members). Raises nothing: slice bounds written as digits that are not a
  // decimal integer end the rendering of that block with the mark
  // <invalid slice bounds "first" "count">, after what was rendered before
  // (see Complete).
  void DecodeValues(TVQPDataBlock& block, std::uint8_t dataType, bool inner);

  // False once something of the data could not be rendered (the mark above).
  bool Complete() const noexcept { return complete_; }

private:
  // One record of a structure.
  void RenderStructRecord(TVQPDataBlock& block);
  // Every value of a number, date or address type, as a run.
  void RenderNumbers(TVQPDataBlock& block, std::uint8_t dataType, bool inner);
  void RenderZStrings(TVQPDataBlock& block, std::uint8_t dataType);
  void RenderWideStrings(TVQPDataBlock& block);
  // Reads an array form's element type and bounds, appends its framing and
  // gives the element type. False, with the mark appended instead of the
  // bounds, when a slice's bounds are not decimal integers.
  bool ArrayHeader(TVQPDataBlock& block, std::uint8_t arrayType, std::uint8_t& elementType);
  // The size of a structure member of this type starting at the block's front.
  std::size_t MemberSize(TVQPDataBlock& block, std::uint8_t memberType);
  void EmitString(const std::string& text);
  void AddValue(std::string text, bool hex);

  const TVQPRenderSettings& settings_;
  std::string& line_;
  TParamList& values_;
  bool complete_ = true;
};
