// The channel shared by the user-interface thread, a worker and the paced
// send's clock: frames written from two threads never interleave and no byte
// read is lost or read twice; a read waiting on the line holds up no write and
// no tick; Open and Close wake a read in progress instead of waiting for its
// time-out; the channel's own clock keeps the pace.

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "ManualSendTimer.h"
#include "ReadStop.h"
#include "PtyPair.h"
#include "ThreadSendTimer.h"

namespace {

const SimBytes kPing{0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x04, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x89, 0x11};
const SimBytes kAnswer{0xA1, 0xA2, 0xA3};

// A device that answers kAnswer to every whole frame.
void AnswerEveryFrame(DeviceSimulator& device) {
  device.SetResponder([](const SimFrame& f) -> std::optional<SimAnswer> {
    if (!f.Valid()) return std::nullopt;
    return SimAnswer{kAnswer};
  });
}

// One read of up to 2066 bytes, as the transport makes it.
struct ReadResult {
  bool ok = false;
  SimBytes bytes;
};

ReadResult ReadFrame(TCOMPortChannel& channel) {
  SimBytes buf(2066);
  std::uint32_t got = 0;
  ReadResult result;
  result.ok = channel.Read(buf.data(), static_cast<std::int32_t>(buf.size()), got);
  result.bytes.assign(buf.begin(), buf.begin() + got);
  return result;
}

// Gives a thread that was just started time to get into its read, so the
// cases below are the ones they are about; nothing depends on it for success.
void LetItBlock() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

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

// A worker that sends and goes straight back to receiving (the Slave responder,
// the Registers poller, and the window's own Master exchange alike): its read
// is waiting while the frame goes out, and gets the answer to it.
TEST(ChannelThreads, FrameSentBeforeAReadLeavesWhileTheReadWaits) {
  struct Case {
    const char* name;
    std::int32_t writeInterval;
    bool manualTicks;
  };
  const Case cases[] = {
      {"immediate write", 0, false},
      {"paced, ticks from another thread", 5, true},
      {"paced, the channel's own clock", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty("COM5");
    DeviceSimulator device(pty);
    AnswerEveryFrame(device);
    ManualSendTimer timer;
    TCOMPortChannel channel;
    if (c.manualTicks) channel.SetTimer(&timer);
    ASSERT_TRUE(channel.Open("COM5", "115200", "1", "none", "", "", 1, c.writeInterval));

    auto worker = std::async(std::launch::async, [&] {
      std::int32_t count = static_cast<std::int32_t>(kPing.size());
      EXPECT_TRUE(channel.Write(kPing.data(), count));
      return ReadFrame(channel);
    });
    if (c.manualTicks) {
      while (!timer.Enabled()) std::this_thread::yield();
      LetItBlock();
      while (timer.Tick()) std::this_thread::yield();
    }
    // A read that timed out would give True and nothing: the answer came in
    // time only if the frame left while the read was waiting.
    const ReadResult read = worker.get();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, kAnswer);
    ASSERT_EQ(device.Requests().size(), 1u);
    EXPECT_EQ(device.Requests()[0].Bytes, kPing);
    EXPECT_EQ(channel.Status(), csOK);
  }
}

// A settings change while a worker waits in its read: Open and Close wake the
// read, which ends failed rather than timed out (a time-out gives True).
TEST(ChannelThreads, OpenAndCloseWakeAReadInProgress) {
  struct Case {
    const char* name;
    bool reopen;  // Open another port; otherwise Close
  };
  for (const Case c : {Case{"Open", true}, Case{"Close", false}}) {
    SCOPED_TRACE(c.name);
    PtyPair com5("COM5");
    PtyPair com6("COM6", com5);
    TCOMPortChannel channel;
    ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 0));

    auto worker = std::async(std::launch::async, [&] { return ReadFrame(channel); });
    LetItBlock();
    if (c.reopen) {
      EXPECT_TRUE(channel.Open("COM6", "9600", "1", "none", "", "", 1, 0));
    } else {
      channel.Close();
    }
    const ReadResult woken = worker.get();
    EXPECT_FALSE(woken.ok);
    EXPECT_TRUE(woken.bytes.empty());

    if (c.reopen) {
      // The worker's next read runs on the new port.
      EXPECT_EQ(channel.Status(), csOK);
      auto next = std::async(std::launch::async, [&] { return ReadFrame(channel); });
      LetItBlock();
      com6.WriteMaster(kAnswer);
      const ReadResult read = next.get();
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.bytes, kAnswer);
    } else {
      EXPECT_EQ(channel.Status(), csClosed);
      EXPECT_FALSE(ReadFrame(channel).ok);
    }
  }
}

