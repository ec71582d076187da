#pragma once
// The cells of the Registers grid, kept apart from any widget: row 0 is the
// header, row r stands for register r; column 0 the register names, column 1
// the current values the poller reads from the device, column 2 the new values
// the engineer types.
//
// Threads: every member may be called from any thread. The poller writes
// current values from its own thread; the user-interface thread rebuilds the
// grid, types new values and shows the cells. A view learns of changed current
// values in batches: the first change after a TakeChangedRows calls the change
// notifier (on the writer's thread, so it must only post to the view's thread),
// and the view then takes the range of rows changed meanwhile.
//
// Current values written to a register above the grid's last row are kept
// (readable with CurrentValue) without being shown; a rebuild empties them with
// the rest of columns 1 and 2.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TRegistersStore {
public:
  // Highest register row (the grid never has more rows than register numbers).
  static constexpr int kMaxRow = 65535;

  TRegistersStore();

  // Rows 1..names.size() take the names; every current and new value is
  // emptied. The grid then has names.size() + 1 rows, header included.
  void Rebuild(std::vector<std::string> names);

  // Rows of the grid, the header row included (1 when it shows only the header).
  int RowCount() const;

  // Cell texts; empty outside the grid (current values up to kMaxRow excepted).
  std::string Name(int row) const;
  std::string CurrentValue(int row) const;
  std::string NewValue(int row) const;

  // At most the first maxBytes bytes of a cell (column 0 the name, 1 the
  // current value, 2 the new value; empty where the one-cell readers above
  // give nothing), and in length the size of the whole cell: what a view shows
  // of a cell that may be megabytes long, without copying the rest.
  std::string CellPart(int column, int row, std::size_t maxBytes, std::size_t& length) const;

  // Current value of register row 1..kMaxRow; other rows are ignored. hex:
  // the text is the value's hexadecimal digits, with no mark of its base.
  void SetCurrentValue(int row, std::string value, bool hex = false);
  // True when the current value of that row is shown in hexadecimal, so that
  // a write taking it back reads it so.
  bool CurrentValueIsHex(int row) const;
  // New value of a data row of the grid; other rows are ignored.
  void SetNewValue(int row, std::string value);

  // The lowest and highest grid row whose current value changed since the last
  // call; False when none did.
  bool TakeChangedRows(int& first, int& last);

  // Called when a change arrives while no change is waiting to be taken. An
  // empty function removes it; once SetChangeNotifier returns, the old one is
  // no longer running and will not be called again.
  void SetChangeNotifier(std::function<void()> notifier);

private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;    // index = row; size = RowCount()
  std::vector<std::string> current_;  // index = row 0..kMaxRow
  std::vector<bool> currentHex_;      // index = row 0..kMaxRow
  std::vector<std::string> new_;      // index = row; size = RowCount()
  int changedFirst_ = 0;              // 0: nothing changed
  int changedLast_ = 0;
  bool notified_ = false;

  std::mutex notifierMutex_;
  std::function<void()> notifier_;
};
