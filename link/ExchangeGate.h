#pragma once
// The lock that keeps two exchanges on the port from interleaving. It is
// recursive, like the lock of a single caller that sends and then receives,
// and a waiter may give up: a worker asked to end or to stand still must not
// sit in the queue for the port and then start an exchange nobody wants.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TExchangeGate {
public:
  TExchangeGate() = default;
  TExchangeGate(const TExchangeGate&) = delete;
  TExchangeGate& operator=(const TExchangeGate&) = delete;

  // Takes the gate, waiting as long as another thread holds it.
  void lock();
  // Takes it only when it is free or already this thread's.
  bool try_lock();
  void unlock();

  // Takes the gate unless giveUp() answers true first. giveUp is asked before
  // the wait and again at every WakeWaiters() (and whenever the gate is let
  // go); it must not take the gate itself. True when the gate was taken.
  bool LockUnless(const std::function<bool()>& giveUp);

  // Makes every waiter of LockUnless ask its giveUp again (any thread).
  void WakeWaiters();

private:
  bool FreeForLocked(std::thread::id self) const { return depth_ == 0 || owner_ == self; }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id owner_;
  int depth_ = 0;
  unsigned long long wakes_ = 0;  // WakeWaiters calls so far
};
