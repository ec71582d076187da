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
// and adds the value items to Values.
class TVQPValueRenderer {
public:
  TVQPValueRenderer(const TVQPRenderSettings& settings, std::string& line, TParamList& values)
      : settings_(settings), line_(line), values_(values) {}

  // Renders the whole block as values of DataType, at the outer level (the
  // packet's own data type) or at the inner level (array elements, structure
  // members). Raises EConvertError for slice bounds written as digits that are
  // not an integer; what was rendered before stays in the line and the list.
  void DecodeValues(TVQPDataBlock& block, std::uint8_t dataType, bool inner);

private:
  // One record of a structure.
  void RenderStructRecord(TVQPDataBlock& block);
  // Every value of a number, date or address type, as a run.
  void RenderNumbers(TVQPDataBlock& block, std::uint8_t dataType, bool inner);
  void RenderZStrings(TVQPDataBlock& block, std::uint8_t dataType);
  void RenderWideStrings(TVQPDataBlock& block);
  // Reads an array form's element type and bounds, appends its framing and
  // gives the element type.
  std::uint8_t ArrayHeader(TVQPDataBlock& block, std::uint8_t arrayType);
  // The size of a structure member of this type starting at the block's front.
  std::size_t MemberSize(TVQPDataBlock& block, std::uint8_t memberType);
  void EmitString(const std::string& text);

  const TVQPRenderSettings& settings_;
  std::string& line_;
  TParamList& values_;
};
