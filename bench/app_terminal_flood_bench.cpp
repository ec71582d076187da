// How the main window keeps up with a device that floods the port with bytes that are not
// frames. A writer thread plays the device on a pseudo-terminal and sends at a fixed rate
// without pause; a worker thread reads through the window's transport, one Receive after
// another, as the Slave and Registers workers do, so every read becomes a
// "<- Missing format : ..." line of up to 2066 dumped bytes in the raw list and a
// "<- Missing format" line in the decoded list. The window is shown (offscreen platform)
// at its start size with auto-scroll on, so every batch of lines is laid out and painted.
//
// Printed per rate: the program's CPU (the process without the writer thread) and that of
// the user-interface thread alone, bytes read against bytes sent, lines logged and lines
// shown, what was still waiting at the end, and the longest gap between ticks of a 5 ms
// timer on the user-interface thread (the longest stall a user would feel).
//
// Usage: app_terminal_flood_bench [--seconds N] [--no-autoscroll] [--full] [--master]
//                                  [rate-in-bytes-per-second ...]
// Without rates it runs 92160 B/s (921600 baud) and 11520 B/s (115200 baud). --full starts
// with both lists holding their 8097 lines (a flood that has gone on for minutes: every new
// line pushes the oldest out). --master reads on the user-interface thread instead, one
// Receive per pass of the event loop, as the Master mode's auto-repeat does at its shortest
// interval; the window then stands still for each read by design, and the stall shows it.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/app/support/StrayBytes.h"
#include "../tests/app/support/WindowSetup.h"
#include "COMPortChannel.h"
#include "TerminalListModel.h"
#include "VQPPacket.h"
#include "VQProtocolTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Passes lines on to a window's list and counts them, and the bytes the raw list's
// "<- Missing format : " lines dump (three characters a byte).
class TCountingList : public TTerminalList {
public:
  explicit TCountingList(TTerminalList* list) : list_(list) {}
  void Add(const std::string& line, bool autoScroll) override {
    static const std::string kDump = "<- Missing format : ";
    if (line.compare(0, kDump.size(), kDump) == 0) bytes_.fetch_add(static_cast<long long>((line.size() - kDump.size()) / 3));
    lines_.fetch_add(1);
    list_->Add(line, autoScroll);
  }
  void Clear() override { list_->Clear(); }
  std::size_t Count() const override { return list_->Count(); }
  std::vector<std::string> Lines() const override { return list_->Lines(); }
  long long Bytes() const { return bytes_.load(); }
  std::size_t LinesLogged() const { return lines_.load(); }

private:
  TTerminalList* list_;
  std::atomic<long long> bytes_{0};
  std::atomic<std::size_t> lines_{0};
};

struct TRunFigures {
  double seconds = 0;
  double processCpu = 0;  // without the writer thread
  double uiCpu = 0;
  long long due = 0;  // what the line would have carried
  long long sent = 0;
  long long read = 0;
  long long reads = 0;
  std::size_t logged = 0;
  std::size_t shown = 0;
  std::size_t pendingAtEnd = 0;
  qint64 worstGapMs = 0;
  long long ticks = 0;
};

struct TOptions {
  int seconds = 10;
  bool autoScroll = true;
  bool full = false;
  bool master = false;
};

