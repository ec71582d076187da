#pragma once
// The clock of the serial channel's paced send. The channel has one of its own
// (TThreadSendTimer, a thread that no read can hold up); tests lend it a timer
// they tick by hand.

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

// A periodic timer seen from the core: an interval, an on/off switch and a tick
// handler. The implementation decides how ticks are produced; it calls Fire()
// once per tick while it is enabled.
//
// SetInterval and SetEnabled are called by the channel with its locks held,
// from whichever thread runs the channel operation (a worker thread and the
// tick handler too), so an implementation must accept calls from any thread
// and must not block waiting for another thread, least of all for a tick in
// progress (the tick may be waiting for those very locks).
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
