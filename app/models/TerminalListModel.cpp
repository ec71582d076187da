/*
 * Holds the terminal's lines in a TTerminalLines store shown as list rows, and takes new lines
 * from any thread through a queue behind queueMutex_. Add queues a line; on the user-interface
 * thread it flushes at once, and on any other it wakes that thread through an eventfd, or a queued
 * call when none could be made. The wake starts a single-shot timer whose timeout runs Flush.
 * Flush swaps the queue out, applies a pending clear, trims and appends by PlanAppend with
 * matching row signals, then emits LinesShown. Count and Lines take flushMutex_, so they never
 * read the store halfway through a batch.
 */
#include "TerminalListModel.h"

#include <QSize>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "Edition.h"

namespace {

// Packet lines are mostly ASCII, which reads the same in Windows-1251 and Latin-1.
QString LineToQ(const std::string& line) {
  // Only a line whose every byte is below 0x80 takes the Latin-1 path; any other byte sends the
  // whole line through ToQ.
  const bool ascii = std::all_of(line.begin(), line.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) : ToQ(line);
}

}  // namespace

TTerminalListModel::TTerminalListModel(QObject* parent, std::size_t maxLines)
    : QAbstractListModel(parent), store_(maxLines) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kDefaultFlushIntervalMs);
  connect(&flushTimer_, &QTimer::timeout, this, &TTerminalListModel::Flush);
  // Other threads wake the user-interface thread through an event counter: a plain system
  // call that takes no Qt object across threads.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // When eventfd fails, no notifier is made and WakeUiThread falls back to a queued call.
  if (wakeFd_ >= 0) {
    wakeNotifier_ = new QSocketNotifier(static_cast<qintptr>(wakeFd_), QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
      eventfd_t count = 0;
      // Reading resets the counter, so several writes before the read give one wake-up.
      eventfd_read(wakeFd_, &count);
      ScheduleFlush();
    });
  }
}

TTerminalListModel::~TTerminalListModel() {
  // The notifier goes before the descriptor is closed, not later with its parent.
  delete wakeNotifier_;
  if (wakeFd_ >= 0) close(wakeFd_);
}

void TTerminalListModel::WakeUiThread() {
  if (wakeFd_ >= 0)
    eventfd_write(wakeFd_, 1);
  else
    QMetaObject::invokeMethod(this, &TTerminalListModel::ScheduleFlush, Qt::QueuedConnection);
}

bool TTerminalListModel::OnUiThread() const { return QThread::currentThread() == thread(); }

void TTerminalListModel::Add(const std::string& line, bool autoScroll) {
  bool post = false;
  {
    std::lock_guard lock(queueMutex_);
    pending_.push_back(TTerminalLine{line, autoScroll});
    // Queued lines beyond the limit would be dropped by the next batch anyway; dropping
    // them now keeps the queue bounded while the user-interface thread is busy.
    while (pending_.size() > store_.MaxLines()) {
      // A dropped line that asked to scroll still makes its batch scroll.
      droppedAutoScroll_ = droppedAutoScroll_ || pending_.front().AutoScroll;
      pending_.pop_front();
    }
    // Only the first Add after a flush wakes the user-interface thread; later ones ride on the
    // same batch.
    if (!flushScheduled_) {
      flushScheduled_ = true;
      post = true;
    }
  }
  if (OnUiThread()) {
    // Everything queued before this line is taken in the same swap, so the order of Add calls is
    // kept.
    Flush();
  } else if (post) {
    WakeUiThread();
  }
}

void TTerminalListModel::ScheduleFlush() {
  // A running timer is left alone, so a burst of wake-ups shares one flush.
  if (flushTimer_.interval() <= 0)
    Flush();
  else if (!flushTimer_.isActive())
    flushTimer_.start();
}