bool Run(long long rate, const TOptions& options, TRunFigures& f) {
  const int seconds = options.seconds;
  const bool autoScroll = options.autoScroll;
  TWindowSetup window;
  if (!window.Begin({.Show = true, .SettleMs = 300})) {
    std::fprintf(stderr, "no folder of the benchmark's own\n");
    return false;
  }
  TMainForm* form = window.form_.get();
  if (!form->Channel->Opened()) {
    std::fprintf(stderr, "the window did not open the pseudo-terminal\n");
    return false;
  }
  if (autoScroll != form->Transport->AutoScroll()) form->DoOperation(TOperationCode::opToggleAutoScroll);
  TTerminalListModel* lists[2] = {form->RawTerminalLines(), form->DecodedTerminalLines()};
  if (options.full) {
    const std::string dump = MissingFormatLine(StrayBytes(2066));
    for (std::size_t i = 0; i < TTerminalList::kMaxLines; ++i) {
      lists[0]->Add(dump, autoScroll);
      lists[1]->Add("<- Missing format", autoScroll);
    }
    ProcessFor(300);
  }
  TCountingList rawCounter(lists[0]), decodedCounter(lists[1]);
  form->Transport->SetRawLog(&rawCounter);
  form->Transport->SetDecodedLog(&decodedCounter);
  std::size_t shown = 0;
  for (TTerminalListModel* list : lists)
    QObject::connect(list, &QAbstractItemModel::rowsInserted, qApp,
                     [&shown](const QModelIndex&, int first, int last) { shown += static_cast<std::size_t>(last - first + 1); });

  std::atomic<bool> stop{false};
  std::atomic<long long> sent{0}, reads{0};
  std::atomic<double> writerCpu{0};

  std::thread writer([&] {
    const double cpu0 = CpuSeconds(RUSAGE_THREAD);
    // A byte pattern that never makes a frame.
    const std::vector<unsigned char> pattern = StrayBytes(4096);
    const auto start = Clock::now();
    long long written = 0;
    std::size_t offset = 0;
    while (!stop.load()) {
      // Sends what the line would have carried by now, every half millisecond: well inside
      // the read's 1 ms gap limit, so the bytes come as one unbroken stream.
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      long long due = static_cast<long long>(elapsed * static_cast<double>(rate)) - written;
      while (due > 0) {
        const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(due), pattern.size() - offset);
        const ssize_t r = ::write(window.pty_->MasterFd(), pattern.data() + offset, chunk);
        if (r <= 0) break;  // the line is full: the reader is behind, the bytes stay owed
        written += r;
        due -= r;
        offset = (offset + static_cast<std::size_t>(r)) % pattern.size();
      }
      sent.store(written);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    writerCpu.store(CpuSeconds(RUSAGE_THREAD) - cpu0);
  });

  std::thread reader([&] {
    if (options.master) return;
    TVQProtocolTransport& transport = *form->Transport;
    while (!stop.load()) {
      TVQPPacket packet{};
      transport.Receive(packet);
      reads.fetch_add(1);
    }
  });
  QTimer masterReads;
  masterReads.setInterval(0);
  QObject::connect(&masterReads, &QTimer::timeout, [&] {
    form->DoOperation(TOperationCode::opReceive);
    reads.fetch_add(1);
  });
  if (options.master) masterReads.start();

  QElapsedTimer tickClock;
  qint64 lastTick = 0;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = tickClock.elapsed();
    f.worstGapMs = std::max(f.worstGapMs, now - lastTick);
    lastTick = now;
    ++f.ticks;
  });

  const double process0 = CpuSeconds(RUSAGE_SELF);
  const double ui0 = CpuSeconds(RUSAGE_THREAD);
  const auto wall0 = Clock::now();
  tickClock.start();
  probe.start();
  QTimer::singleShot(seconds * 1000, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  probe.stop();
  masterReads.stop();
  stop.store(true);
  writer.join();
  const double uiCpu = CpuSeconds(RUSAGE_THREAD) - ui0;
  const auto wall = Clock::now() - wall0;
  const double processCpu = CpuSeconds(RUSAGE_SELF) - process0 - writerCpu.load();
  // Lines logged and not shown yet at the end of the run: the window's backlog.
  std::size_t pending = 0;
  for (TTerminalListModel* list : lists) pending += list->PendingCount();
  reader.join();

  for (TTerminalListModel* list : lists) list->Flush();
  QCoreApplication::processEvents();

  f.seconds = std::chrono::duration<double>(wall).count();
  f.processCpu = processCpu;
  f.uiCpu = uiCpu;
  f.due = static_cast<long long>(f.seconds * static_cast<double>(rate));
  f.sent = sent.load();
  f.reads = reads.load();
  f.pendingAtEnd = pending;
  f.read = rawCounter.Bytes();
  f.logged = rawCounter.LinesLogged() + decodedCounter.LinesLogged();
  f.shown = shown;
  form->Transport->SetRawLog(lists[0]);
  form->Transport->SetDecodedLog(lists[1]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TOptions options;
  std::vector<long long> rates;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      options.seconds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--no-autoscroll") == 0)
      options.autoScroll = false;
    else if (std::strcmp(argv[i], "--full") == 0)
      options.full = true;
    else if (std::strcmp(argv[i], "--master") == 0)
      options.master = true;
    else
      rates.push_back(std::atoll(argv[i]));
  }
  if (rates.empty()) rates = {92160, 11520};

  for (long long rate : rates) {
    TRunFigures f;
    if (!Run(rate, options, f)) return 1;
    std::printf("flood %lld B/s for %.1f s, read by %s, auto-scroll %s, lists %s at the start:\n", rate,
                f.seconds, options.master ? "the user-interface thread" : "a worker",
                options.autoScroll ? "on" : "off", options.full ? "full" : "empty");
    std::printf("  CPU: program %.1f %% of one core (user-interface thread %.1f %%)\n",
                100.0 * f.processCpu / f.seconds, 100.0 * f.uiCpu / f.seconds);
    std::printf("  bytes: due %lld, sent %lld (%.1f KB/s), read %lld in %lld reads; behind at the end %lld\n",
                f.due, f.sent, static_cast<double>(f.sent) / 1024.0 / f.seconds, f.read, f.reads, f.due - f.read);
    std::printf("  lines: logged %zu, shown %zu, waiting to be shown at the end %zu, dropped unseen %zu\n",
                f.logged, f.shown, f.pendingAtEnd, f.logged - f.shown);
    std::printf("  longest stall of the user-interface thread: %lld ms (5 ms timer, %lld ticks)\n",
                static_cast<long long>(f.worstGapMs), f.ticks);
  }
  return 0;
}
