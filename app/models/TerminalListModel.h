#pragma once
// A terminal list as an item model: the transport logs lines into it from any thread and a
// list view shows them.
//
// Lines logged on another thread are queued under a mutex and never wait for the
// user-interface thread; the user-interface thread takes the whole queue in one batch a
// few milliseconds later and inserts it with one row insertion, applying the line limit of
// TTerminalLines (oldest rows removed first). Lines logged on the user-interface thread are
// shown at once, after everything queued before them, so the order of Add calls is the
// order of the rows whatever thread made them.

#include <QAbstractListModel>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "TerminalList.h"

class QSocketNotifier;

class TTerminalListModel : public QAbstractListModel, public TTerminalList {
  Q_OBJECT

public:
  // Default delay between the first queued line of a batch and its display.
  static constexpr int kDefaultFlushIntervalMs = 15;

  explicit TTerminalListModel(QObject* parent = nullptr,
                              std::size_t maxLines = TTerminalList::kMaxLines);
  ~TTerminalListModel() override;

  // TTerminalList: safe from any thread.
  void Add(const std::string& line, bool autoScroll) override;
  void Clear() override;
  // Lines held, counting those queued and not shown yet (as the line limit will leave them).
  std::size_t Count() const override;
  std::vector<std::string> Lines() const override;

  // Item model (user-interface thread).
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Shows every queued line now (user-interface thread only).
  void Flush();
  // Lines queued by other threads and not shown yet.
  std::size_t PendingCount() const;
  // The shown line at row (Windows-1251); empty when there is none. User-interface thread.
  std::string Line(std::size_t row) const;
  // The number of characters of the shown line at row, and count of them from first on as
  // Unicode: a view converts only what it paints of a line thousands of characters long.
  std::size_t LineLength(std::size_t row) const;
  QString LineText(std::size_t row, std::size_t first, std::size_t count) const;
  std::size_t MaxLines() const { return store_.MaxLines(); }

  void SetFlushInterval(int ms);
  int FlushInterval() const { return flushTimer_.interval(); }
  // The width every row reports as its size, which gives the view its horizontal extent.
  void SetItemSize(int width, int height);
  // Number of whole lines the view shows (the auto-scroll rule's V).
  void SetVisibleLines(std::size_t lines) { store_.SetVisibleLines(lines); }
  // Number of batches shown so far (for measurements).
  std::size_t BatchesShown() const { return batches_; }

signals:
  // A batch has been shown; autoScroll when one of its lines asked that the newest line be
  // brought into view, topIndex the first row to show then.
  void LinesShown(bool autoScroll, qulonglong topIndex);

private:
  bool OnUiThread() const;
  void ScheduleFlush();
  void WakeUiThread();

  // Rows shown: touched only on the user-interface thread, read under its own lock.
  TTerminalLines store_;
  // Serialises a flush with Count()/Lines() called from another thread.
  mutable std::mutex flushMutex_;

  // Lines logged and not shown yet.
  mutable std::mutex queueMutex_;
  std::deque<TTerminalLine> pending_;
  bool clearPending_ = false;     // a Clear() from another thread not applied yet
  bool droppedAutoScroll_ = false;  // queued lines dropped by the limit asked to scroll
  bool flushScheduled_ = false;

  int wakeFd_ = -1;
  QSocketNotifier* wakeNotifier_ = nullptr;
  QTimer flushTimer_;
  bool flushing_ = false;
  std::size_t batches_ = 0;
  int itemWidth_ = 10000;
  int itemHeight_ = 14;
};
