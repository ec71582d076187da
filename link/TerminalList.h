#pragma once
// Terminal lists of the core: the raw and decoded packet lines that the transport logs.
//
// A list keeps at most kMaxLines (8097) lines: before a line is added to a list that
// holds more than kMaxLines - 1 lines, its first line is deleted. Every line carries the
// auto-scroll switch as it stood when the line was logged, so a switch change acts from
// the next line on even when lines reach the view later than they were logged.
//
// TTerminalList is what the transport writes to. Add may be called from any thread and
// must return without waiting for the user-interface thread (a view implementation
// queues the line and shows it later, keeping the order of Add calls).
// TTerminalLines is the one implementation of the line limit and of the auto-scroll
// rule: tests log into it directly, and a view uses it as its backing store.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One logged line with the auto-scroll switch of the moment it was logged.
struct TTerminalLine {
  std::string Text;
  bool AutoScroll = false;
};

// What appending a batch of lines does to a list, by the line limit: first the Removed
// oldest lines of the list go, then the batch's first Skipped lines are dropped (a batch
// longer than the limit), then the remaining Added lines are appended in order.
struct TTerminalAppendPlan {
  std::size_t Removed = 0;
  std::size_t Skipped = 0;
  std::size_t Added = 0;
};

// A terminal list as the transport sees it; implementations are safe to call from any thread.
class TTerminalList {
public:
  static constexpr std::size_t kMaxLines = 8097;

  virtual ~TTerminalList() = default;

  // Appends one line, dropping the oldest line first when the list is full; autoScroll
  // asks that the newest line be brought into view. Never blocks on the UI thread.
  virtual void Add(const std::string& line, bool autoScroll) = 0;
  // Empties the list.
  virtual void Clear() = 0;
  // Number of lines held now.
  virtual std::size_t Count() const = 0;
  // A copy of the lines, oldest first.
  virtual std::vector<std::string> Lines() const = 0;

  // The line limit as a pure function: what adding `adding` lines, one by one under the
  // limit, does to a list that holds `count` lines.
  static TTerminalAppendPlan PlanAppend(std::size_t count, std::size_t adding,
                                        std::size_t maxLines = kMaxLines);
};

// A bounded, thread-safe store of terminal lines with the list's scroll position.
//
// The scroll position follows the auto-scroll rule of a list box that shows
// VisibleLines() whole lines: after a line logged with auto-scroll on, when the list
// holds more lines than are visible, TopIndex becomes Count() - VisibleLines(), so the
// newest line is the last one in view; otherwise the position is left as it is (only
// kept inside the list). With VisibleLines() 0 (unknown) auto-scroll puts the newest line
// at the top.
class TTerminalLines : public TTerminalList {
public:
  explicit TTerminalLines(std::size_t maxLines = kMaxLines);

  void Add(const std::string& line, bool autoScroll) override;
  void Clear() override;
  std::size_t Count() const override;
  std::vector<std::string> Lines() const override;

  // Appends a batch as if each line were added alone, in one locked step, and gives the
  // plan it carried out (a view model brackets its row changes with it: see RemoveFirst).
  TTerminalAppendPlan Append(const std::vector<TTerminalLine>& lines);
  // Deletes the n oldest lines (all when n exceeds the count). A view model that must
  // announce removals before inserting calls RemoveFirst(plan.Removed), then Append: the
  // append then removes nothing more.
  void RemoveFirst(std::size_t n);

  // The line at index (0 = oldest); empty when there is none.
  std::string Line(std::size_t index) const;
  // The length of the line at index, and up to count of its characters from first on (a
  // view paints only the part of a long line that is in sight); 0 and empty past the end.
  std::size_t LineLength(std::size_t index) const;
  std::string LinePart(std::size_t index, std::size_t first, std::size_t count) const;
  std::size_t MaxLines() const { return maxLines_; }

  // True when the last line added asked to be brought into view.
  bool LastAutoScroll() const;
  void SetVisibleLines(std::size_t lines);
  std::size_t VisibleLines() const;
  std::size_t TopIndex() const;
  void SetTopIndex(std::size_t index);

private:
  void AddLocked(const std::string& line, bool autoScroll);

  const std::size_t maxLines_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::size_t visibleLines_ = 0;
  std::size_t topIndex_ = 0;
  bool lastAutoScroll_ = false;
};
