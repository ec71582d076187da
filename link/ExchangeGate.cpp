#include "ExchangeGate.h"

void TExchangeGate::lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return FreeForLocked(self); });
  owner_ = self;
  ++depth_;
}

bool TExchangeGate::try_lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FreeForLocked(self)) return false;
  owner_ = self;
  ++depth_;
  return true;
}

void TExchangeGate::unlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) owner_ = std::thread::id();
    if (depth_ != 0) return;
  }
  changed_.notify_all();
}

bool TExchangeGate::LockUnless(const std::function<bool()>& giveUp) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // giveUp may take other locks of its own: it is asked without this one.
    // A wake that comes while it is being asked is caught by the count.
    const unsigned long long seen = wakes_;
    lock.unlock();
    const bool stop = giveUp && giveUp();
    lock.lock();
    if (stop) return false;
    if (FreeForLocked(self)) break;
    if (wakes_ != seen) continue;
    // Woken when the gate is let go or a waiter is told to look again.
    changed_.wait(lock);
  }
  owner_ = self;
  ++depth_;
  return true;
}

void TExchangeGate::WakeWaiters() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
  }
  changed_.notify_all();
}
