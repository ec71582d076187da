// Registers mode beside another device that talks on the same bus: the
// window polls a simulated device on a pseudo-terminal while a second,
// foreign device sends a frame every 30 ms (then every 1.9 s, just under a
// read time-out). Prints the poll requests made in each 20-second span and
// how long a register write given in the middle of it took to reach the
// device. Run: build/bench/app_bus_traffic_bench [seconds per span]
#include <QApplication>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "../tests/app/support/AppTestWait.h"
#include "../tests/app/support/DeviceFrames.h"
#include "../tests/app/support/WindowSetup.h"
#include "RegistersStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint8_t kRD = 6;
constexpr std::uint8_t kWR = 8;

std::size_t Count(const DeviceSimulator& device, std::uint8_t command) {
  std::size_t n = 0;
  for (const SimFrame& f : device.Requests())
    if (f.Valid() && f.Command() == command) ++n;
  return n;
}

// One span: the foreign device talks every periodMs; the poller's requests are
// counted, and a write is pressed half-way.
void Span(TWindowSetup& window, int periodMs, int seconds) {
  DeviceSimulator& device = *window.sim_;
  TMainForm& form = *window.form_;
  std::atomic<bool> talking{true};
  std::thread other([&] {
    const SimBytes frame = DeviceSimulator::BuildFrame({0x21, 0x22, 0x23}, {0x31, 0x32, 0x33}, 7, 5, {1, 2, 0});
    while (talking.load()) {
      device.WriteNow(frame);
      for (int slept = 0; slept < periodMs && talking.load(); slept += 10) std::this_thread::sleep_for(10ms);
    }
  });
  const std::size_t readsBefore = Count(device, kRD);
  const std::size_t writesBefore = Count(device, kWR);
  ProcessFor(std::chrono::milliseconds(seconds * 500));
  const auto pressed = Clock::now();
  form.RegistersTable->Store()->SetNewValue(1, "7");
  form.RegistersBtn2->click();  // returns once the write has ended
  const bool written = Count(device, kWR) > writesBefore;
  const double writeMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
  ProcessFor(std::chrono::milliseconds(seconds * 500));
  talking = false;
  other.join();
  std::printf("foreign frame every %5d ms: %4zu poll requests in %d s; write %s after %.0f ms; boxes so far %zu\n",
              periodMs, Count(device, kRD) - readsBefore, seconds, written ? "sent" : "NOT sent", writeMs,
              window.boxes_.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  TWindowSetup window;
  if (!window.Begin({.Make = false, .BoxAnswer = QMessageBox::Ok, .Device = true})) {
    std::fprintf(stderr, "no folder of the benchmark's own\n");
    return 1;
  }
  window.sim_->SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (!frame.Valid()) return std::nullopt;
    if (frame.Command() == kWR) return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 1, 0, {}));
    if (frame.Command() != kRD) return std::nullopt;
    return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, RegisterValues(frame, 5)));
  });
  WriteFileBytes("device.rst",
                 "{R1} #1#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1]\r\n"
                 "<11.12.13.0A.0B.0C.08.05.03.00 - 01 %1:05%> #1#\r\n"
                 "@@REGSENDTIMEOUT1=10\r\n@@REGSENDTIMEOUT2=10\r\n@@REGSENDTIMEOUT3=10\r\n");
  window.StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  if (!ProcessUntil([&] { return window.form_->RegistersAutomat != nullptr; }, 5000ms)) {
    std::fprintf(stderr, "Registers mode did not start\n");
    return 1;
  }
  Span(window, 30, seconds);
  Span(window, 1900, seconds);
  window.End();
  return 0;
}
