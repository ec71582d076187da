#include "ParamList.h"

#include <limits>
#include <stdexcept>

TParamList::~TParamList() { ReleaseAll(); }

void TParamList::ReleaseAll() noexcept {
  TParamListItem* item = first_;
  while (item != nullptr) {
    TParamListItem* next = item->next_;
    delete item;
    item = next;
  }
  first_ = last_ = current_ = nullptr;
  count_ = 0;
  byIndex_.clear();
}

void TParamList::Add(std::int32_t Value, const std::string& Text, long double Number) {
  std::int32_t index = 0;
  if (last_ != nullptr) {
    // Unreachable in practice (it takes 2^31 appends), but an index must never wrap.
    if (last_->index_ == std::numeric_limits<std::int32_t>::max())
      throw std::length_error("TParamList: index range exhausted");
    index = last_->index_ + 1;
  }
  std::unique_ptr<TParamListItem> item(new TParamListItem);
  item->Value = Value;
  item->Text = Text;
  item->Number = Number;
  item->index_ = index;
  item->prev_ = last_;
  byIndex_.push_back(item.get());  // the only step that can throw after allocation

  TParamListItem* node = item.release();
  if (last_ == nullptr) {
    first_ = node;
    current_ = node;
  } else {
    last_->next_ = node;
  }
  last_ = node;
  ++count_;
}

void TParamList::AddText(const std::string& Text) { Add(0, Text, 0.0L); }

void TParamList::First() noexcept { current_ = first_; }

TParamListItem* TParamList::Next() noexcept {
  if (current_ != nullptr) current_ = current_->next_;
  return current_;
}

TParamListItem* TParamList::Find(std::int32_t Index) noexcept {
  current_ = nullptr;
  if (Index >= 0 && static_cast<std::size_t>(Index) < byIndex_.size())
    current_ = byIndex_[static_cast<std::size_t>(Index)];
  return current_;
}

void TParamList::DeleteCurrent() noexcept {
  TParamListItem* item = current_;
  if (item == nullptr) return;

  TParamListItem* prev = item->prev_;
  TParamListItem* next = item->next_;
  if (prev != nullptr)
    prev->next_ = next;
  else
    first_ = next;
  if (next != nullptr)
    next->prev_ = prev;
  else
    last_ = prev;
  current_ = next != nullptr ? next : prev;

  byIndex_[static_cast<std::size_t>(item->index_)] = nullptr;
  if (next == nullptr) {
    // The last index went down: drop the slots behind the new last item so the
    // next Add lands on last index + 1 again.
    byIndex_.resize(prev != nullptr ? static_cast<std::size_t>(prev->index_) + 1 : 0);
  }
  delete item;
  --count_;
}

void TParamList::Clear() noexcept { ReleaseAll(); }

void TParamList::CopyTo(std::unique_ptr<TParamList>& Dest) { CopyTo(this, Dest); }

void TParamList::CopyTo(TParamList* Source, std::unique_ptr<TParamList>& Dest) {
  try {
    if (Source == nullptr) throw EParamListError();
    // Built aside first so that a Dest that holds the source itself is still
    // readable while it is copied.
    auto copy = std::make_unique<TParamList>();
    for (TParamListItem* item = Source->first_; item != nullptr; item = item->next_) {
      copy->Add(item->Value, item->Text, item->Number);
      Source->current_ = item;
    }
    Dest = std::move(copy);
  } catch (const EParamListError&) {
    Dest.reset();
  }
}
