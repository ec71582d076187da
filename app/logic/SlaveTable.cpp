#include "SlaveTable.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "RegularFile.h"
#include "TextUtils.h"

namespace {

// Destination, source, command, data type and data bytes: two packets with
// lengths in 0..2048 are equal exactly when their keys are.
void AppendKey(std::string& key, const TVQPPacket& packet) {
  key.reserve(8 + static_cast<std::size_t>(packet.DataLength));
  for (std::uint8_t b : packet.DstAddr) key += static_cast<char>(b);
  for (std::uint8_t b : packet.SrcAddr) key += static_cast<char>(b);
  key += static_cast<char>(packet.Command);
  key += static_cast<char>(packet.DataType);
  key.append(reinterpret_cast<const char*>(packet.Data.data()), static_cast<std::size_t>(packet.DataLength));
}

// A line break inside a cell would end the row's line in the file.
std::string WithoutLineBreaks(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

const TSlaveRowPtr& EmptyRow() {
  static const TSlaveRowPtr row = std::make_shared<const TSlaveRow>();
  return row;
}

std::shared_ptr<const TSlaveRows> OneEmptyRow() {
  return std::make_shared<const TSlaveRows>(TSlaveRows{EmptyRow()});
}

bool Inside(std::int32_t row, const TSlaveRows& rows) {
  return row >= 0 && static_cast<std::size_t>(row) < rows.size();
}

// Calls take(line, last) for each whole line of a file's bytes, in order, as
// views into them (no line is copied): a line ends at LF, a CR before it goes
// too; a line end at the very end of the bytes opens no further line; last
// tells whether the line is the last one.
template <typename Take>
void ForEachLine(std::string_view bytes, Take take) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const bool atEnd = end == std::string_view::npos;
    if (atEnd) end = bytes.size();
    std::size_t cut = end;
    if (!atEnd && cut > start && bytes[cut - 1] == '\r') --cut;
    const std::string_view line = bytes.substr(start, cut - start);
    start = atEnd ? bytes.size() : end + 1;
    take(line, start >= bytes.size());
  }
}

}  // namespace

TSlaveRow::TSlaveRow(std::string request, std::string answer)
    : Request(WithoutLineBreaks(std::move(request))), Answer(WithoutLineBreaks(std::move(answer))) {
  TVQPPacket packet;
  if (TextToPacket(Request, packet)) {
    RequestValid = true;
    AppendKey(RequestKey, packet);
  }
}

// ---- The store ------------------------------------------------------------------

TSlaveTable::TSlaveTable() : rows_(OneEmptyRow()) {}

std::shared_ptr<const TSlaveRows> TSlaveTable::Snapshot() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

void TSlaveTable::Swap(std::shared_ptr<const TSlaveRows> rows) {
  std::lock_guard lock(mutex_);
  rows_ = std::move(rows);
}

std::int32_t TSlaveTable::RowCount() const { return static_cast<std::int32_t>(Snapshot()->size()); }

std::string TSlaveTable::CellPart(std::int32_t column, std::int32_t row, std::size_t maxBytes,
                                  std::size_t& length) const {
  length = 0;
  const auto rows = Snapshot();
  if (!Inside(row, *rows) || (column != 0 && column != 1)) return {};
  const TSlaveRow& r = *(*rows)[static_cast<std::size_t>(row)];
  const std::string& text = column == 0 ? r.Request : r.Answer;
  length = text.size();
  return text.substr(0, maxBytes);
}

std::string TSlaveTable::Cell(std::int32_t column, std::int32_t row) const {
  const auto rows = Snapshot();
  if (!Inside(row, *rows)) return {};
  const TSlaveRow& r = *(*rows)[static_cast<std::size_t>(row)];
  if (column == 0) return r.Request;
  if (column == 1) return r.Answer;
  return {};
}

void TSlaveTable::SetCell(std::int32_t column, std::int32_t row, const std::string& text) {
  const auto current = Snapshot();
  if (!Inside(row, *current) || (column != 0 && column != 1)) return;
  auto next = std::make_shared<TSlaveRows>(*current);
  const TSlaveRow& old = *(*next)[static_cast<std::size_t>(row)];
  (*next)[static_cast<std::size_t>(row)] = std::make_shared<const TSlaveRow>(
      column == 0 ? text : old.Request, column == 1 ? text : old.Answer);
  Swap(std::move(next));
}

void TSlaveTable::InsertRow(std::int32_t row) {
  const auto current = Snapshot();
  if (row < 0 || static_cast<std::size_t>(row) > current->size()) return;
  auto next = std::make_shared<TSlaveRows>(*current);
  next->insert(next->begin() + row, EmptyRow());
  Swap(std::move(next));
}

bool TSlaveTable::DeleteRow(std::int32_t row) {
  const auto current = Snapshot();
  if (!Inside(row, *current)) return false;
  auto next = std::make_shared<TSlaveRows>(*current);
  const bool removed = next->size() > 1;
  if (removed)
    next->erase(next->begin() + row);
  else
    (*next)[static_cast<std::size_t>(row)] = EmptyRow();
  Swap(std::move(next));
  return removed;
}

