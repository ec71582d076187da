// The channel shared by the user-interface thread and a worker: every
// operation is atomic, so frames written from two threads never interleave and
// no byte read is lost or read twice; opens, paced sends and status reads may
// run beside exchanges.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "ManualSendTimer.h"
#include "PtyPair.h"

namespace {

const SimBytes kPing{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11};

TEST(ChannelThreads, WritesAndReadsFromTwoThreadsStayWhole) {
  PtyPair pty("COM5");
  DeviceSimulator device(pty);
  const SimBytes answer = DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 1, {1, 2, 3, 4});
  device.SetResponder([&](const SimFrame& f) -> std::optional<SimAnswer> {
    if (!f.Valid()) return std::nullopt;
    return SimAnswer{answer};
  });
  TCOMPortChannel channel;
  ASSERT_TRUE(channel.Open("COM5", "115200", "1", "none", "", "", 1, 0));

  constexpr int kExchanges = 60;
  std::atomic<std::size_t> bytesRead{0};
  std::atomic<int> failedWrites{0};
  std::atomic<bool> done{false};
  auto exchanges = [&] {
    SimBytes buf(64);
    for (int i = 0; i < kExchanges; ++i) {
      std::int32_t count = static_cast<std::int32_t>(kPing.size());
      if (!channel.Write(kPing.data(), count)) ++failedWrites;
      std::uint32_t got = 0;
      channel.Read(buf.data(), static_cast<std::int32_t>(answer.size()), got);
      bytesRead += got;
    }
  };
  std::thread watcher([&] {
    while (!done) {
      EXPECT_EQ(channel.Status(), csOK);
      std::this_thread::yield();
    }
  });
  std::thread worker(exchanges);
  exchanges();
  worker.join();
  done = true;
  watcher.join();

  EXPECT_EQ(failedWrites, 0);
  ASSERT_TRUE(device.WaitForRequests(2 * kExchanges, 5000));
  for (const SimFrame& f : device.Requests()) EXPECT_EQ(f.Bytes, kPing);
  ASSERT_TRUE(device.WaitAnswered(5000));
  // What the exchanges did not pick up is still on the line.
  SimBytes rest(256);
  std::uint32_t got = 0;
  while (channel.Read(rest.data(), 256, got) && got > 0) bytesRead += got;
  EXPECT_EQ(bytesRead, 2 * kExchanges * answer.size());
}

TEST(ChannelThreads, OpensPacedSendsAndTicksBesideAWorker) {
  PtyPair pty("COM5");
  DeviceSimulator device(pty);
  device.SetResponder([](const SimFrame& f) -> std::optional<SimAnswer> {
    if (!f.Valid()) return std::nullopt;
    return SimAnswer{kPing};
  });
  ManualSendTimer timer;
  TCOMPortChannel channel;
  channel.SetTimer(&timer);
  ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 0));

  std::atomic<bool> stop{false};
  std::thread worker([&] {
    SimBytes buf(2066);
    while (!stop) {
      std::int32_t count = static_cast<std::int32_t>(kPing.size());
      channel.Write(kPing.data(), count);
      std::uint32_t got = 0;
      channel.Read(buf.data(), 30, got);
      (void)channel.Status();
    }
  });
  // The user-interface thread: reopens with and without pacing, sends paced
  // bytes, ticks the timer and reads the status and settings.
  const unsigned char paced[3] = {0x55, 0x56, 0x57};
  for (int round = 0; round < 6; ++round) {
    const std::int32_t writeInterval = round % 2 == 0 ? 0 : 5;
    EXPECT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, writeInterval));
    std::int32_t count = 3;
    channel.Write(paced, count);
    for (int t = 0; t < 5; ++t) {
      timer.Tick();
      (void)channel.Status();
      (void)channel.PortName();
    }
    channel.Purge();
  }
  stop = true;
  worker.join();
  EXPECT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 0));
  EXPECT_EQ(channel.Status(), csOK);
}

}  // namespace
