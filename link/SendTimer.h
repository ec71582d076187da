#pragma once
// The clock of the serial channel's paced send. The channel owns no clock: its
// owner gives it a timer object and ticks it on the owner's own thread (the
// application binds it to a timer of the user-interface thread, tests tick it
// by hand).

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

// A periodic timer seen from the core: an interval, an on/off switch and a tick
// handler. The implementation decides how ticks are produced; it calls Fire()
// once per tick while it is enabled.
//
// SetInterval and SetEnabled are called by the channel with its own lock held,
// from whichever thread runs the channel operation (a worker thread too), so an
// implementation must accept calls from any thread and must not block waiting
// for another thread (queue the change to the timer's thread instead).
class TSendTimer {
public:
  virtual ~TSendTimer() = default;

  virtual void SetInterval(std::int32_t ms) = 0;
  virtual void SetEnabled(bool enabled) = 0;

  // Installs the tick handler (an empty function removes it). Safe from any thread.
  void SetOnTimer(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    onTimer_ = std::move(handler);
  }

  // Runs the tick handler once. The handler runs outside the timer's own lock,
  // so it may call back into the timer.
  void Fire() {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(handlerMutex_);
      handler = onTimer_;
    }
    if (handler) handler();
  }

private:
  std::mutex handlerMutex_;
  std::function<void()> onTimer_;
};
