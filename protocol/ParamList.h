#pragma once
// General-purpose list of (integer, float, text) records with a cursor; holds
// description tables by register number, device description lines and the
// analyser's decoded values.
//
// Threads: a list has no lock of its own. One list may be read by several
// threads only while nobody changes it, and moving the cursor (First, Next,
// Find) is a change. Whoever shares a list between the user-interface thread
// and a worker (the analyser's decoded values, the poller's lists) must keep
// the two from using it at the same time, e.g. under the lock that already
// serialises the exchange that fills it, or by handing the worker its own
// copy made with CopyTo.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Exceptions.h"

class TParamList;

// Raised inside CopyTo when there is no source list; never leaves it.
class EParamListError : public Exception {
public:
  EParamListError() = default;
};

// One record of a TParamList. Value, Number and Text belong to the user and may
// be changed in place; Index and the links belong to the list.
class TParamListItem {
public:
  // Declared widest first: a list of a million read steps holds three million
  // items, and the padding between the fields was a sixth of each.
  long double Number = 0.0L;
  std::string Text;
  std::int32_t Value = 0;

  // The key given when the item was appended; never renumbered.
  std::int32_t Index() const noexcept { return index_; }
  TParamListItem* Next() const noexcept { return next_; }
  TParamListItem* Prev() const noexcept { return prev_; }

  TParamListItem(const TParamListItem&) = delete;
  TParamListItem& operator=(const TParamListItem&) = delete;

private:
  friend class TParamList;
  TParamListItem() = default;

  std::int32_t index_ = -1;  // -1: a slot that holds no item (see TParamList)
  TParamListItem* next_ = nullptr;
  TParamListItem* prev_ = nullptr;
};

// Doubly linked list with a cursor. Items are appended at the end and keep
// their index for life (last item's index + 1, 0 in an empty list). Tables by
// number are grown with Add until Count exceeds k and then read with Find(k),
// so Add and Find run in constant time: the list keeps its last item, and the
// item of index i lives in slot i of the list's own blocks of items.
class TParamList {
public:
  TParamList() = default;
  virtual ~TParamList();

  TParamList(const TParamList&) = delete;
  TParamList& operator=(const TParamList&) = delete;

  std::int32_t Count() const noexcept { return count_; }
  TParamListItem* FirstItem() const noexcept { return first_; }

  // Appends an item with the next index. The cursor moves to it only when the
  // list was empty. A text handed over as a temporary is moved in, not copied.
  void Add(std::int32_t Value, std::string Text, long double Number);
  void AddText(std::string Text);

  // Cursor moves. Current, Next and Find report "none" with nullptr.
  void First() noexcept;
  TParamListItem* Current() const noexcept { return current_; }
  // Moves to the item after the cursor; never restarts at the first item.
  TParamListItem* Next() noexcept;
  // Moves the cursor to the item with this index, or clears it when there is none.
  TParamListItem* Find(std::int32_t Index) noexcept;
  // The item with this index, or nullptr, leaving the cursor alone: threads
  // that only read a list they share look items up with this (Find moves the
  // cursor, which is a change).
  const TParamListItem* At(std::int32_t Index) const noexcept;

  // Releases the cursor's item; the cursor goes to the item after it, or to
  // the one before when it was the last. Nothing happens without a cursor.
  void DeleteCurrent() noexcept;
  // Empties the list; the next Add gives index 0 again.
  void Clear() noexcept;

  // Replaces the list held in Dest by a fresh copy of this list's payloads
  // (indices 0..Count-1, cursor on the copy's first item). This list's cursor
  // ends on its last item.
  void CopyTo(std::unique_ptr<TParamList>& Dest);
  // The same for a source that may be absent: without a source Dest is
  // released and left empty. Never throws EParamListError.
  static void CopyTo(TParamList* Source, std::unique_ptr<TParamList>& Dest);

private:
  void ReleaseAll() noexcept;
  // Slot i, made already (i below the slots the blocks hold).
  TParamListItem& Slot(std::int32_t i) const noexcept;
  // The live item of index i, or nullptr.
  TParamListItem* Live(std::int32_t i) const noexcept;

  TParamListItem* first_ = nullptr;
  TParamListItem* last_ = nullptr;
  TParamListItem* current_ = nullptr;
  std::int32_t count_ = 0;
  // Items live in blocks of slots, never moved: slot i holds the item of
  // index i while it lives (its index is then i; a slot not used yet, or whose
  // item was deleted, holds index -1). The blocks double from 8 slots up to
  // 4096, so a list of millions of items (the read steps of a large device
  // description) makes a few hundred allocations, not millions, and costs
  // little more than its items. Slots from used_ on hold no item: used_ is the
  // last item's index + 1 (0 when the list is empty).
  std::vector<std::unique_ptr<TParamListItem[]>> blocks_;
  std::int32_t used_ = 0;
};
