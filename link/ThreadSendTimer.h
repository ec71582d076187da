#pragma once
// A send timer that ticks on a thread of its own, so that a paced send keeps
// its pace whatever the other threads are blocked in (a read of two seconds on
// the user-interface thread included).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "SendTimer.h"

// Fires every Interval ms while enabled. Enabling starts a fresh period, so
// the first tick comes one interval after SetEnabled(true). A tick that comes
// late (its handler took longer than the interval) is not made up for: the
// next one is due a whole interval after it, so bytes never leave in a burst.
// The thread starts on the first enable and ends with the timer.
class TThreadSendTimer : public TSendTimer {
public:
  TThreadSendTimer() = default;
  // Stops and joins the thread. Must not run on the timer's own thread (from
  // inside a tick handler).
  ~TThreadSendTimer() override;

  TThreadSendTimer(const TThreadSendTimer&) = delete;
  TThreadSendTimer& operator=(const TThreadSendTimer&) = delete;

  void SetInterval(std::int32_t ms) override;
  void SetEnabled(bool enabled) override;

  std::int32_t Interval() const;
  bool Enabled() const;

  // Ends the thread for good: no tick runs after Stop returns and later
  // enables are ignored. Waits for a tick in progress.
  void Stop();

private:
  using Clock = std::chrono::steady_clock;

  void Run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::int32_t interval_ = 0;
  bool enabled_ = false;
  bool stopped_ = false;
  Clock::time_point due_{};
};
