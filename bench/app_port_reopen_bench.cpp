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
// Then Registers mode polls a simulated device at the far end (three read
// steps, the step and cycle pauses given) and the baud rate is changed once
// at each of several evenly spaced points of the poll cycle. Printed per
// point: the time from the change to the end of the reopen and to the
// poller's first request after the change.
//
// Usage: app_port_reopen_bench [--rounds N] [--gap MS] [--phases N]
//                              [--step-delay MS] [--cycle-delay MS]
// The gap is the pause between two changes (default 30 ms, a repeating key);
// the poll cycle has 6 points by default, with pauses of 50 and 150 ms.

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../tests/app/support/WindowSetup.h"
#include "COMPortChannel.h"
#include "COMPortSetup.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr std::uint8_t kRD = 6;

// The device: an RD of register r answers at once with r and two WORD values.
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != kRD || frame.Data().empty()) return std::nullopt;
  const unsigned char reg = frame.Data()[0];
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, {reg, 1, 0, 2, 0}));
}

std::vector<SimFrame> Reads(const DeviceSimulator& device) {
  std::vector<SimFrame> reads;
  for (const SimFrame& f : device.Requests())
    if (f.Valid() && f.Command() == kRD) reads.push_back(f);
  return reads;
}

// The start of the next poll cycle: the request of the first step after those seen.
std::optional<Clock::time_point> NextCycleStart(const DeviceSimulator& device) {
  const std::size_t seen = Reads(device).size();
  std::optional<Clock::time_point> start;
  ProcessUntil(
      [&] {
        const std::vector<SimFrame> reads = Reads(device);
        for (std::size_t i = seen; i < reads.size(); ++i)
          if (reads[i].Data()[0] == 1) start = reads[i].At;
        return start.has_value();
      },
      10000);
  return start;
}

// The poller's first request after a change at each of `phases` points of
// its cycle; false when the poller could not be set up or went silent.
bool MeasurePollerAfterChange(TWindowSetup& window, int phases, int stepDelay, int cycleDelay) {
  TMainForm* form = window.form_.get();
  DeviceSimulator& device = *window.sim_;
  device.SetResponder(Device);
  std::string description = "{R1} #1#\r\n{R2} #2#\r\n{R3} #3#\r\n";
  for (int reg = 1; reg <= 3; ++reg)
    description += "<01.02.03.0A.0B.0C.06.05.01.00 - 0" + std::to_string(reg) + "> [" + std::to_string(reg) + "]\r\n";
  description += "@@ONESTEPDELAY=" + std::to_string(stepDelay) + "\r\n@@ONECYCLEDELAY=" +
                 std::to_string(cycleDelay) + "\r\n";
  const QString file = window.Path(QStringLiteral("device.rst"));
  if (!TWindowSetup::WriteBytes(file, description)) return false;
  window.AnswerFileDialog(file);
  form->DoOperation(TOperationCode::opSelectDevice);
  form->ModePageControl->setCurrentIndex(2);
  if (form->Mode != omRegisters) return false;

  const std::optional<Clock::time_point> first = NextCycleStart(device);
  const std::optional<Clock::time_point> second = first ? NextCycleStart(device) : std::nullopt;
  if (!second) return false;
  const Clock::duration cycle = *second - *first;
  std::printf("\nRegisters mode: 3 steps, step pause %d ms, cycle pause %d ms, cycle %.0f ms\n", stepDelay,
              cycleDelay, Ms(cycle));
  std::printf("%6s %10s %22s %32s\n", "point", "at ms", "change to open ms", "change to first request ms");
  QComboBox* speeds = form->PortSetupF->SpeedCBox;
  const int start = speeds->currentIndex();
  double worst = 0;
  for (int phase = 0; phase < phases; ++phase) {
    const std::optional<Clock::time_point> cycleStart = NextCycleStart(device);
    if (!cycleStart) return false;
    const Clock::time_point at = *cycleStart + cycle * phase / phases;
    ProcessUntil([&] { return Clock::now() >= at; }, 10000);
    const Clock::time_point changed = Clock::now();
    speeds->setCurrentIndex(phase % 2 == 0 ? start - 1 : start);
    ProcessUntil([&] { return !form->PortReopenRunning(); }, 10000);
    const Clock::duration opened = Clock::now() - changed;
    // A request seen within 100 ms of the change was on the line before it:
    // nothing is sent during the reopen's drain of about 257 ms.
    std::optional<Clock::time_point> after;
    const bool seen = ProcessUntil(
        [&] {
          for (const SimFrame& read : Reads(device)) {
            if (read.At <= changed + std::chrono::milliseconds(100)) continue;
            after = read.At;
            break;
          }
          return after.has_value();
        },
        15000);
    if (!seen) return false;
    const double firstRequest = Ms(*after - changed);
    worst = std::max(worst, firstRequest);
    std::printf("%6d %10.0f %22.1f %32.1f\n", phase + 1, Ms(at - *cycleStart), Ms(opened), firstRequest);
  }
  std::printf("longest time from a change to the first request: %.1f ms\n", worst);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int gapMs = 30;
  int phases = 6;
  int stepDelay = 50;
  int cycleDelay = 150;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--gap") == 0) gapMs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--phases") == 0) phases = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--step-delay") == 0) stepDelay = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cycle-delay") == 0) cycleDelay = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TWindowSetup window;
  window.onBox_ = [&window] { std::fprintf(stderr, "box: %s\n", window.boxes_.back().text.toUtf8().constData()); };
  if (!window.Begin({.Show = true, .SettleMs = 200, .Device = true})) {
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
  const bool polled = MeasurePollerAfterChange(window, phases, stepDelay, cycleDelay);
  if (!polled) std::fprintf(stderr, "the poller could not be measured\n");
  window.End();
  return polled ? 0 : 1;
}
