#include "COMPortSetupFile.h"

#include <initializer_list>
#include <string_view>

#include "COMPortChannel.h"
#include "RegularFile.h"
#include "TextUtils.h"

namespace {

const char* NameOf(const char* entry) { return entry; }
const char* NameOf(const TNamedCode& entry) { return entry.Name; }

std::vector<std::string> Lines(const auto& table) {
  std::vector<std::string> lines;
  lines.reserve(std::size(table));
  for (const auto& entry : table) lines.emplace_back(NameOf(entry));
  return lines;
}

std::string SelectedLine(const TPortSetupList& list) {
  if (list.Selected < 0 || static_cast<std::size_t>(list.Selected) >= list.Lines.size()) return {};
  return list.Lines[static_cast<std::size_t>(list.Selected)];
}

// True when the index names a line, which is then selected.
bool SelectIndex(TPortSetupList& list, std::int32_t index) {
  if (index < 0) return false;
  list.Selected = index;
  return true;
}

void Refill(TPortSetupList& list, std::vector<std::string> lines, std::int32_t selected) {
  list.Lines = std::move(lines);
  list.Selected = selected;
}

// Splits a file's bytes into lines; CR LF, a lone LF and a lone CR all end a
// line, and a last line without an end still counts.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// A settings file is a few short lines; anything this large is not one, and
// reading on would let a runaway file eat the memory. It is ignored whole.
constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// Some editors begin a UTF-8 file with this mark; it is no part of the first key.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The entries of SettingKeys that act.
constexpr std::size_t kPortNumberKey = 0;
constexpr std::size_t kTransferRateKey = 1;
constexpr std::size_t kStopBitsKey = 2;
constexpr std::size_t kParityKey = 3;
constexpr std::size_t kReadIntervalKey = 8;
constexpr std::size_t kWriteIntervalKey = 10;

}  // namespace

std::vector<std::string> PortNames() {
  std::vector<std::string> names;
  names.reserve(kPortNameCount);
  for (int i = 1; i <= kPortNameCount; ++i) names.push_back("COM" + std::to_string(i));
  return names;
}

std::vector<std::string> SpeedNames() { return Lines(PortSpeeds); }
std::vector<std::string> ParityLines() { return Lines(ParityNames); }
std::vector<std::string> StopBitLines() { return Lines(StopBitNames); }

std::int32_t IndexOfString(const std::vector<std::string>& list, const std::string& text) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == text) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t IndexOfText(const std::vector<std::string>& list, const std::string& text) {
  const std::string wanted = UpperCase(text);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (UpperCase(list[i]) == wanted) return static_cast<std::int32_t>(i);
  return -1;
}

std::string PortSetupLineValue(const std::string& line) { return UpperCase(Trim(line)); }

std::int32_t PortSetupIntervalValue(const std::string& text) {
  return StrToIntDef(Trim(text), 0);
}

std::string PortSetupIntervalText(std::int32_t value) {
  if (value < 0) value = 0;
  if (value > kMaxIntervalFieldValue) value = kMaxIntervalFieldValue;
  return std::to_string(value);
}

void TPortSetupState::FillDefaults() {
  Refill(PortNum, PortNames(), kDefaultPortIndex);
  Refill(Speed, SpeedNames(), kDefaultSpeedIndex);
  Refill(Parity, ParityLines(), kDefaultParityIndex);
  Refill(StopBit, StopBitLines(), kDefaultStopBitIndex);
  ReadIntervalText = kDefaultReadIntervalText;
  WriteIntervalText = kDefaultWriteIntervalText;
}

void TPortSetupState::SelectPortNumber(const std::string& text) {
  SelectIndex(PortNum, IndexOfString(PortNum.Lines, UpperCase(text)));
}
void TPortSetupState::SelectSpeed(const std::string& text) {
  SelectIndex(Speed, IndexOfString(Speed.Lines, UpperCase(text)));
}
void TPortSetupState::SelectStopBit(const std::string& text) {
  SelectIndex(StopBit, IndexOfString(StopBit.Lines, UpperCase(text)));
}
void TPortSetupState::SelectParity(const std::string& text) {
  SelectIndex(Parity, IndexOfText(Parity.Lines, text));
}

void TPortSetupState::SetReadInterval(std::int32_t value) { ReadIntervalText = PortSetupIntervalText(value); }
void TPortSetupState::SetWriteInterval(std::int32_t value) { WriteIntervalText = PortSetupIntervalText(value); }

