// The channel's own clock: it ticks on its own thread while enabled, may be
// switched off from inside its tick, and ticks no more once stopped.

#include "ThreadSendTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls every 1 ms and gives up after 5 s, so a timer that never gets there fails the test instead
// of hanging it.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadSendTimer, RecordsItsIntervalAndSwitch) {
  TThreadSendTimer timer;
  EXPECT_FALSE(timer.Enabled());
  timer.SetInterval(20);
  EXPECT_EQ(timer.Interval(), 20);
  // A negative interval is stored as 0.
  timer.SetInterval(-3);
  EXPECT_EQ(timer.Interval(), 0);
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

TEST(ThreadSendTimer, TicksUntilItsHandlerSwitchesItOff) {
  TThreadSendTimer timer;
  std::atomic<int> ticks{0};
  timer.SetOnTimer([&] {
    // The handler switches the timer off from its own thread at the fifth tick.
    if (++ticks == 5) timer.SetEnabled(false);
  });
  timer.SetInterval(2);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return !timer.Enabled(); }));
  // At interval 2 this pause spans about ten periods, so any tick after the switch-off would
  // change the count.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, 5);

  // Switched on again, it starts a fresh period and ticks again.
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return ticks >= 6; }));
}

TEST(ThreadSendTimer, StoppedTimerTicksNoMore) {
  TThreadSendTimer timer;
  std::atomic<int> ticks{0};
  timer.SetOnTimer([&] { ++ticks; });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }));
  timer.Stop();
  // Read after Stop returns, so any later tick would break the equality below.
  const int after = ticks;
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);  // ignored
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, after);
  EXPECT_FALSE(timer.Enabled());
}

TEST(ThreadSendTimer, DestroyedWhileTicking) {
  // The counter outlives every timer, because each handler holds it by reference.
  std::atomic<int> ticks{0};
  for (int round = 0; round < 5; ++round) {
    TThreadSendTimer timer;
    timer.SetOnTimer([&] {
      ++ticks;
      std::this_thread::sleep_for(1ms);
    });
    timer.SetInterval(0);
    timer.SetEnabled(true);
    // Each timer is destroyed after 0 to 4 ms with interval 0 and a sleeping handler, often
    // mid-tick; the test passes if destruction neither hangs nor crashes.
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
  }
  SUCCEED();
}

}  // namespace
