// How late the channel's emulated read time-outs return on a pseudo-terminal:
// the total limit of a 2066-byte read that gets nothing (due at 2068 ms) and
// the 1 ms gap after the last byte of a short burst. Prints median and worst.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> lateMs) {
  std::sort(lateMs.begin(), lateMs.end());
  const double median = lateMs.size() % 2 ? lateMs[lateMs.size() / 2]
                                          : (lateMs[lateMs.size() / 2 - 1] + lateMs[lateMs.size() / 2]) / 2;
  std::printf("%-44s runs %3zu  late by: median %7.3f ms  best %7.3f ms  worst %7.3f ms\n", what, lateMs.size(),
              median, lateMs.front(), lateMs.back());
}

}  // namespace

int main() {
  PtyPair pty("COM1");
  TCOMPortChannel channel;
  if (!channel.Open("COM1", "115200", "1", "none", "", "", 1, 0)) {
    std::fprintf(stderr, "cannot open the pseudo-terminal\n");
    return 1;
  }
  std::vector<unsigned char> buf(2066);

  // Total limit: nothing arrives, the read is due back after 2066 * 1 + 2 ms.
  std::vector<double> totalLate;
  for (int run = 0; run < 12; ++run) {
    std::uint32_t got = 0;
    const auto start = Clock::now();
    channel.Read(buf.data(), 2066, got);
    totalLate.push_back(Ms(Clock::now() - start) - 2068.0);
  }

  // Gap limit: five bytes are written on the device side while a read waits;
  // the read is due back 1 ms after they were written.
  std::vector<double> gapLate;
  for (int run = 0; run < 40; ++run) {
    Clock::time_point written{}, returned{};
    std::uint32_t got = 0;
    std::thread reader([&] {
      channel.Read(buf.data(), 2066, got);
      returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    written = Clock::now();
    pty.WriteMaster({1, 2, 3, 4, 5});
    reader.join();
    if (got != 5) {
      std::fprintf(stderr, "gap run %d read %u bytes\n", run, got);
      continue;
    }
    gapLate.push_back(Ms(returned - written) - 1.0);
  }

  Report("2066-byte read, nothing comes (due 2068 ms)", totalLate);
  Report("1 ms gap after 5 bytes (due 1 ms)", gapLate);
  return 0;
}
