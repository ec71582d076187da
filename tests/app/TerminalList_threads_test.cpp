// Terminal lists fed from a worker thread: order, completeness, the line limit, clearing,
// and the window's responsiveness while a worker logs a flood of lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TerminalListModel.h"
#include "TerminalListView.h"

namespace {

std::string NumberedLine(const char* prefix, int n) { return prefix + std::to_string(n); }

// Runs the event loop until pred holds or the time runs out (which only catches hangs).
template <typename Pred>
bool ProcessUntil(Pred pred, int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

std::vector<std::string> Rows(const TTerminalListModel& model) {
  std::vector<std::string> rows;
  for (int r = 0; r < model.rowCount(); ++r) rows.push_back(model.Line(static_cast<std::size_t>(r)));
  return rows;
}

TEST(TerminalListThreads, WorkerLinesArriveInOrderWithoutLoss) {
  // A limit above the line count, so that every line must arrive.
  constexpr int kLines = 50000;
  TTerminalListModel model(nullptr, kLines + 10);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) model.Add(NumberedLine("w", i), false);
    done = true;
  });
  ASSERT_TRUE(ProcessUntil([&] { return done && model.PendingCount() == 0 && model.rowCount() == kLines; }));
  worker.join();
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(model.Line(static_cast<std::size_t>(i)), NumberedLine("w", i));
  // Far fewer batches than lines: the worker's lines were shown in bulk.
  EXPECT_LT(model.BatchesShown(), static_cast<std::size_t>(kLines));
}

TEST(TerminalListThreads, LinesOfBothThreadsKeepTheirOwnOrder) {
  constexpr int kLines = 20000;
  TTerminalListModel model(nullptr, 2 * kLines + 10);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) model.Add(NumberedLine("w", i), false);
    done = true;
  });
  for (int i = 0; i < kLines; ++i) {
    model.Add(NumberedLine("u", i), false);
    if (i % 100 == 0) QApplication::processEvents();
  }
  ASSERT_TRUE(ProcessUntil([&] { return done && model.PendingCount() == 0; }));
  worker.join();
  model.Flush();
  const std::vector<std::string> rows = Rows(model);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kLines));
  int nextW = 0, nextU = 0;
  for (const std::string& row : rows) {
    if (row[0] == 'w') ASSERT_EQ(row, NumberedLine("w", nextW++));
    else ASSERT_EQ(row, NumberedLine("u", nextU++));
  }
  EXPECT_EQ(nextW, kLines);
  EXPECT_EQ(nextU, kLines);
}

// A line logged on the user-interface thread is shown at once, after every line that a
// worker queued before it.
TEST(TerminalListThreads, UiLineFollowsQueuedWorkerLines) {
  TTerminalListModel model;
  model.SetFlushInterval(10000);  // the worker's batch would wait long
  std::thread worker([&] {
    model.Add("-> request", false);
    model.Add("<- answer", false);
  });
  worker.join();
  model.Add("ui line", false);
  EXPECT_EQ(Rows(model), (std::vector<std::string>{"-> request", "<- answer", "ui line"}));
}

struct LimitCase {
  const char* name;
  int before;      // lines shown before the worker starts
  int fromWorker;  // lines the worker then adds
};

class TerminalListLimit : public ::testing::TestWithParam<LimitCase> {};

// The line limit applied through the model, however the lines are batched: the list keeps
// the newest 8097 lines in order.
TEST_P(TerminalListLimit, KeepsTheNewestLines) {
  const LimitCase c = GetParam();
  TTerminalListModel model;
  for (int i = 0; i < c.before; ++i) model.Add(NumberedLine("", i), false);
  std::thread worker([&] {
    for (int i = 0; i < c.fromWorker; ++i) model.Add(NumberedLine("", c.before + i), false);
  });
  worker.join();
  // From another thread the count already reflects the queued lines.
  const int total = c.before + c.fromWorker;
  const int expected = std::min(total, 8097);
  std::size_t countFromThread = 0;
  std::thread reader([&] { countFromThread = model.Count(); });
  reader.join();
  EXPECT_EQ(countFromThread, static_cast<std::size_t>(expected));
  ASSERT_TRUE(ProcessUntil([&] { return model.PendingCount() == 0; }));
  ASSERT_EQ(model.rowCount(), expected);
  for (int r = 0; r < expected; ++r)
    ASSERT_EQ(model.Line(static_cast<std::size_t>(r)), NumberedLine("", total - expected + r));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalListLimit,
    ::testing::Values(LimitCase{"under", 10, 100}, LimitCase{"exactly", 8000, 97},
                      LimitCase{"oneOver", 8097, 1}, LimitCase{"fullThenMany", 8097, 3000},
                      LimitCase{"batchAboveLimit", 5, 20000}, LimitCase{"emptyThenHuge", 0, 30000}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TerminalListThreads, ClearDropsQueuedLinesAndKeepsLaterOnes) {
  TTerminalListModel model;
  model.SetFlushInterval(10000);
  model.Add("shown", false);
  std::thread worker([&] { model.Add("queued before clear", false); });
  worker.join();
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  std::thread worker2([&] {
    model.Add("before worker clear", false);
    model.Clear();
    model.Add("after clear", false);
  });
  worker2.join();
  std::vector<std::string> fromThread;
  std::thread reader([&] { fromThread = model.Lines(); });
  reader.join();
  EXPECT_EQ(fromThread, std::vector<std::string>{"after clear"});
  model.Flush();
  EXPECT_EQ(Rows(model), std::vector<std::string>{"after clear"});
}

TEST(TerminalListThreads, LinesFromTheUiThreadIncludeQueuedOnes) {
  TTerminalListModel model;
  model.SetFlushInterval(10000);
  std::thread worker([&] {
    model.Add("a", false);
    model.Add("b", false);
  });
  worker.join();
  EXPECT_EQ(model.Lines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(model.rowCount(), 2);
}

TEST(TerminalListThreads, NonAsciiLinesShowAsUnicode) {
  TTerminalListModel model;
  model.Add(std::string("\xCF\xF0\xE8\xE2\xE5\xF2", 6), false);  // "Привет" in Windows-1251
  EXPECT_EQ(model.data(model.index(0)).toString(), QString::fromUtf8("Привет"));
}

// The view brings the newest line into view when the lines ask for it, and leaves the
// view alone when they do not.
TEST(TerminalListThreads, AutoScrollFollowsTheLinesSwitch) {
  TTerminalListBox view;
  view.resize(300, 200);
  view.show();
  TTerminalListModel& model = *view.List();
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) model.Add(NumberedLine("", i), false);
  });
  worker.join();
  ASSERT_TRUE(ProcessUntil([&] { return model.rowCount() == 500; }));
  QApplication::processEvents();
  EXPECT_EQ(view.TopIndex(), 0);
  std::thread worker2([&] {
    for (int i = 500; i < 1000; ++i) model.Add(NumberedLine("", i), true);
  });
  worker2.join();
  ASSERT_TRUE(ProcessUntil([&] { return model.rowCount() == 1000; }));
  QApplication::processEvents();
  const int visible = view.VisibleLines();
  ASSERT_GT(visible, 0);
  EXPECT_EQ(view.TopIndex(), 1000 - visible);
  EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(model.index(999)).bottomLeft()));
}

