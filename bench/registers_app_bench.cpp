// Registers mode figures: a description naming register 65535 (and one with
// 65535 name lines) loaded, the grid rebuilt and the lists handed to a
// poller, as opSelectDevice does in Registers mode; and the longest stall of
// the window's event loop while a writer fills 1,000 of 65535 rows per step.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../tests/app/support/WindowSetup.h"
#include "ParamList.h"
#include "RegistersStore.h"
#include "VQPRegistersA.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Loads the file, rebuilds the grid and re-initialises a held poller, timed.
double Select(TMainForm& form, const std::string& path) {
  form.CmdLineDevice = true;
  form.CmdLineDeviceFile = QString::fromStdString(path);
  const auto start = Clock::now();
  form.DoOperation(TOperationCode::opSelectDevice);
  QCoreApplication::processEvents();
  return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TWindowSetup window;
  if (!window.Begin({.Show = true})) {
    std::fprintf(stderr, "no folder of the benchmark's own\n");
    return 1;
  }

  const std::string one = window.File("one.rst");
  // The read steps carry texts that are no packet texts: the poller passes
  // them over, so a hold waits for no exchange on a line without a device.
  WriteFileBytes(one, "{Last} #65535#\r\n<not a packet> [1]\r\n");
  std::string manyText;
  for (int r = 1; r <= 65535; ++r) manyText += "{Register " + std::to_string(r) + "} #" + std::to_string(r) + "#\r\n";
  for (int s = 0; s < 200; ++s) manyText += "<not a packet " + std::to_string(s) + "> [1,2,3] (SAVEDATALINES=v.txt)\r\n";
  const std::string many = window.File("many.rst");
  WriteFileBytes(many, manyText);

  TMainForm& form = *window.form_;
  form.ModePageControl->setCurrentIndex(2);  // Registers mode: a poller runs (without a device)
  QCoreApplication::processEvents();

  for (const auto& [name, path] : {std::pair{"register 65535 named once", one}, {"65535 name lines + 200 steps", many}}) {
    double best = 1e9, worst = 0;
    for (int i = 0; i < 5; ++i) {
      const double ms = Select(form, path);
      best = std::min(best, ms);
      worst = std::max(worst, ms);
    }
    auto start = Clock::now();
    form.LoadDeviceDescription(QString::fromStdString(path));
    const double load = Ms(Clock::now() - start);
    std::vector<std::string> names(static_cast<std::size_t>(form.Description.RegNames->Count()), "x");
    start = Clock::now();
    form.RegistersTable->Model()->Rebuild(std::move(names));
    QCoreApplication::processEvents();
    const double rebuild = Ms(Clock::now() - start);
    std::printf("select device (%s): rows %d, best %.1f ms, worst %.1f ms of 5 (target 200 ms); "
                "of which load %.1f ms, grid rebuild %.1f ms\n",
                name, form.RegistersTable->GridRowCount(), best, worst, load, rebuild);
  }

  // A writer on its own thread fills 1,000 rows spread over the 65535-row grid
  // per step, steps back to back, while the event loop runs; the longest gap
  // between two of its 1 ms ticks is the longest stall.
  std::shared_ptr<TRegistersStore> store = form.RegistersTable->Store();
  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::thread writer([&] {
    for (int step = 0; !stop.load(); ++step) {
      for (int i = 0; i < 1000; ++i) store->SetCurrentValue(1 + (step * 7 + i * 65) % 65535, std::to_string(step));
      written.fetch_add(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  form.RegistersTable->scrollTo(form.RegistersTable->Model()->index(30000, 1));
  double longest = 0;
  auto last = Clock::now();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  });
  tick.start(1);
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  stop.store(true);
  writer.join();
  std::printf("grid of %d rows, %ld values written in 3 s (1,000 per step): longest event-loop stall %.1f ms, "
              "batches shown %d (target: no stall above 50 ms)\n",
              form.RegistersTable->GridRowCount(), written.load(), longest,
              form.RegistersTable->Model()->BatchesShown());
  window.End();
  return 0;
}
