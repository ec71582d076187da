#include "ThreadSendTimer.h"

TThreadSendTimer::~TThreadSendTimer() { Stop(); }

void TThreadSendTimer::SetInterval(std::int32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ = ms < 0 ? 0 : ms;
  // A running period takes the new length from its next tick on.
  if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_);
  changed_.notify_one();
}

void TThreadSendTimer::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return;
  enabled_ = enabled;
  if (enabled) {
    due_ = Clock::now() + std::chrono::milliseconds(interval_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_one();
}

std::int32_t TThreadSendTimer::Interval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_;
}

bool TThreadSendTimer::Enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void TThreadSendTimer::Stop() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    enabled_ = false;
    ending = std::move(thread_);
    changed_.notify_one();
  }
  if (ending.joinable()) ending.join();
}

void TThreadSendTimer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    if (!enabled_) {
      changed_.wait(lock);
      continue;
    }
    // Every change (a new interval, a switch, a restart) wakes the wait and
    // the due time is looked at again.
    const Clock::time_point due = due_;
    if (Clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    due_ = due + std::chrono::milliseconds(interval_);
    lock.unlock();
    Fire();
    lock.lock();
    // A late tick does not bring the next one forward.
    const Clock::time_point now = Clock::now();
    if (enabled_ && due_ < now) due_ = now + std::chrono::milliseconds(interval_);
  }
}
