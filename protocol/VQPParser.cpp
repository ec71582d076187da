/*
 * Decodes one packet text into a readable line and the texts of its values, under the analyser's
 * recursive lock. Each public decode takes the lock and checks its direction switch where it has
 * one, then calls DecodeLocked. DecodeLocked clears the shared decodedValues_, copies the
 * switches, strips separators, reads a ten-byte header and writes the command. WR and ANSW values
 * go to the value renderer, which appends to the same line and list. The overloads that fill
 * Values copy decodedValues_ in the same locked step, so no other decode can replace them in
 * between.
 */
#include "VQPParser.h"

#include <algorithm>
#include <stdexcept>

#include "TextUtils.h"
#include "VQPDataBlock.h"
#include "VQPValueRender.h"

namespace {

// The characters a packet text may use between its digits.
bool IsSeparator(char c) { return c == '.' || c == '-' || c == ':' || c == ',' || c == ' '; }

// The texts with their marks of base (Value 1: hexadecimal digits).
void CopyTexts(const TParamList& from, TParamList& to) {
  // Dest's items are replaced, not added to; the number of each copy is 0.
  to.Clear();
  for (TParamListItem* item = from.FirstItem(); item != nullptr; item = item->Next())
    to.Add(item->Value, item->Text, 0.0L);
}

}  // namespace

TVQPParser::TVQPParser(TVQPInnerByteItems innerByteItems) : InnerByteItems(innerByteItems) {
  // Every table exists from construction on, so RegisterTables never dereferences a null pointer.
  for (auto& table : registerTables_) table = std::make_unique<TParamList>();
}

TVQPParser::~TVQPParser() = default;

std::unique_lock<std::recursive_mutex> TVQPParser::Lock() const {
  return std::unique_lock<std::recursive_mutex>(mutex_);
}

void TVQPParser::DecodeRequest(const std::string& Text, bool& OK, std::string& Line) {
  std::lock_guard lock(mutex_);
  // With the switch off, OK keeps the caller's value and decodedValues_ keeps what the last decode
  // left.
  if (!DecodeRequests.load()) {
    Line.clear();
    return;
  }
  DecodeLocked(Text, OK, Line);
}

void TVQPParser::DecodeAnswer(const std::string& Text, bool& OK, std::string& Line) {
  std::lock_guard lock(mutex_);
  if (!DecodeAnswers.load()) {
    Line.clear();
    return;
  }
  DecodeLocked(Text, OK, Line);
}

void TVQPParser::DecodePacket(const std::string& Text, bool& OK, std::string& Line) {
  std::lock_guard lock(mutex_);
  DecodeLocked(Text, OK, Line);
}

void TVQPParser::DecodeRequest(const std::string& Text, bool& OK, std::string& Line, TParamList& Values) {
  DecodeWithValues(DecodeRequests, Text, OK, Line, Values);
}

void TVQPParser::DecodeAnswer(const std::string& Text, bool& OK, std::string& Line, TParamList& Values) {
  DecodeWithValues(DecodeAnswers, Text, OK, Line, Values);
}

void TVQPParser::DecodeWithValues(const std::atomic<bool>& enabled, const std::string& Text, bool& OK,
                                  std::string& Line, TParamList& Values) {
  std::lock_guard lock(mutex_);
  if (!enabled.load()) {
    Line.clear();
    // Emptied so that an earlier decode's values are not taken for this packet's.
    Values.Clear();
    return;
  }
  DecodeLocked(Text, OK, Line);
  CopyTexts(decodedValues_, Values);
}

void TVQPParser::CopyDecodedValues(TParamList& Dest) const {
  std::lock_guard lock(mutex_);
  CopyTexts(decodedValues_, Dest);
}

void TVQPParser::ClearDecodedValues() {
  std::lock_guard lock(mutex_);
  decodedValues_.Clear();
}

std::string TVQPParser::TableFileName() const {
  std::lock_guard lock(mutex_);
  return tableFileName_;
}

TParamList& TVQPParser::RegisterTables(int Command) {
  // Guards the array index for codes outside 0..126.
  if (Command < 0 || Command >= kRegisterTableCount) throw std::out_of_range("no description table for this command");
  return *registerTables_[static_cast<std::size_t>(Command)];
}

void TVQPParser::DecodeLocked(const std::string& Text, bool& OK, std::string& Line) {
  decodedValues_.Clear();

  TVQPRenderSettings settings;
  settings.AlignElements = AlignElements.load();
  // A snapshot: a menu change during this decode takes effect from the next one.
  for (std::size_t i = 0; i < ShowHex.size(); ++i) settings.ShowHex[i] = ShowHex[i].load();
  settings.InnerByteItems = InnerByteItems.load();

  std::string digits = Text;
  // Other characters stay and are read as digits; a bad pair reads as 0.
  std::erase_if(digits, IsSeparator);
  TVQPDataBlock block(std::move(digits));

  std::uint8_t header[10];
  // A text shorter than ten bytes reads its missing header bytes as 0, so any text still gives a
  // line.
  for (auto& b : header) b = block.TakeByte();
  const std::uint8_t command = header[6];
  const std::uint8_t dataType = header[7];
  // header[8] and header[9] are the length field: the data block is whatever follows.

  std::string line;
  line.reserve(64 + Text.size() * 2);
  bool complete = true;
  // Header 01 02 03 0A 0B 0C gives "0A0B0C>>010203 ".
  for (int i : {3, 4, 5}) line += ByteToHex(header[i]);
  line += ">>";
  for (int i : {0, 1, 2}) line += ByteToHex(header[i]);
  line += ' ';

  switch (static_cast<TVQPCommand>(command)) {
    case TVQPCommand::ACK:
      line += "подтверждение";
      break;
    case TVQPCommand::ERR: {
      // The code is shown as typed; its message is looked up by its value.
      std::string_view code = block.PeekPair();
      line += "ОШИБКА ";
      line += code;
      line += " : ";
      line += VQPErrorMessage(HexToByte(code));
      break;
    }
    case TVQPCommand::PING:
      line += "PING";
      break;
    case TVQPCommand::RD:
    case TVQPCommand::WR:
    case TVQPCommand::ANSW: {
      line += command == static_cast<std::uint8_t>(TVQPCommand::RD)   ? "RD"
              : command == static_cast<std::uint8_t>(TVQPCommand::WR) ? "WR"
                                                                      : "ANSW";
      line += " type ";
      line += ByteToHex(dataType);
      line += " : reg ";
      // The name runs to the first whole 00 byte: "414200" gives "AB".
      if (VQPRegisterByName(dataType)) {
        std::string name = block.TakeUntilZeroByte();
        line += '"';
        // Each pair is one character; a lone last digit gives the character 0.
        for (std::size_t i = 0; i < name.size(); i += 2)
          line += static_cast<char>(HexToByte(std::string_view(name).substr(i, 2)));
        line += '"';
      } else {
        line += block.TakePair();
      }
      // RD carries no value, so its line ends at the register.
      if (command == static_cast<std::uint8_t>(TVQPCommand::RD)) break;
      line += command == static_cast<std::uint8_t>(TVQPCommand::ANSW) ? " = " : " := ";
      TVQPValueRenderer renderer(settings, line, decodedValues_);
      renderer.DecodeValues(block, dataType, false);
      // False when the renderer stopped at a value it could not render.
      complete = renderer.Complete();
      break;
    }
  }
  Line = std::move(line);
  OK = complete;
}