std::string TPortSetupState::PortNumber() const { return PortSetupLineValue(SelectedLine(PortNum)); }
std::string TPortSetupState::SpeedText() const { return PortSetupLineValue(SelectedLine(Speed)); }
std::string TPortSetupState::StopBitText() const { return PortSetupLineValue(SelectedLine(StopBit)); }
std::string TPortSetupState::ParityText() const { return PortSetupLineValue(SelectedLine(Parity)); }
std::int32_t TPortSetupState::ReadInterval() const { return PortSetupIntervalValue(ReadIntervalText); }
std::int32_t TPortSetupState::WriteInterval() const { return PortSetupIntervalValue(WriteIntervalText); }

bool TPortSetupState::LoadFromFile(const std::string& fileName, std::vector<TSettingsLineNotTaken>& NotTaken) {
  NotTaken.clear();
  std::string bytes;
  // Only a regular file is read: a FIFO or device of that name counts as a
  // missing file instead of holding up the start.
  if (!ReadRegularFile(fileName, bytes, kMaxSettingsFileSize)) {
    FillDefaults();
    return false;
  }
  if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.erase(0, kUtf8ByteOrderMark.size());
  for (const std::string& line : SplitLines(bytes)) {
    std::string key, value;
    SplitAt(line, "=", key, value);
    value = Trim(value);
    const std::string upperKey = UpperCase(key);
    std::size_t entry = SettingKeys.size();
    for (std::size_t i = 0; i < SettingKeys.size(); ++i) {
      if (UpperCase(SettingKeys[i]) == upperKey) {
        entry = i;
        break;
      }
    }
    // Each setting is taken on its own: a value that cannot be taken costs
    // that setting alone, never the ones the other lines set.
    const std::string upperValue = UpperCase(value);
    std::int32_t number = 0;
    bool taken = true;
    switch (entry) {
      case kPortNumberKey: taken = SelectIndex(PortNum, IndexOfString(PortNum.Lines, upperValue)); break;
      case kTransferRateKey: taken = SelectIndex(Speed, IndexOfString(Speed.Lines, upperValue)); break;
      case kStopBitsKey: taken = SelectIndex(StopBit, IndexOfString(StopBit.Lines, upperValue)); break;
      case kParityKey: taken = SelectIndex(Parity, IndexOfText(Parity.Lines, upperValue)); break;
      case kReadIntervalKey:
      case kWriteIntervalKey:
        if (!TryStrToInt(value, number)) {
          taken = false;
          break;
        }
        // The field shows two digits: a number beyond them is shown at the
        // nearer end, and said, since the line is not used as written.
        taken = number >= 0 && number <= kMaxIntervalFieldValue;
        if (entry == kReadIntervalKey) SetReadInterval(number);
        else SetWriteInterval(number);
        break;
      default: break;
    }
    if (!taken) NotTaken.push_back({line, entry, {}});
  }
  for (TSettingsLineNotTaken& note : NotTaken) note.Used = SavedLine(note.Key);
  return true;
}

bool TPortSetupState::LoadFromFile(const std::string& fileName) {
  std::vector<TSettingsLineNotTaken> notTaken;
  return LoadFromFile(fileName, notTaken);
}

std::string TPortSetupState::SavedLine(std::size_t key) const {
  std::string value;
  switch (key) {
    case kPortNumberKey: value = PortNumber(); break;
    case kTransferRateKey: value = SpeedText(); break;
    case kStopBitsKey: value = StopBitText(); break;
    case kParityKey: value = ParityText(); break;
    case kReadIntervalKey: value = std::to_string(ReadInterval()); break;
    case kWriteIntervalKey: value = std::to_string(WriteInterval()); break;
    default: return {};
  }
  return std::string(SettingKeys[key]) + "=" + value;
}

bool TPortSetupState::SaveToFile(const std::string& fileName, int& error) const {
  std::string text;
  for (const std::size_t key : {kPortNumberKey, kTransferRateKey, kStopBitsKey, kParityKey, kReadIntervalKey,
                                kWriteIntervalKey})
    text += SavedLine(key) + "\r\n";
  // Emptying the old file first would leave nothing of it on a full disk, and
  // the next start would fall back to the defaults.
  return ReplaceFileWhole(fileName, text, error);
}

bool TPortSetupState::SaveToFile(const std::string& fileName) const {
  int error = 0;
  return SaveToFile(fileName, error);
}