void TSlaveTable::AppendRow() {
  auto next = std::make_shared<TSlaveRows>(*Snapshot());
  next->push_back(EmptyRow());
  Swap(std::move(next));
}

bool TSlaveTable::KeepEmptyRowBelow(std::int32_t current) {
  const auto rows = Snapshot();
  if (current != static_cast<std::int32_t>(rows->size()) - 1) return false;
  const TSlaveRow& last = *rows->back();
  if (last.Request.empty() && last.Answer.empty()) return false;
  AppendRow();
  return true;
}

void TSlaveTable::Replace(std::vector<TSlaveRow> rows) {
  auto next = std::make_shared<TSlaveRows>();
  next->reserve(rows.size());
  for (TSlaveRow& row : rows) next->push_back(std::make_shared<const TSlaveRow>(std::move(row)));
  if (next->empty()) next->push_back(EmptyRow());
  Swap(std::move(next));
}

std::vector<TSlaveRow> TSlaveTable::Rows() const {
  const auto rows = Snapshot();
  std::vector<TSlaveRow> out;
  out.reserve(rows->size());
  for (const TSlaveRowPtr& row : *rows) out.push_back(*row);
  return out;
}

// ---- Search and answer ------------------------------------------------------------

std::int32_t FindRequestRow(const TSlaveRows& rows, const TVQPPacket& received) noexcept {
  try {
    if (received.DataLength < 0 || received.DataLength > kVQPMaxDataLength) return -1;
    std::string key;
    AppendKey(key, received);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const TSlaveRow& row = *rows[r];
      if (!row.RequestValid || row.RequestKey != key) continue;
      // The key is only a quick way to the row; the comparison that decides
      // is the packets' own, on the request text as it stands.
      TVQPPacket request;
      if (TextToPacket(row.Request, request) && PacketsEqual(request, received))
        return static_cast<std::int32_t>(r);
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

bool BuildResponse(const TSlaveRows& rows, std::int32_t row, TVQPPacket& answer) noexcept {
  if (!Inside(row, rows)) return false;
  return TextToPacket(rows[static_cast<std::size_t>(row)]->Answer, answer);
}

// ---- The file ------------------------------------------------------------------------

std::string SlaveTableLine(const TSlaveRow& row) { return "<" + row.Request + "> [" + row.Answer + "]"; }

TSlaveRow ParseSlaveTableLine(std::string_view line) {
  return TSlaveRow(ExtractBetween(line, "<", ">"), ExtractBetween(line, "[", "]"));
}

bool LoadSlaveTable(const std::string& fileName, TSlaveTable& table, const std::function<void()>& beforeReplace) {
  int error = 0;
  return LoadSlaveTable(fileName, table, error, beforeReplace);
}

bool LoadSlaveTable(const std::string& fileName, TSlaveTable& table, int& error,
                    const std::function<void()>& beforeReplace) {
  error = 0;
  // A FIFO or a device under the name is not a table, and is never waited on.
  TFilePtr file = OpenRegularFile(fileName);
  if (!file) {
    error = errno;
    return false;
  }
  std::string bytes;
  // Room for the whole file at once: a table of tens of megabytes is not
  // copied again and again as its buffer doubles.
  struct stat info {};
  if (fstat(fileno(file.get()), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) {
      // Part of a table is not the table the user chose: the old one stays.
      if (std::ferror(file.get()) != 0) {
        error = errno != 0 ? errno : EIO;
        return false;
      }
      break;
    }
    bytes.append(buffer, n);
  }
  file.reset();

  std::vector<TSlaveRow> rows(1);
  std::size_t r = 0;
  ForEachLine(bytes, [&](std::string_view line, bool last) {
    if (line.empty()) return;
    if (!last) rows.emplace_back();
    rows[r] = ParseSlaveTableLine(line);
    ++r;
  });
  bytes.clear();
  bytes.shrink_to_fit();
  if (beforeReplace) beforeReplace();
  table.Replace(std::move(rows));
  return true;
}

bool SaveSlaveTable(const std::string& fileName, const TSlaveTable& table, int& error) {
  const auto rows = table.Snapshot();
  // The file's bytes are put together once, in a buffer of their final size.
  std::size_t size = 0;
  for (const TSlaveRowPtr& row : *rows) size += row->Request.size() + row->Answer.size() + 7;
  std::string bytes;
  bytes.reserve(size);
  for (const TSlaveRowPtr& row : *rows) {
    bytes += '<';
    bytes += row->Request;
    bytes += "> [";
    bytes += row->Answer;
    bytes += "]\r\n";
  }
  return ReplaceFileWhole(fileName, bytes, error);
}

bool SaveSlaveTable(const std::string& fileName, const TSlaveTable& table) {
  int error = 0;
  return SaveSlaveTable(fileName, table, error);
}
