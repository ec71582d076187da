// How the window bears quick changes of the port settings. Every change
// reopens the port, and every open drains the line for about 257 ms. The window
// is shown (offscreen platform) with COM1 on a pseudo-terminal; the baud list
// is stepped Down/Up ten times as fast as keys repeat, and a 1 ms timer on the
// user-interface thread measures the longest stall of the event loop.
//
// Printed per round: the longest stall, the time from the first and from the
// last change until the port is open again with the last settings (after the
// last change at most the open under way and one more: about two drains),
// and whether the last settings stand.
//
// Usage: app_port_reopen_bench [--rounds N] [--gap MS]
// The gap is the pause between two changes (default 30 ms, a repeating key).

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../tests/app/support/WindowSetup.h"
#include "COMPortChannel.h"
#include "COMPortSetup.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int gapMs = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--gap") == 0) gapMs = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TWindowSetup window;
  window.onBox_ = [&window] { std::fprintf(stderr, "box: %s\n", window.boxes_.back().text.toUtf8().constData()); };
  if (!window.Begin({.Show = true, .SettleMs = 200})) {
    std::fprintf(stderr, "no folder of the benchmark's own\n");
    return 1;
  }
  TMainForm* form = window.form_.get();

  std::printf("10 changes of the baud rate, %d ms apart, %d rounds\n", gapMs, rounds);
  std::printf("%6s %17s %27s %26s %14s\n", "round", "longest stall ms", "first change to open ms",
              "last change to open ms", "last settings");
  QComboBox* speeds = form->PortSetupF->SpeedCBox;
  for (int round = 1; round <= rounds; ++round) {
    Clock::time_point lastTick = Clock::now();
    Clock::duration worst{};
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      worst = std::max(worst, now - lastTick);
      lastTick = now;
    });
    ticker.start();
    ProcessFor(20);
    worst = {};
    const int start = speeds->currentIndex();
    const auto first = Clock::now();
    Clock::time_point lastChange = first;
    for (int change = 0; change < 10; ++change) {
      if (change > 0) ProcessFor(gapMs);
      // Down, Up, Down, ...: the list ends where it started.
      lastChange = Clock::now();
      speeds->setCurrentIndex(change % 2 == 0 ? start - 1 : start);
    }
    while (form->PortReopenRunning()) ProcessFor(1);
    const auto openAgain = Clock::now() - first;
    const auto afterLast = Clock::now() - lastChange;
    ticker.stop();
    const bool last = form->Channel->Status() == csOK && form->Channel->Speed() == form->PortSetupF->Speed();
    std::printf("%6d %17.1f %27.1f %26.1f %14s\n", round, Ms(worst), Ms(openAgain), Ms(afterLast), last ? "yes" : "NO");
    ProcessFor(100);
  }
  window.End();
  return 0;
}