// While an Open drains the line the port counts as closed: a read or write of
// another thread is refused at once, as on a closed port (a write leaves
// csFailed), instead of waiting for the drain; the open's success then makes
// the port usable again.
TEST(ChannelThreads, ReadsAndWritesDuringTheDrainOfAnOpenAreRefusedAtOnce) {
  PtyPair pty("COM5");
  TCOMPortChannel channel;
  ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 0));
  auto opener = std::async(std::launch::async, [&] { return channel.Open("COM5", "19200", "1", "none", "", "", 1, 0); });
  // The open closes first and then drains for about 257 ms.
  const auto begun = std::chrono::steady_clock::now();
  while (channel.Status() != csClosed && std::chrono::steady_clock::now() - begun < std::chrono::seconds(2))
    std::this_thread::yield();
  ASSERT_EQ(channel.Status(), csClosed);
  LetItBlock();

  const auto before = std::chrono::steady_clock::now();
  const ReadResult read = ReadFrame(channel);
  std::int32_t count = static_cast<std::int32_t>(kPing.size());
  const bool written = channel.Write(kPing.data(), count);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(read.ok);
  EXPECT_FALSE(written);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(channel.Status(), csFailed);
  // Well inside the drain: nothing waited for it.
  EXPECT_LT(took, std::chrono::milliseconds(150));
  EXPECT_EQ(opener.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ASSERT_TRUE(opener.get());
  EXPECT_EQ(channel.Status(), csOK);
  EXPECT_EQ(channel.Speed(), "19200");
  count = static_cast<std::int32_t>(kPing.size());
  EXPECT_TRUE(channel.Write(kPing.data(), count));
  EXPECT_EQ(pty.ReadMaster(kPing.size(), 1000), kPing);
}

// A woken read keeps the bytes it had taken: they are reported, not lost.
TEST(ChannelThreads, ReadWokenAfterItsFirstBytesReportsThem) {
  PtyPair pty("COM5");
  TCOMPortChannel channel;
  // No gap limit: the read waits for the rest of its count or its total limit.
  ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 0, 0));
  auto worker = std::async(std::launch::async, [&] { return ReadFrame(channel); });
  LetItBlock();
  pty.WriteMaster({1, 2, 3});
  LetItBlock();
  channel.Close();
  const ReadResult woken = worker.get();
  EXPECT_FALSE(woken.ok);
  EXPECT_EQ(woken.bytes, (SimBytes{1, 2, 3}));
}

// A reader's idle stop ends a read that has taken no byte yet, at once and
// without failing, and leaves what comes later for the next read whole; a
// read whose first bytes have come goes on to its end whatever the stop says.
TEST(ChannelThreads, IdleStopEndsOnlyAReadThatHasNoByteYet) {
  PtyPair pty("COM5");
  TCOMPortChannel channel;
  // A gap limit of 500 ms: a frame sent in two pieces is one read.
  ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 500, 0));
  TReadStop stop;
  const auto readWithStop = [&] {
    SimBytes buf(2066);
    std::uint32_t got = 0;
    ReadResult result;
    result.ok = channel.Read(buf.data(), static_cast<std::int32_t>(buf.size()), got, &stop);
    result.bytes.assign(buf.begin(), buf.begin() + got);
    return result;
  };

  // Signalled while the read waits for its first byte: it ends now, long
  // before its time-out of about two seconds.
  auto idle = std::async(std::launch::async, readWithStop);
  LetItBlock();
  const auto signalled = std::chrono::steady_clock::now();
  stop.Signal();
  const ReadResult stopped = idle.get();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(500));
  EXPECT_TRUE(stopped.ok);
  EXPECT_TRUE(stopped.bytes.empty());
  EXPECT_EQ(channel.Status(), csOK);

  // Still signalled: the next read gives up before it reads, and a frame that
  // has arrived meanwhile stays on the line...
  pty.WriteMaster(kPing);
  LetItBlock();
  EXPECT_TRUE(readWithStop().bytes.empty());
  // ...for the first read after the stop is cleared, whole.
  stop.Clear();
  EXPECT_EQ(readWithStop().bytes, kPing);

  // Signalled after the first piece of a frame has come: the read goes on and
  // takes the second piece too.
  auto busy = std::async(std::launch::async, readWithStop);
  pty.WriteMaster(SimBytes(kPing.begin(), kPing.begin() + 5));
  // The read has taken the first piece once the line holds nothing more
  // (the piece takes a moment to cross the pseudo-terminal).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int pending = 1;
  while ((::ioctl(channel.Handle(), FIONREAD, &pending) != 0 || pending > 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(pending, 0);
  stop.Signal();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pty.WriteMaster(SimBytes(kPing.begin() + 5, kPing.end()));
  const ReadResult whole = busy.get();
  EXPECT_TRUE(whole.ok);
  EXPECT_EQ(whole.bytes, kPing);
}

// A write that waits for room on a line nobody reads is woken too, and the
// port it gave up opens again.
TEST(ChannelThreads, OpenWakesAWriteWaitingForRoom) {
  PtyPair pty("COM5");
  TCOMPortChannel channel;
  ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 0));
  const SimBytes flood(1 << 20, 0x55);  // far more than a pseudo-terminal holds
  auto writer = std::async(std::launch::async, [&] {
    std::int32_t count = static_cast<std::int32_t>(flood.size());
    const bool ok = channel.Write(flood.data(), count);
    return std::make_pair(ok, count);
  });
  LetItBlock();
  EXPECT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 0));
  const auto [ok, count] = writer.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(channel.Status(), csOK);
  pty.DrainMaster();
  std::int32_t n = static_cast<std::int32_t>(kPing.size());
  EXPECT_TRUE(channel.Write(kPing.data(), n));
  EXPECT_EQ(pty.ReadMaster(kPing.size(), 2000), kPing);
}

