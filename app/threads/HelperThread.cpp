#include "HelperThread.h"

#include <utility>

#include "UiQueue.h"

THelperThread::THelperThread() : state_(std::make_shared<TState>()) {
  TUiQueue::Ensure();
  thread_ = std::thread([this] { Run(); });
}

THelperThread::~THelperThread() {
  state_->alive = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool THelperThread::Start(std::function<void()> job, std::function<void()> done) {
  if (state_->busy) return false;
  state_->busy = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    done_ = std::move(done);
  }
  changed_.notify_all();
  return true;
}

void THelperThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || job_; });
    if (!job_) return;  // asked to stop with nothing to do
    std::function<void()> job = std::move(job_);
    std::function<void()> done = std::move(done_);
    job_ = nullptr;
    done_ = nullptr;
    lock.unlock();
    job();
    // The state is shared with the posted call, so a helper gone by the time
    // it runs is noticed there and its done is left out.
    TUiQueue::Post(0, [state = state_, done = std::move(done)] {
      if (!state->alive) return;
      state->busy = false;
      if (done) done();
    });
    lock.lock();
  }
}
