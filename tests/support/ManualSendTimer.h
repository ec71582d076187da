#pragma once
// A send timer for tests: it never ticks by itself; the test calls Tick().

#include <atomic>
#include <cstdint>

#include "SendTimer.h"

// Records the interval and switch the channel sets; Tick() fires only while enabled.
class ManualSendTimer : public TSendTimer {
public:
  void SetInterval(std::int32_t ms) override { interval_ = ms; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }

  std::int32_t Interval() const { return interval_; }
  bool Enabled() const { return enabled_; }

  // One tick: runs the handler when the timer is enabled; true when it ran.
  bool Tick() {
    if (!enabled_) return false;
    Fire();
    return true;
  }

private:
  std::atomic<std::int32_t> interval_{0};
  std::atomic<bool> enabled_{false};
};
