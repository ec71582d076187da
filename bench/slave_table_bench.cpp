// The Slave responder's own work per received packet, and its turnaround on a
// pseudo-terminal.
//
// 1. Search + answer build on a table of 10,000 rows whose match is the last
//    row (the worst case of a first-match search): median and worst of 2,000
//    packets, and the same with every request text read again (no key cache).
// 2. Turnaround: the responder's loop (receive, search, answer build, 5 ms,
//    send, 10 ms) on the real transport and channel over a pseudo-terminal; a
//    master writes 100 requests and times from the request's last byte to the
//    answer's first byte. Prints median and worst.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "PacketBuilder.h"
#include "PtyPair.h"
#include "SlaveTable.h"
#include "TextUtils.h"
#include "VQPPacket.h"
#include "VQProtocolTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s n %5zu  median %8.4f ms  p99 %8.4f ms  worst %8.4f ms\n", what, ms.size(), ms[ms.size() / 2],
              ms[ms.size() * 99 / 100], ms.back());
}

std::string Request(int i) {
  return FormatPacket(PacketToDevice(6, 1, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0}));
}

const std::string kAnswer = "0A0B0C.010203.07.01.0400 - 01 02 03 04 ";

}  // namespace

int main() {
  // ---- 1. Search and answer on 10,000 rows ----
  constexpr int kRows = 10000;
  std::vector<TSlaveRow> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) rows.emplace_back(Request(i), kAnswer);
  TSlaveTable table;
  table.Replace(rows);
  TVQPPacket received;
  TextToPacket(Request(kRows - 1), received);

  std::vector<double> cached, reread;
  for (int n = 0; n < 2000; ++n) {
    const auto start = Clock::now();
    const auto snapshot = table.Snapshot();
    const std::int32_t row = FindRequestRow(*snapshot, received);
    TVQPPacket answer;
    const bool ok = row == kRows - 1 && BuildResponse(*snapshot, row, answer);
    cached.push_back(Ms(Clock::now() - start));
    if (!ok) return 1;
  }
  for (int n = 0; n < 200; ++n) {
    const auto start = Clock::now();
    const auto snapshot = table.Snapshot();
    std::int32_t found = -1;
    for (std::size_t r = 0; r < snapshot->size() && found < 0; ++r) {
      TVQPPacket request;
      if (TextToPacket((*snapshot)[r]->Request, request) && PacketsEqual(request, received))
        found = static_cast<std::int32_t>(r);
    }
    TVQPPacket answer;
    BuildResponse(*snapshot, found, answer);
    reread.push_back(Ms(Clock::now() - start));
  }
  Report("search + answer, 10000 rows, last row matches", cached);
  Report("the same, every request text read again", reread);

  // ---- 2. Turnaround on a pseudo-terminal ----
  PtyPair pty("COM1");
  TCOMPortChannel channel;
  if (!channel.Open("COM1", "115200", "1", "none", "", "", 1, 0)) {
    std::fprintf(stderr, "cannot open the pseudo-terminal\n");
    return 1;
  }
  TVQProtocolTransport transport(&channel);
  TSlaveTable small;
  small.Replace({TSlaveRow(Request(1), kAnswer)});

  std::atomic<bool> stop{false};
  std::thread responder([&] {
    while (!stop.load()) {
      TVQPPacket in;
      InitPacket(in);
      if (transport.Receive(in)) {
        const auto snapshot = small.Snapshot();
        const std::int32_t row = FindRequestRow(*snapshot, in);
        TVQPPacket out;
        if (row >= 0 && BuildResponse(*snapshot, row, out)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          transport.Send(out);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  TVQPPacket req;
  TextToPacket(Request(1), req);
  const SimBytes frame = DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 1, {1, 0, 0, 0});
  const std::size_t answerSize = 18 + 4;
  std::vector<double> turnaround;
  for (int n = 0; n < 100; ++n) {
    pty.DrainMaster();
    pty.WriteMaster(frame);
    const auto sent = Clock::now();
    const auto first = pty.ReadMaster(1, 2000);
    const auto got = Clock::now();
    if (first.empty()) {
      std::fprintf(stderr, "no answer to request %d\n", n);
      continue;
    }
    turnaround.push_back(Ms(got - sent));
    pty.ReadMaster(answerSize - first.size(), 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  stop = true;
  responder.join();
  if (!turnaround.empty()) Report("turnaround: request's last byte to answer's first", turnaround);
  return 0;
}