// 100 000 lines from a worker into a shown view, once as one burst and once spread over
// about a second: the worker never waits and the event loop keeps running. The figures are
// printed; the bound only catches a stalled window.
class TerminalListFlood : public ::testing::TestWithParam<int> {};

TEST_P(TerminalListFlood, KeepsWindowResponsive) {
  constexpr int kLines = 100000;
  const int pauseEvery = GetParam();  // the worker sleeps 1 ms after this many lines; 0 never
  TTerminalListBox view;
  view.resize(600, 300);
  view.show();
  TTerminalListModel& model = *view.List();

  QElapsedTimer tickClock;
  qint64 lastTick = 0, worstGap = 0, ticks = 0;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = tickClock.elapsed();
    worstGap = std::max(worstGap, now - lastTick);
    lastTick = now;
    ++ticks;
  });
  tickClock.start();
  probe.start();

  std::atomic<bool> done{false};
  std::atomic<long long> workerNs{0}, worstAddNs{0};
  std::thread worker([&] {
    const auto start = std::chrono::steady_clock::now();
    long long worst = 0;
    for (int i = 0; i < kLines; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      model.Add("<- 010203.0A0B0C.07.01.0100 - " + std::to_string(i), true);
      worst = std::max<long long>(worst, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - t0).count());
      if (pauseEvery > 0 && i % pauseEvery == pauseEvery - 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    workerNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    worstAddNs = worst;
    done = true;
  });
  QElapsedTimer total;
  total.start();
  ASSERT_TRUE(ProcessUntil([&] { return done && model.PendingCount() == 0; }, 120000));
  const qint64 allShownMs = total.elapsed();
  worker.join();
  probe.stop();
  QApplication::processEvents();

  ASSERT_EQ(model.rowCount(), 8097);
  EXPECT_EQ(model.Line(8096), "<- 010203.0A0B0C.07.01.0100 - " + std::to_string(kLines - 1));
  EXPECT_EQ(model.Line(0), "<- 010203.0A0B0C.07.01.0100 - " + std::to_string(kLines - 8097));
  std::printf("[ figures  ] %d lines (pause every %d): worker %.1f ms, slowest Add %.1f us, "
              "all shown after %lld ms in %zu batches, event loop worst gap %lld ms over %lld ticks\n",
              kLines, pauseEvery, static_cast<double>(workerNs) / 1e6, static_cast<double>(worstAddNs) / 1e3, static_cast<long long>(allShownMs),
              model.BatchesShown(), static_cast<long long>(worstGap), static_cast<long long>(ticks));
  EXPECT_LT(worstGap, 5000);
}

INSTANTIATE_TEST_SUITE_P(BurstAndSpread, TerminalListFlood, ::testing::Values(0, 100));

// Lines logged on the user-interface thread itself (the Master exchange, register writes)
// are shown one by one; a long run of them with auto-scroll on must not lay the list out
// once per line.
TEST(TerminalListThreads, UiThreadLinesWithAutoScroll) {
  constexpr int kLines = 20000;
  TTerminalListBox view;
  view.resize(600, 300);
  view.show();
  QApplication::processEvents();
  TTerminalListModel& model = *view.List();
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < kLines; ++i) model.Add("-> " + std::to_string(i), true);
  const qint64 addMs = clock.elapsed();
  QApplication::processEvents();
  const qint64 totalMs = clock.elapsed();
  ASSERT_EQ(model.rowCount(), 8097);
  EXPECT_EQ(view.TopIndex(), 8097 - view.VisibleLines());
  std::printf("[ figures  ] %d lines on the UI thread with auto-scroll: %lld ms to add, %lld ms until shown\n",
              kLines, static_cast<long long>(addMs), static_cast<long long>(totalMs));
}

}  // namespace
