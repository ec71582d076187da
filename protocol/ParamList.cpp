#include "ParamList.h"

#include <bit>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// Block b of a list holds kFirstBlock << b slots up to block kLastDoubling,
// and kBigBlock slots from there on.
constexpr std::size_t kFirstBlock = 8;
constexpr std::size_t kLastDoubling = 9;
constexpr std::size_t kBigBlock = kFirstBlock << kLastDoubling;
// Slots in the doubling blocks together.
constexpr std::size_t kDoubledSlots = kFirstBlock * ((std::size_t{1} << (kLastDoubling + 1)) - 1);

std::size_t BlockSize(std::size_t block) noexcept { return block <= kLastDoubling ? kFirstBlock << block : kBigBlock; }

// The block of slot i and its place in that block.
void Locate(std::size_t i, std::size_t& block, std::size_t& offset) noexcept {
  if (i < kDoubledSlots) {
    // Block b starts at slot kFirstBlock * (2^b - 1).
    block = static_cast<std::size_t>(std::bit_width(i / kFirstBlock + 1)) - 1;
    offset = i - kFirstBlock * ((std::size_t{1} << block) - 1);
  } else {
    block = kLastDoubling + 1 + (i - kDoubledSlots) / kBigBlock;
    offset = (i - kDoubledSlots) % kBigBlock;
  }
}

}  // namespace

TParamList::~TParamList() { ReleaseAll(); }

void TParamList::ReleaseAll() noexcept {
  blocks_.clear();
  first_ = last_ = current_ = nullptr;
  count_ = 0;
  used_ = 0;
}

TParamListItem& TParamList::Slot(std::int32_t i) const noexcept {
  std::size_t block = 0;
  std::size_t offset = 0;
  Locate(static_cast<std::size_t>(i), block, offset);
  return blocks_[block][offset];
}

TParamListItem* TParamList::Live(std::int32_t i) const noexcept {
  if (i < 0 || i >= used_) return nullptr;
  TParamListItem& item = Slot(i);
  return item.index_ == i ? &item : nullptr;
}

void TParamList::Add(std::int32_t Value, std::string Text, long double Number) {
  std::int32_t index = 0;
  if (last_ != nullptr) {
    // Unreachable in practice (it takes 2^31 appends), but an index must never wrap.
    if (last_->index_ == std::numeric_limits<std::int32_t>::max())
      throw std::length_error("TParamList: index range exhausted");
    index = last_->index_ + 1;
  }
  std::size_t block = 0;
  std::size_t offset = 0;
  Locate(static_cast<std::size_t>(index), block, offset);
  if (block >= blocks_.size()) {
    // The only steps that can throw, before anything has changed.
    std::unique_ptr<TParamListItem[]> fresh(new TParamListItem[BlockSize(block)]);
    blocks_.push_back(std::move(fresh));
  }
  TParamListItem* node = &blocks_[block][offset];
  node->Value = Value;
  node->Text = std::move(Text);
  node->Number = Number;
  node->index_ = index;
  node->next_ = nullptr;
  node->prev_ = last_;
  if (last_ == nullptr) {
    first_ = node;
    current_ = node;
  } else {
    last_->next_ = node;
  }
  last_ = node;
  used_ = index + 1;
  ++count_;
}

void TParamList::AddText(std::string Text) { Add(0, std::move(Text), 0.0L); }

void TParamList::First() noexcept { current_ = first_; }

TParamListItem* TParamList::Next() noexcept {
  if (current_ != nullptr) current_ = current_->next_;
  return current_;
}

TParamListItem* TParamList::Find(std::int32_t Index) noexcept {
  current_ = Live(Index);
  return current_;
}

const TParamListItem* TParamList::At(std::int32_t Index) const noexcept { return Live(Index); }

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

  // The slot holds no item from now on; its text is released with the item.
  item->index_ = -1;
  item->Value = 0;
  item->Number = 0.0L;
  std::string().swap(item->Text);
  item->next_ = item->prev_ = nullptr;
  // The last index went down: the next Add lands on last index + 1 again.
  if (next == nullptr) used_ = prev != nullptr ? prev->index_ + 1 : 0;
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