// Without a lent timer the channel paces on its own clock; lending one and
// taking it back (nullptr) returns to it.
TEST(ChannelThreads, PacedSendRunsOnTheChannelsOwnClock) {
  PtyPair pty("COM5");
  ManualSendTimer lent;
  TCOMPortChannel channel;
  ASSERT_TRUE(channel.Open("COM5", "9600", "1", "none", "", "", 1, 3));
  const SimBytes bytes{0x10, 0x20, 0x30, 0x40, 0x50};
  for (int round = 0; round < 2; ++round) {
    std::int32_t count = static_cast<std::int32_t>(bytes.size());
    ASSERT_TRUE(channel.Write(bytes.data(), count));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(pty.ReadMaster(bytes.size(), 5000), bytes);
    for (int i = 0; i < 500 && channel.SendCount() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(channel.SendCount(), 0);
    channel.SetTimer(&lent);
    channel.SetTimer(nullptr);
  }
}

// The own clock ends before the channel it ticks.
TEST(ChannelThreads, DestroyedInTheMiddleOfAPacedSendOnItsOwnClock) {
  PtyPair pty("COM5");
  const SimBytes bytes(40, 0x77);
  for (int round = 0; round < 5; ++round) {
    TCOMPortChannel channel;
    ASSERT_TRUE(channel.Open("COM5", "115200", "1", "none", "", "", 1, 1));
    std::int32_t count = static_cast<std::int32_t>(bytes.size());
    ASSERT_TRUE(channel.Write(bytes.data(), count));
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
  }
  pty.DrainMaster();
}

// Everything at once: a worker exchanging, the window reopening, paced sends on
// the channel's own clock, and status reads. Nothing may deadlock, and every
// frame the device cut is whole.
TEST(ChannelThreads, ReopensBesideAWorkerAndThePacedClock) {
  PtyPair pty("COM5");
  DeviceSimulator device(pty);
  AnswerEveryFrame(device);
  TCOMPortChannel channel;
  ASSERT_TRUE(channel.Open("COM5", "115200", "1", "none", "", "", 1, 1));

  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) {
      std::int32_t count = static_cast<std::int32_t>(kPing.size());
      channel.Write(kPing.data(), count);
      (void)ReadFrame(channel);
    }
  });
  for (int round = 0; round < 8; ++round) {
    LetItBlock();
    EXPECT_TRUE(channel.Open("COM5", "115200", "1", "none", "", "", 1, round % 2));
    (void)channel.Status();
    (void)channel.SendIndex();
  }
  stop = true;
  worker.join();
  for (const SimFrame& f : device.Requests()) {
    if (!f.Valid()) continue;
    EXPECT_EQ(f.Bytes, kPing);
  }
}

}  // namespace
