// How the channel behaves when threads share it, on a pseudo-terminal:
//  - Open and Close from one thread while a worker loops over 2066-byte reads
//    (each waits up to 2068 ms): how long they take, next to Open on an idle
//    channel (Open itself drains the line for 257 ms);
//  - a 14-byte frame sent paced at 5 ms a byte by a worker that goes straight
//    back to a read the device never answers: when its last byte reaches the
//    device (nominal 70 ms after the send);
//  - Master mode: one thread sends paced and then reads the answer, 30 times at
//    100 ms: how many frames reach the device whole, and when.
// Prints median and worst.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const SimBytes kPing{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11};
const SimBytes kAnswer{0xA1, 0xA2, 0xA3};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-58s no runs\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("%-58s runs %3zu  median %8.2f ms  best %8.2f ms  worst %8.2f ms\n", what, ms.size(), median,
              ms.front(), ms.back());
}

bool OpenPort(TCOMPortChannel& channel, std::int32_t writeInterval) {
  return channel.Open("COM1", "115200", "1", "none", "", "", 1, writeInterval);
}

// Open and Close while a worker keeps reading.
void OpenBesideAReader(PtyPair& pty) {
  TCOMPortChannel channel;
  if (!OpenPort(channel, 0)) return;
  std::vector<double> idle;
  for (int run = 0; run < 20; ++run) {
    const auto start = Clock::now();
    OpenPort(channel, 0);
    idle.push_back(Ms(Clock::now() - start));
  }

  // The worker notes when a read of its ended failed (woken), once per run.
  std::atomic<bool> stop{false};
  std::atomic<int> woken{0};
  std::atomic<Clock::rep> failedAt{0};
  std::thread worker([&] {
    std::vector<unsigned char> buf(2066);
    while (!stop) {
      std::uint32_t got = 0;
      if (!channel.Read(buf.data(), 2066, got)) {
        ++woken;
        Clock::rep none = 0;
        failedAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        std::this_thread::sleep_for(1ms);  // refused while the port is closed
      }
    }
  });
  std::vector<double> opens, closes, wakes;
  auto noteWake = [&](Clock::time_point start) {
    // After a Close the worker may not have noted its failed read yet.
    for (int i = 0; i < 1000 && failedAt.load() == 0; ++i) std::this_thread::sleep_for(1ms);
    const Clock::rep at = failedAt.load();
    if (at != 0) wakes.push_back(Ms(Clock::time_point(Clock::duration(at)) - start));
  };
  for (int run = 0; run < 50; ++run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + (run * 37) % 170));
    failedAt = 0;
    const auto start = Clock::now();
    OpenPort(channel, 0);
    opens.push_back(Ms(Clock::now() - start));
    noteWake(start);
  }
  for (int run = 0; run < 50; ++run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + (run * 37) % 170));
    failedAt = 0;
    const auto start = Clock::now();
    channel.Close();
    closes.push_back(Ms(Clock::now() - start));
    noteWake(start);
    OpenPort(channel, 0);
  }
  stop = true;
  channel.Close();  // ends the worker's last read at once
  worker.join();
  pty.DrainMaster();

  Report("Open, idle channel (its own 257 ms drain)", idle);
  Report("Open while a worker waits in a 2066-byte read", opens);
  Report("Close while a worker waits in a 2066-byte read", closes);
  Report("  from Open/Close called to the worker's read ended", wakes);
  std::printf("  (reads woken or refused: %d)\n", woken.load());
}

// Worker: paced send, then a read the device never answers.
void PacedSendThenRead(PtyPair& pty) {
  DeviceSimulator device(pty);
  TCOMPortChannel channel;
  if (!OpenPort(channel, 5)) return;
  std::vector<double> arrival;
  std::vector<Clock::time_point> sent;
  std::thread worker([&] {
    std::vector<unsigned char> buf(2066);
    for (int run = 0; run < 8; ++run) {
      sent.push_back(Clock::now());
      std::int32_t count = static_cast<std::int32_t>(kPing.size());
      channel.Write(kPing.data(), count);
      std::uint32_t got = 0;
      channel.Read(buf.data(), 2066, got);
    }
  });
  worker.join();
  device.WaitForRequests(sent.size(), 2000);
  const std::vector<SimFrame> frames = device.Requests();
  int whole = 0;
  for (std::size_t i = 0; i < frames.size() && i < sent.size(); ++i) {
    if (frames[i].Bytes != kPing) continue;
    ++whole;
    arrival.push_back(Ms(frames[i].At - sent[i]));
  }
  Report("14 bytes at 5 ms, then a read: last byte at device (70)", arrival);
  std::printf("  (whole frames %d of %zu)\n", whole, sent.size());
}

// One thread sends paced and reads the answer, every 100 ms.
void MasterRepeat(PtyPair& pty) {
  DeviceSimulator device(pty);
  device.SetResponder([](const SimFrame& f) -> std::optional<SimAnswer> {
    if (!f.Valid()) return std::nullopt;
    return SimAnswer{kAnswer};
  });
  TCOMPortChannel channel;
  if (!OpenPort(channel, 5)) return;
  constexpr int kRequests = 30;
  std::vector<Clock::time_point> sent;
  int answered = 0;
  std::vector<unsigned char> buf(2066);
  auto next = Clock::now();
  for (int run = 0; run < kRequests; ++run) {
    std::this_thread::sleep_until(next);
    next += 100ms;
    sent.push_back(Clock::now());
    std::int32_t count = static_cast<std::int32_t>(kPing.size());
    channel.Write(kPing.data(), count);
    std::uint32_t got = 0;
    channel.Read(buf.data(), 2066, got);
    if (got == kAnswer.size()) ++answered;
  }
  device.WaitForRequests(kRequests, 2000);
  const std::vector<SimFrame> frames = device.Requests();
  int whole = 0;
  std::vector<double> arrival;
  for (std::size_t i = 0; i < frames.size() && i < sent.size(); ++i) {
    if (frames[i].Bytes != kPing) continue;
    ++whole;
    arrival.push_back(Ms(frames[i].At - sent[i]));
  }
  Report("Master: send at 5 ms/byte, read, every 100 ms (70)", arrival);
  std::printf("  (whole frames %d of %d, answers read %d, frames cut by the device %zu)\n", whole, kRequests,
              answered, frames.size());
}

}  // namespace

int main() {
  PtyPair pty("COM1");
  OpenBesideAReader(pty);
  PacedSendThenRead(pty);
  MasterRepeat(pty);
  return 0;
}
