#pragma once
// Holds the window's current worker for a command (a table loaded under the
// responder, a device description reloaded or registers written under the
// poller). The hold is asked at once; the command waits for it in a local
// loop, so the window keeps painting while the worker finishes the exchange
// or step under way, and input given meanwhile is thrown away. The worker is
// let go when the guard ends.
//
// The worker may end by itself while the command waits; its end notification
// then makes the window forget it and the guard leaves it alone, never
// touching a worker that is gone.

#include <cstdint>
#include <functional>

class TWorkerThread;

class TCommandHold {
public:
  // current tells which worker is the window's current one (null: none); it
  // is asked again whenever the guard needs the worker. Waits until the hold
  // is in force, the worker has gone, or timeoutMs has passed (< 0: no limit).
  TCommandHold(std::function<TWorkerThread*()> current, std::int32_t timeoutMs = -1);
  ~TCommandHold();

  TCommandHold(const TCommandHold&) = delete;
  TCommandHold& operator=(const TCommandHold&) = delete;

  // The held worker while it is still the current one; null otherwise.
  TWorkerThread* Worker() const;
  // True when the hold is in force, or there is no worker to hold.
  bool Taken() const;
  // Lets the worker go now rather than at the end of the guard.
  void Release();

private:
  std::function<TWorkerThread*()> current_;
  std::uint64_t id_ = 0;  // 0: no worker held
};
