/*
 * Turns the texts of one polling step into packets and values. TextToRequest reads a request text
 * and then overwrites its destination with the device address, and AnswerMatchesRequest checks a
 * reply against that request. FillTargetRows writes the reply's values into the store's
 * current-value column, and RunSaveCommands appends them to value files. A caller that passes its
 * own failed set to RunSaveCommands keeps each broken file out of all later calls.
 */
#include "RegistersSteps.h"

#include <algorithm>
#include <cstdint>

#include "Codepage.h"
#include "LogFile.h"
#include "RegistersStore.h"
#include "TextUtils.h"

void ApplyDeviceAddress(const std::string& address, TVQPPacket& packet) {
  if (address == kBroadcastDeviceAddress) return;
  // a before the first ".", b between the first and the second, c after the
  // second up to a third "." if there is one.
  std::string parts[3];
  std::size_t start = 0;
  int found = 0;
  for (; found < 3; ++found) {
    const std::size_t dot = address.find('.', start);
    parts[found] = address.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) {
      ++found;
      break;
    }
    start = dot + 1;
  }
  for (int i = 0; i < found; ++i) {
    std::int32_t value = 0;
    // Bytes already written stay, so "1.x.3" sets only byte 0 to 1.
    if (!TryStrToInt(parts[i], value)) return;
    // Only the low byte is kept, so 300 gives 44 and -1 gives 255.
    packet.DstAddr[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
  }
}

bool TextToRequest(const std::string& text, const std::string& address, TVQPPacket& packet) {
  if (!TextToPacket(text, packet)) return false;
  ApplyDeviceAddress(address, packet);
  return true;
}

bool AnswerMatchesRequest(const TVQPPacket& request, const TVQPPacket& answer) {
  const auto firstByte = [](const TVQPPacket& p) -> std::uint8_t { return p.DataLength > 0 ? p.Data[0] : 0; };
  return answer.Command == 7 && answer.DataType == request.DataType && firstByte(answer) == firstByte(request);
}

void FillTargetRows(const std::string& targets, const std::vector<std::string>& values, TRegistersStore& store,
                    const std::function<bool()>& stop, const std::vector<bool>& hexValues) {
  std::string rows = CopyBefore(targets, ";");
  std::size_t next = 0;
  while (!rows.empty() && !(stop && stop())) {
    const std::size_t comma = rows.find(',');
    const std::string item = rows.substr(0, comma);
    // Trimming the rest lets items have blanks after the comma, as in "3, 5".
    rows = comma == std::string::npos ? std::string() : Trim(std::string_view(rows).substr(comma + 1));
    std::int32_t row = 0;
    if (!TryStrToInt(item, row)) throw ERegistersTargetError(item);
    // A row out of range takes no value, so "3,0,5" with values {a,b} gives row 3 a and row 5 b.
    if (row < 1 || row > TRegistersStore::kMaxRow) continue;
    // Once the values run out, the remaining items are not parsed, so a bad item after that point
    // raises nothing.
    if (next >= values.size()) return;
    const bool hex = next < hexValues.size() && hexValues[next];
    store.SetCurrentValue(row, values[next], hex);
    ++next;
  }
}

std::string SaveCommandText(TSaveCommand command, const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) {
    text += value;
    text += ' ';
    if (command == TSaveCommand::Col) text += "\r\n";
  }
  // Lines gives one line, with the last blank trimmed off: {"1","2"} becomes "1 2\r\n". Row gives
  // "1 2 " with no line end, and Col gives "1 \r\n2 \r\n".
  if (command == TSaveCommand::Lines) text = Trim(text) + "\r\n";
  return text;
}

std::string ValueFileName(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  // The name is the description's Windows-1251 text; the file system names files in UTF-8.
  return Cp1251ToUtf8(path);
}

std::vector<TValueFileFailure> RunSaveCommands(const std::string& commands, const std::vector<std::string>& values) {
  // The set is local, so each failure is reported only within this one call.
  std::set<std::string> failed;
  return RunSaveCommands(commands, values, failed);
}

std::vector<TValueFileFailure> RunSaveCommands(const std::string& commands, const std::vector<std::string>& values,
                                               std::set<std::string>& failed) {
  std::vector<TValueFileFailure> failures;
  std::string rest = commands;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    // Two blanks in a row give an empty word, which matches no prefix and is passed over.
    const std::string word = Trim(rest.substr(0, blank));
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    TSaveCommand command;
    if (word.starts_with("SAVEDATALINES"))
      command = TSaveCommand::Lines;
    else if (word.starts_with("SAVEDATAROW"))
      command = TSaveCommand::Row;
    else if (word.starts_with("SAVEDATACOL"))
      command = TSaveCommand::Col;
    else
      continue;
    const std::size_t equals = word.find('=');
    // A word with no "=" gives the empty name.
    const std::string fileName =
        ValueFileName(equals == std::string::npos ? std::string() : word.substr(equals + 1));
    // A file that failed once would fail at every step of a fast poll: it is
    // left alone, and the poll goes on with the other files and the grid.
    if (failed.count(fileName) != 0) continue;
    int error = 0;
    if (!AppendTextToFile(fileName, SaveCommandText(command, values), error)) {
      // The name goes into the set so that it is reported only once.
      failed.insert(fileName);
      failures.push_back({fileName, error});
    }
  }
  return failures;
}
