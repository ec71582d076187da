/*
 * Keeps the grid's cells behind a single mutex. Rebuild swaps in whole new columns, and each
 * reader copies its cell out under the lock. SetCurrentValue also widens the range of changed rows
 * and calls the notifier once per batch. A view then collects that batch with TakeChangedRows,
 * which makes the notifier ready to be called again.
 */
#include "RegistersStore.h"

#include <algorithm>
#include <utility>

// At the start the grid has a header and one empty data row, and the current-value columns hold
// every register up to kMaxRow.
TRegistersStore::TRegistersStore()
    : names_(2), current_(static_cast<std::size_t>(kMaxRow) + 1), currentHex_(static_cast<std::size_t>(kMaxRow) + 1),
      new_(2) {}

void TRegistersStore::Rebuild(std::vector<std::string> names) {
  names.insert(names.begin(), std::string());
  // Names past register 65535 are dropped.
  if (names.size() > static_cast<std::size_t>(kMaxRow) + 1) names.resize(static_cast<std::size_t>(kMaxRow) + 1);
  std::vector<std::string> newValues(names.size());
  std::vector<std::string> current(static_cast<std::size_t>(kMaxRow) + 1);
  {
    std::lock_guard lock(mutex_);
    // The swaps happen under the lock, so any reader sees either the whole old grid or the whole
    // new one.
    names_.swap(names);
    new_.swap(newValues);
    current_.swap(current);
    std::fill(currentHex_.begin(), currentHex_.end(), false);
    changedFirst_ = 0;
    changedLast_ = 0;
  }
  // The old cells are released outside the lock.
}

int TRegistersStore::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(names_.size());
}

std::string TRegistersStore::Name(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || static_cast<std::size_t>(row) >= names_.size()) return {};
  return names_[static_cast<std::size_t>(row)];
}

std::string TRegistersStore::CurrentValue(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 1 || row > kMaxRow) return {};
  return current_[static_cast<std::size_t>(row)];
}

bool TRegistersStore::CurrentValueIsHex(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 1 || row > kMaxRow) return false;
  return currentHex_[static_cast<std::size_t>(row)];
}

std::string TRegistersStore::NewValue(int row) const {
  std::lock_guard lock(mutex_);
  if (row < 1 || static_cast<std::size_t>(row) >= new_.size()) return {};
  return new_[static_cast<std::size_t>(row)];
}

std::string TRegistersStore::CellPart(int column, int row, std::size_t maxBytes, std::size_t& length) const {
  // length is set before any check, so a cell outside the grid gives 0.
  length = 0;
  std::lock_guard lock(mutex_);
  const std::string* cell = nullptr;
  if (column == 0 && row >= 0 && static_cast<std::size_t>(row) < names_.size())
    cell = &names_[static_cast<std::size_t>(row)];
  else if (column == 1 && row >= 1 && row <= kMaxRow)
    cell = &current_[static_cast<std::size_t>(row)];
  else if (column == 2 && row >= 1 && static_cast<std::size_t>(row) < new_.size())
    cell = &new_[static_cast<std::size_t>(row)];
  if (cell == nullptr) return {};
  length = cell->size();
  return cell->substr(0, maxBytes);
}

void TRegistersStore::SetCurrentValue(int row, std::string value, bool hex) {
  if (row < 1 || row > kMaxRow) return;
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    // The swap moves the text in without copying it; the old text is released when value is
    // destroyed after the lock.
    current_[static_cast<std::size_t>(row)].swap(value);
    currentHex_[static_cast<std::size_t>(row)] = hex;
    // Only rows inside the grid widen the changed range: writes to rows 7 and then 3 give the
    // range 3..7.
    if (static_cast<std::size_t>(row) < names_.size()) {
      if (changedFirst_ == 0) {
        changedFirst_ = changedLast_ = row;
      } else {
        changedFirst_ = std::min(changedFirst_, row);
        changedLast_ = std::max(changedLast_, row);
      }
      // Only the first change of a batch notifies. The notifier runs outside mutex_, and under
      // notifierMutex_, so SetChangeNotifier waits for a call that is still running.
      if (!notified_) notified_ = notify = true;
    }
  }
  if (notify) {
    std::lock_guard lock(notifierMutex_);
    if (notifier_) notifier_();
  }
}

void TRegistersStore::SetNewValue(int row, std::string value) {
  std::lock_guard lock(mutex_);
  // The bounds check is under the lock, because Rebuild can change the size of new_.
  if (row < 1 || static_cast<std::size_t>(row) >= new_.size()) return;
  new_[static_cast<std::size_t>(row)].swap(value);
}

bool TRegistersStore::TakeChangedRows(int& first, int& last) {
  std::lock_guard lock(mutex_);
  // Clearing this even when nothing changed makes the next change notify again.
  notified_ = false;
  if (changedFirst_ == 0) return false;
  first = changedFirst_;
  // last is clamped to the grid's last row.
  last = std::min(changedLast_, static_cast<int>(names_.size()) - 1);
  changedFirst_ = changedLast_ = 0;
  return first <= last;
}

void TRegistersStore::SetChangeNotifier(std::function<void()> notifier) {
  std::lock_guard lock(notifierMutex_);
  notifier_ = std::move(notifier);
}
