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
  std::int32_t Value = 0;
  long double Number = 0.0L;
  std::string Text;

  // The key given when the item was appended; never renumbered.
  std::int32_t Index() const noexcept { return index_; }
  TParamListItem* Next() const noexcept { return next_; }
  TParamListItem* Prev() const noexcept { return prev_; }

  TParamListItem(const TParamListItem&) = delete;
  TParamListItem& operator=(const TParamListItem&) = delete;

private:
  friend class TParamList;
  TParamListItem() = default;

  std::int32_t index_ = 0;
  TParamListItem* next_ = nullptr;
  TParamListItem* prev_ = nullptr;
};

// Doubly linked list with a cursor. Items are appended at the end and keep
// their index for life (last item's index + 1, 0 in an empty list). Tables by
// number are grown with Add until Count exceeds k and then read with Find(k),
// so Add and Find run in constant time: the list keeps its last item and a
// table from index to item beside the links.
class TParamList {
public:
  TParamList() = default;
  virtual ~TParamList();

  TParamList(const TParamList&) = delete;
  TParamList& operator=(const TParamList&) = delete;

  std::int32_t Count() const noexcept { return count_; }
  TParamListItem* FirstItem() const noexcept { return first_; }

  // Appends an item with the next index. The cursor moves to it only when the
  // list was empty.
  void Add(std::int32_t Value, const std::string& Text, long double Number);
  void AddText(const std::string& Text);

  // Cursor moves. Current, Next and Find report "none" with nullptr.
  void First() noexcept;
  TParamListItem* Current() const noexcept { return current_; }
  // Moves to the item after the cursor; never restarts at the first item.
  TParamListItem* Next() noexcept;
  // Moves the cursor to the item with this index, or clears it when there is none.
  TParamListItem* Find(std::int32_t Index) noexcept;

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

  TParamListItem* first_ = nullptr;
  TParamListItem* last_ = nullptr;
  TParamListItem* current_ = nullptr;
  std::int32_t count_ = 0;
  // byIndex_[i] is the live item with index i, or nullptr where an item was
  // deleted. Indices grow along the list, so its size is the last index + 1.
  std::vector<TParamListItem*> byIndex_;
};