void TTerminalListModel::Flush() {
  // A slot of the row signals calling Flush or Lines during a flush returns here instead of taking
  // the queue again.
  if (!OnUiThread() || flushing_) return;
  flushing_ = true;
  std::unique_lock flushLock(flushMutex_);
  std::deque<TTerminalLine> taken;
  bool clear = false;
  bool autoScroll = false;
  {
    // Only a swap under the lock: a worker adding lines never waits for more than that.
    std::lock_guard lock(queueMutex_);
    taken.swap(pending_);
    clear = clearPending_;
    clearPending_ = false;
    autoScroll = droppedAutoScroll_;
    droppedAutoScroll_ = false;
    flushScheduled_ = false;
  }
  std::vector<TTerminalLine> batch(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  taken.clear();
  // The clear goes first: Clear emptied the queue, so every line in the batch came after it.
  if (clear) {
    beginResetModel();
    store_.Clear();
    endResetModel();
  }
  if (!batch.empty()) {
    // Removed oldest rows leave the store, the first Skipped lines of the batch never show, and
    // Added lines are appended.
    const TTerminalAppendPlan plan = PlanAppend(store_.Count(), batch.size(), store_.MaxLines());
    if (plan.Removed > 0) {
      // Rows are removed before the insertion, so the inserted row numbers count from the trimmed
      // store.
      beginRemoveRows(QModelIndex(), 0, static_cast<int>(plan.Removed) - 1);
      store_.RemoveFirst(plan.Removed);
      endRemoveRows();
    }
    for (std::size_t i = 0; i < plan.Skipped; ++i) autoScroll = autoScroll || batch[i].AutoScroll;
    if (plan.Skipped > 0)
      batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(plan.Skipped));
    if (plan.Added > 0) {
      const int first = static_cast<int>(store_.Count());
      beginInsertRows(QModelIndex(), first, first + static_cast<int>(plan.Added) - 1);
      store_.Append(batch);
      endInsertRows();
    }
    // After the erase, batch holds exactly the appended lines.
    for (const TTerminalLine& line : batch) autoScroll = autoScroll || line.AutoScroll;
    ++batches_;
  }
  const std::size_t top = store_.TopIndex();
  // Released before the signal, so a slot calling Count or Lines does not take this non-recursive
  // lock twice.
  flushLock.unlock();
  flushing_ = false;
  if (!batch.empty()) emit LinesShown(autoScroll, top);
  // Lines added by a slot of the signals above wait for the next batch.
  bool more = false;
  {
    std::lock_guard lock(queueMutex_);
    // Lines may have arrived after the swap; marking a flush scheduled keeps Add from waking the
    // thread again.
    more = !pending_.empty() || clearPending_;
    if (more) flushScheduled_ = true;
  }
  if (more) ScheduleFlush();
}

void TTerminalListModel::Clear() {
  // Only the user-interface thread touches the store, so another thread discards the queue and
  // leaves the reset to the next batch.
  if (!OnUiThread()) {
    // Applied by the next batch, before the lines logged after it.
    std::lock_guard lock(queueMutex_);
    pending_.clear();
    droppedAutoScroll_ = false;
    clearPending_ = true;
    if (!flushScheduled_) {
      flushScheduled_ = true;
      WakeUiThread();
    }
    return;
  }
  {
    std::lock_guard lock(queueMutex_);
    pending_.clear();
    droppedAutoScroll_ = false;
    clearPending_ = false;
  }
  // Held through the reset so Count or Lines on another thread never see it half done.
  std::lock_guard flushLock(flushMutex_);
  beginResetModel();
  store_.Clear();
  endResetModel();
}

std::size_t TTerminalListModel::Count() const {
  std::lock_guard flushLock(flushMutex_);
  std::lock_guard lock(queueMutex_);
  // A clear not applied yet makes the store count as empty.
  const std::size_t shown = clearPending_ ? 0 : store_.Count();
  const TTerminalAppendPlan plan = PlanAppend(shown, pending_.size(), store_.MaxLines());
  return shown - plan.Removed + plan.Added;
}

std::vector<std::string> TTerminalListModel::Lines() const {
  // On the user-interface thread the queue is shown first, so the result matches the rows.
  if (OnUiThread() && !flushing_) const_cast<TTerminalListModel*>(this)->Flush();
  std::lock_guard flushLock(flushMutex_);
  std::lock_guard lock(queueMutex_);
  std::vector<std::string> lines;
  if (!clearPending_) lines = store_.Lines();
  const TTerminalAppendPlan plan = PlanAppend(lines.size(), pending_.size(), store_.MaxLines());
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(plan.Removed));
  for (std::size_t i = plan.Skipped; i < pending_.size(); ++i) lines.push_back(pending_[i].Text);
  return lines;
}

std::size_t TTerminalListModel::PendingCount() const {
  std::lock_guard lock(queueMutex_);
  return pending_.size();
}

std::string TTerminalListModel::Line(std::size_t row) const { return store_.Line(row); }

std::size_t TTerminalListModel::LineLength(std::size_t row) const { return store_.LineLength(row); }

QString TTerminalListModel::LineText(std::size_t row, std::size_t first, std::size_t count) const {
  // One byte is one character in Windows-1251, so a part of the bytes is that part of the text.
  return LineToQ(store_.LinePart(row, first, count));
}

void TTerminalListModel::SetFlushInterval(int ms) { flushTimer_.setInterval(std::max(ms, 0)); }

void TTerminalListModel::SetItemSize(int width, int height) {
  itemWidth_ = width;
  itemHeight_ = height;
  // The view re-reads every row's size; with no rows, index(-1) would be invalid, so nothing is
  // signalled.
  if (store_.Count() > 0)
    emit dataChanged(index(0), index(static_cast<int>(store_.Count()) - 1), {Qt::SizeHintRole});
}

int TTerminalListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(store_.Count());
}

QVariant TTerminalListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0) return {};
  switch (role) {
    case Qt::DisplayRole:
      if (static_cast<std::size_t>(index.row()) >= store_.Count()) return {};
      return LineToQ(store_.Line(static_cast<std::size_t>(index.row())));
    case Qt::SizeHintRole:
      return QSize(itemWidth_, itemHeight_);
    default:
      return {};
  }
}
