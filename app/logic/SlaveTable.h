#pragma once
// The Slave table: request/answer rows that the window's grid shows and edits
// and that the Slave responder searches at every received packet, its ".smt"
// file, and the search and answer that the responder runs.
//
// The table is a chain of immutable snapshots: every change builds a new row
// list and swaps it in whole under a mutex, so a reader on another thread
// works on one consistent state for as long as it holds its snapshot, and an
// edit takes effect with the next snapshot taken. Rows are shared between
// snapshots, so a one-cell edit copies only pointers. Each row keeps its
// request text read once into a compact key, so a search compares bytes
// instead of reading every request text again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "VQPPacket.h"

// One row: the two cells as typed (never trimmed or checked) and what the
// request cell reads as. A cell never holds a line break: a CR or LF given to
// the constructor (pasted into an editor, or a lone CR inside a file's line)
// becomes a blank, so every row is saved as one line and loads back as one row.
struct TSlaveRow {
  TSlaveRow() = default;
  TSlaveRow(std::string request, std::string answer);

  std::string Request;
  std::string Answer;
  // True when Request is a packet text; RequestKey then holds its destination,
  // source, command, data type and data bytes (the length is the key's size).
  bool RequestValid = false;
  std::string RequestKey;
};

using TSlaveRowPtr = std::shared_ptr<const TSlaveRow>;
using TSlaveRows = std::vector<TSlaveRowPtr>;

// The store. Data rows are numbered from 0 here (the grid's first data row);
// there is always at least one. Any thread may read; changes come from the
// user-interface thread.
class TSlaveTable {
public:
  TSlaveTable();

  // The current state, kept alive for the caller as long as it holds it.
  std::shared_ptr<const TSlaveRows> Snapshot() const;

  std::int32_t RowCount() const;
  // Cell text of a row, column 0 the request and 1 the answer; "" outside the table.
  std::string Cell(std::int32_t column, std::int32_t row) const;
  // At most the first maxBytes bytes of a cell, and in length the size of the
  // whole cell (0 outside the table): what a view shows of a cell that may be
  // megabytes long, without copying the rest.
  std::string CellPart(std::int32_t column, std::int32_t row, std::size_t maxBytes, std::size_t& length) const;

  // Stores a cell as typed; nothing outside the table.
  void SetCell(std::int32_t column, std::int32_t row, const std::string& text);
  // Add: an empty row at `row`, the rows from there on one further down.
  void InsertRow(std::int32_t row);
  // Delete: the row goes and the rows below move up; the only row is emptied
  // instead. Returns true when a row was removed (false: emptied or outside).
  bool DeleteRow(std::int32_t row);
  // An empty row at the end.
  void AppendRow();
  // The cell-edit rule: when `current` is the last row and either of its cells
  // has text, an empty row is added at the end. True when one was added.
  bool KeepEmptyRowBelow(std::int32_t current);
  // Replaces every row (an empty list becomes one empty row); rows handed over
  // as a temporary are moved in, not copied.
  void Replace(std::vector<TSlaveRow> rows);
  // The cells of every row, in order.
  std::vector<TSlaveRow> Rows() const;

private:
  void Swap(std::shared_ptr<const TSlaveRows> rows);

  mutable std::mutex mutex_;
  std::shared_ptr<const TSlaveRows> rows_;
};

// The data row (from 0) of the first row whose request equals the packet
// (PacketsEqual, source address included), or -1. Rows whose request is not a
// packet text are passed over. Never throws.
std::int32_t FindRequestRow(const TSlaveRows& rows, const TVQPPacket& received) noexcept;
// Reads that row's answer text into the packet; false when the row does not
// exist or its answer is not a packet text. Never throws.
bool BuildResponse(const TSlaveRows& rows, std::int32_t row, TVQPPacket& answer) noexcept;

// ---- The Slave table file (".smt") ----------------------------------------------
// One line per row, "<" request "> [" answer "]" and CR LF, Windows-1251 bytes
// as they are.

// Reads the file into the table. A missing file, or one that is not a regular
// file (never opened, so a FIFO cannot block), or one that cannot be opened or
// read to its end answers false and leaves the table as it was; Error then
// holds the errno that says why (EINVAL for a file that is not regular, EISDIR
// for a folder). Otherwise the table becomes the file's rows: empty lines make
// no row; the request is what stands between the first "<" and the ">" after
// it, the answer what stands between the first "[" and the "]" after it (a
// missing marker keeps the text on that side); rows are added only while more
// of the file follows, so empty lines at the end leave one empty row.
// beforeReplace, when given, runs right before the table's rows are replaced
// (not at all when the load failed).
bool LoadSlaveTable(const std::string& fileName, TSlaveTable& table, int& error,
                    const std::function<void()>& beforeReplace = nullptr);
bool LoadSlaveTable(const std::string& fileName, TSlaveTable& table,
                    const std::function<void()>& beforeReplace = nullptr);
// Writes every row of the table. The file is replaced whole or not at all
// (ReplaceFileWhole), so a failed save leaves the previous file as it was.
// False on any failure, and when the target exists but is not a regular file;
// Error then holds the errno that says why.
bool SaveSlaveTable(const std::string& fileName, const TSlaveTable& table, int& error);
bool SaveSlaveTable(const std::string& fileName, const TSlaveTable& table);

// The line of one row, without its line end.
std::string SlaveTableLine(const TSlaveRow& row);
// The row that one non-empty line reads as.
TSlaveRow ParseSlaveTableLine(std::string_view line);
