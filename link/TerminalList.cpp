/*
 * Carries out the line limit and the auto-scroll rule for the terminal lists. PlanAppend works out
 * the limit's effect on paper; TTerminalLines applies it line by line in AddLocked, under one
 * mutex that also guards the scroll position. Append computes the plan and then adds the lines in
 * the same locked step, so the plan it returns matches what was done. RemoveFirst and SetTopIndex
 * keep TopIndex inside the list.
 */
#include "TerminalList.h"

#include <algorithm>

TTerminalAppendPlan TTerminalList::PlanAppend(std::size_t count, std::size_t adding,
                                              std::size_t maxLines) {
  // A limit of 0 counts as 1, so the arithmetic below never works with an empty limit.
  maxLines = std::max<std::size_t>(maxLines, 1);
  TTerminalAppendPlan plan;
  // Line by line, a full list loses one old line per new one; a list already above the
  // limit (a smaller limit than its lines) keeps its size.
  const std::size_t finalCount = count >= maxLines ? count : std::min(count + adding, maxLines);
  // Example with limit 10: 8 lines plus 5 gives 10 lines, so 3 are dropped, all old (Removed 3,
  // Skipped 0, Added 5). 2 lines plus 15 drops 7: Removed 2, Skipped 5, Added 10.
  const std::size_t dropped = count + adding - finalCount;
  plan.Removed = std::min(count, dropped);
  plan.Skipped = dropped - plan.Removed;
  plan.Added = adding - plan.Skipped;
  return plan;
}

TTerminalLines::TTerminalLines(std::size_t maxLines)
    : maxLines_(std::max<std::size_t>(maxLines, 1)) {}

void TTerminalLines::AddLocked(const std::string& line, bool autoScroll) {
  // Means Count >= maxLines_; maxLines_ is at least 1, so subtracting 1 cannot wrap around.
  if (lines_.size() > maxLines_ - 1) {
    lines_.pop_front();
    // After the oldest line goes, a TopIndex that now points past the end is pulled back one, to
    // stay inside the list.
    if (topIndex_ > 0 && topIndex_ >= lines_.size()) --topIndex_;
  }
  lines_.push_back(line);
  lastAutoScroll_ = autoScroll;
  if (!autoScroll) return;
  if (visibleLines_ == 0)
    topIndex_ = lines_.size() - 1;
  else if (lines_.size() > visibleLines_)
    topIndex_ = lines_.size() - visibleLines_;
}

void TTerminalLines::Add(const std::string& line, bool autoScroll) {
  std::lock_guard lock(mutex_);
  AddLocked(line, autoScroll);
}

TTerminalAppendPlan TTerminalLines::Append(const std::vector<TTerminalLine>& lines) {
  std::lock_guard lock(mutex_);
  // The plan is taken from the count before the batch is added; the lock is held until every line
  // is in.
  const TTerminalAppendPlan plan = PlanAppend(lines_.size(), lines.size(), maxLines_);
  for (const TTerminalLine& line : lines) AddLocked(line.Text, line.AutoScroll);
  return plan;
}

void TTerminalLines::RemoveFirst(std::size_t n) {
  std::lock_guard lock(mutex_);
  n = std::min(n, lines_.size());
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
  // Example: TopIndex 5 after removing 3 lines becomes 2; TopIndex 2 after removing 3 becomes 0.
  topIndex_ = topIndex_ > n ? topIndex_ - n : 0;
}

void TTerminalLines::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  topIndex_ = 0;
  lastAutoScroll_ = false;
}

std::size_t TTerminalLines::Count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::vector<std::string> TTerminalLines::Lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::string TTerminalLines::Line(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < lines_.size() ? lines_[index] : std::string();
}

std::size_t TTerminalLines::LineLength(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < lines_.size() ? lines_[index].size() : 0;
}

std::string TTerminalLines::LinePart(std::size_t index, std::size_t first, std::size_t count) const {
  std::lock_guard lock(mutex_);
  if (index >= lines_.size()) return {};
  const std::string& line = lines_[index];
  if (first >= line.size()) return {};
  return line.substr(first, count);
}

bool TTerminalLines::LastAutoScroll() const {
  std::lock_guard lock(mutex_);
  return lastAutoScroll_;
}

void TTerminalLines::SetVisibleLines(std::size_t lines) {
  std::lock_guard lock(mutex_);
  visibleLines_ = lines;
}

std::size_t TTerminalLines::VisibleLines() const {
  std::lock_guard lock(mutex_);
  return visibleLines_;
}

std::size_t TTerminalLines::TopIndex() const {
  std::lock_guard lock(mutex_);
  return topIndex_;
}

void TTerminalLines::SetTopIndex(std::size_t index) {
  std::lock_guard lock(mutex_);
  // On an empty list the index is always 0; otherwise it is clamped to the last line.
  topIndex_ = lines_.empty() ? 0 : std::min(index, lines_.size() - 1);
}
