#include "WorkerThread.h"

#include <cassert>

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "LocalWait.h"
#include "UiQueue.h"

namespace {

// Workers that were started and have not been released yet, by id. A posted
// item finds its worker here; one that ShutdownAll already took away finds
// nothing and does nothing.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_map<std::uint64_t, TWorkerThread*>& Registry() {
  static std::unordered_map<std::uint64_t, TWorkerThread*> workers;
  return workers;
}

std::atomic<std::uint64_t> nextWorkerId{1};

}  // namespace

TWorkerThread::TWorkerThread() : id_(nextWorkerId.fetch_add(1)) {}

TWorkerThread::~TWorkerThread() {
  // A started worker is deleted only after its thread has been joined (its
  // end, or ShutdownAll): by the time this base runs, the derived loop's
  // members are gone, so a thread still running would use freed memory.
  assert(!thread_.joinable());
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TWorkerThread::SetOnTerminate(QObject* receiver, TEndHandler handler) {
  receiver_ = receiver;
  onTerminate_ = std::move(handler);
}

void TWorkerThread::Start() {
  if (started_) return;
  TUiQueue::Ensure();
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().emplace(id_, this);
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(id_);
    throw;
  }
  started_ = true;
}

void TWorkerThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
  }
  changed_.notify_all();
  StopWaiting();
}

bool TWorkerThread::Terminated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminated_;
}

void TWorkerThread::Hold() {
  AskHold();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) return;  // it will stop at its first HoldPoint if still held then
  changed_.wait(lock, [this] { return held_ || finished_; });
}

void TWorkerThread::AskHold() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++holdCount_;
  }
  changed_.notify_all();  // a worker in PauseBetweenSteps stops there at once
  StopWaiting();          // and one waiting for its turn on the port goes there
}

bool TWorkerThread::HoldAsked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holdCount_ > 0;
}

bool TWorkerThread::HoldTaken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !started_ || held_ || finished_;
}

void TWorkerThread::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (holdCount_ > 0) --holdCount_;
  }
  changed_.notify_all();
}

bool TWorkerThread::IsHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

bool TWorkerThread::Finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

std::exception_ptr TWorkerThread::EndError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endError_;
}

void TWorkerThread::WaitWhileHeld(std::unique_lock<std::mutex>& lock) {
  if (holdCount_ == 0 || terminated_) return;
  held_ = true;
  changed_.notify_all();
  // A command waiting in a local loop for this hold hears of it now.
  WakeLocalWaits();
  changed_.wait(lock, [this] { return holdCount_ == 0 || terminated_; });
  held_ = false;
}

bool TWorkerThread::HoldPoint() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitWhileHeld(lock);
  return !terminated_;
}

bool TWorkerThread::PauseBetweenSteps(std::int32_t ms) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(mutex_);
  // What is left of the pause; the time spent held is not taken from it.
  Clock::duration left = std::chrono::milliseconds(ms > 0 ? ms : 0);
  for (;;) {
    WaitWhileHeld(lock);
    if (terminated_) return false;
    if (left <= Clock::duration::zero()) return true;
    const Clock::time_point deadline = Clock::now() + left;
    changed_.wait_until(lock, deadline, [this] { return terminated_ || holdCount_ > 0; });
    left = deadline - Clock::now();
  }
}

bool TWorkerThread::Pause(std::int32_t ms) {
  // Part of an exchange: it runs whole, whatever is asked meanwhile.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return !Terminated();
}

void TWorkerThread::PostToUi(std::function<void()> call) {
  if (!call) return;
  const std::uint64_t id = id_;
  TUiQueue::Post(id, [id, call = std::move(call)] { DeliverCall(id, call); });
}

void TWorkerThread::Run() {
  std::exception_ptr error;
  try {
    Execute();
  } catch (...) {
    // A failure ends the worker the same way as a normal end of its loop; the
    // end notification tells the user why.
    error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    endError_ = error;
    finished_ = true;
    held_ = false;
  }
  changed_.notify_all();
  // From the moment the notification is posted the user-interface thread may
  // release this object, so nothing of it is touched afterwards.
  const std::uint64_t id = id_;
  TUiQueue::Post(id, [id] { Deliver(id); });
}

void TWorkerThread::Deliver(std::uint64_t id) {
  TWorkerThread* worker = nullptr;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(id);
    if (it == Registry().end()) return;
    worker = it->second;
    Registry().erase(it);
  }
  if (worker->receiver_ && worker->onTerminate_) {
    try {
      worker->onTerminate_(worker);
    } catch (...) {
      // The notification only forgets the worker; nothing to report.
    }
  }
  // Run() has posted its last act; the join waits only for the thread to return.
  if (worker->thread_.joinable()) worker->thread_.join();
  delete worker;
}

void TWorkerThread::DeliverCall(std::uint64_t id, const std::function<void()>& call) {
  TWorkerThread* worker = nullptr;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(id);
    if (it == Registry().end()) return;
    worker = it->second;
  }
  // Only this thread removes workers from the registry, so the worker stays
  // while its call runs (unless the call runs the event loop).
  if (!worker->receiver_) return;
  try {
    call();
  } catch (...) {
    // Nothing on the way back to the worker; an exception must not unwind
    // through the event loop.
  }
}

void TWorkerThread::ShutdownAll(const std::function<void()>& whileEnding) {
  std::vector<TWorkerThread*> workers;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto& entry : Registry()) workers.push_back(entry.second);
    Registry().clear();
  }
  for (TWorkerThread* worker : workers) worker->Terminate();
  if (whileEnding) whileEnding();
  std::unordered_set<std::uint64_t> ids;
  for (TWorkerThread* worker : workers) {
    if (worker->thread_.joinable()) worker->thread_.join();
    ids.insert(worker->id_);
    delete worker;
  }
  // Their calls and notifications still queued would be dropped anyway; the
  // things they hold are let go now, while the program still stands.
  TUiQueue::Drop(ids);
}

int TWorkerThread::LiveCount() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return static_cast<int>(Registry().size());
}


