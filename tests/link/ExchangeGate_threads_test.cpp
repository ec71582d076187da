// The exchange lock: recursive for its holder, exclusive between threads, and a
// waiter that is told to give up leaves the queue at once instead of starting
// an exchange when its turn comes.

#include "ExchangeGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ExchangeGate, RecursiveForItsHolderAndExclusiveForOthers) {
  TExchangeGate gate;
  gate.lock();
  EXPECT_TRUE(gate.try_lock());  // the holder again
  gate.unlock();
  auto other = std::async(std::launch::async, [&] { return gate.try_lock(); });
  EXPECT_FALSE(other.get());
  gate.unlock();
  auto free = std::async(std::launch::async, [&] {
    const bool taken = gate.try_lock();
    if (taken) gate.unlock();
    return taken;
  });
  EXPECT_TRUE(free.get());
}

TEST(ExchangeGate, WaiterGivesUpWhenWokenAndTakesTheGateOtherwise) {
  struct TCase {
    const char* name;
    bool giveUp;
  };
  for (const TCase c : {TCase{"told to give up", true}, TCase{"left to wait", false}}) {
    SCOPED_TRACE(c.name);
    TExchangeGate gate;
    std::atomic<bool> stop{false};
    gate.lock();
    auto waiter = std::async(std::launch::async, [&] {
      const bool taken = gate.LockUnless([&] { return stop.load(); });
      if (taken) gate.unlock();
      return taken;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout);  // it waits for the holder
    if (c.giveUp) {
      stop = true;
      gate.WakeWaiters();
      // It leaves while the gate is still held.
      ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
      EXPECT_FALSE(waiter.get());
      gate.unlock();
    } else {
      gate.WakeWaiters();  // a wake alone changes nothing
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout);
      gate.unlock();
      EXPECT_TRUE(waiter.get());
    }
  }
}

// Many waiters asked to give up while a holder keeps the gate: every one of
// them leaves, also when the request and the wake race with its look at it.
TEST(ExchangeGate, NoWakeIsLostWhileWaitersLookAtTheirCondition) {
  for (int round = 0; round < 200; ++round) {
    TExchangeGate gate;
    std::atomic<bool> stop{false};
    gate.lock();
    std::atomic<int> gaveUp{0};
    std::thread waiters[4];
    for (auto& w : waiters)
      w = std::thread([&] {
        if (!gate.LockUnless([&] { return stop.load(); })) ++gaveUp;
        else gate.unlock();
      });
    stop = true;
    gate.WakeWaiters();
    for (auto& w : waiters) w.join();  // would hang on a lost wake
    EXPECT_EQ(gaveUp.load(), 4);
    gate.unlock();
  }
}

}  // namespace
