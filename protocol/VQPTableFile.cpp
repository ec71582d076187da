// Description table files (".rtb"): per command code and register number the
// attributes SUBIDX, RANK and MASK, read into the analyser's RegisterTables.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "RegularFile.h"
#include "TextUtils.h"
#include "VQPParser.h"

namespace {

using TTables = std::array<std::unique_ptr<TParamList>, TVQPParser::kRegisterTableCount>;

// The attributes of a register that no line names.
constexpr std::int32_t kDefaultSubIdx = 1;
constexpr std::int32_t kDefaultRank = 1;
constexpr const char* kDefaultMask = "ASIS";

struct TTableEntry {
  std::int32_t Command = 0;
  std::int32_t Reg = 0;
  std::int32_t SubIdx = kDefaultSubIdx;
  std::int32_t Rank = kDefaultRank;
  std::string Mask = kDefaultMask;
};

std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Comments out, blanks collapsed, upper case, trimmed.
std::string PrepareLine(std::string line) {
  DeleteBetween(line, "{", "}");
  DeleteBetween(line, "(*", "*)");
  DeleteLineComment(line);
  CollapseBlanks(line);
  return Trim(UpperCase(line));
}

// The entry of a prepared, non-empty line. Raises EConvertError for a number
// that is not an integer.
TTableEntry ParseEntry(std::string_view line) {
  TTableEntry entry;
  // Items are taken off the front up to each ";" (CopyBefore / CutThrough),
  // walked here by position so a long line costs linear time.
  while (!line.empty()) {
    std::size_t semi = line.find(';');
    std::string item(line.substr(0, semi));
    line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
    DeleteAll(item, " ");
    std::string key;
    std::string value;
    SplitAt(item, "=", key, value);
    if (key == "COMMAND")
      entry.Command = Clamp(StrToInt(value), 0, 127);
    else if (key == "REG")
      entry.Reg = Clamp(StrToInt(value), 0, 255);
    else if (key == "SUBIDX")
      entry.SubIdx = StrToInt(value);
    else if (key == "RANK")
      entry.Rank = StrToInt(value);
    else if (key == "MASK")
      entry.Mask = value;
  }
  return entry;
}

void Store(TTables& tables, const TTableEntry& entry) {
  // Command codes run to 126; a line for 127 (or more, clamped) names no table
  // and is passed over.
  if (entry.Command >= TVQPParser::kRegisterTableCount) return;
  TParamList& table = *tables[static_cast<std::size_t>(entry.Command)];
  while (table.Count() < entry.Reg + 1) table.Add(kDefaultSubIdx, kDefaultMask, kDefaultRank);
  TParamListItem* item = table.Find(entry.Reg);
  item->Value = entry.SubIdx;
  item->Number = entry.Rank;
  item->Text = entry.Mask;
}

// Reads every line of the file into tables; False when the file cannot be
// opened or read to its end or a line fails, with the lines before it stored.
bool ReadTableFile(const std::string& fileName, TTables& tables) {
  TFilePtr file = OpenRegularFile(fileName);
  if (!file) return false;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  bool ok = true;
  try {
    for (;;) {
      ssize_t length = getline(&buffer, &capacity, file.get());
      if (length < 0) {
        ok = std::ferror(file.get()) == 0;
        break;
      }
      std::string line(buffer, static_cast<std::size_t>(length));
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = PrepareLine(std::move(line));
      if (line.empty()) continue;
      Store(tables, ParseEntry(line));
    }
  } catch (...) {
    ok = false;
  }
  std::free(buffer);
  return ok;
}

std::string WithoutFolder(const std::string& fileName) {
  std::size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace

bool TVQPParser::LoadTable(const std::string& FileName) {
  try {
    // A FIFO, device or folder of that name counts as missing: never waited on.
    if (FileName.empty() || !IsRegularFile(FileName)) throw EVQPParseError();

    // Read into fresh tables and put them in place at the end: a reading that
    // fails leaves the tables with the lines before the failing one, the same
    // as emptying them first, and decodes never wait for the file.
    TTables tables;
    for (auto& table : tables) table = std::make_unique<TParamList>();
    bool ok = ReadTableFile(FileName, tables);

    std::lock_guard lock(mutex_);
    registerTables_.swap(tables);
    if (ok) tableFileName_ = WithoutFolder(FileName);
    return ok;
  } catch (...) {
    return false;
  }
}
