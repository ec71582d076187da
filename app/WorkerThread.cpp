#include "WorkerThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

// Carries end notifications to the user-interface thread. A worker puts its id
// into a queue guarded by a std::mutex and then asks the pump, by a queued
// call, to deliver what the queue holds; no data of the worker travels inside
// the queued call itself.
class TWorkerEndPump : public QObject {
  Q_OBJECT

public:
  explicit TWorkerEndPump(QObject* parent) : QObject(parent) {}
  ~TWorkerEndPump() override;

  static void Post(std::uint64_t id);

public slots:
  void DeliverEnded();
};

namespace {

std::atomic<TWorkerEndPump*> pump{nullptr};
std::mutex endedMutex;
std::deque<std::uint64_t> ended;

// Creates the pump on the user-interface thread before the first worker runs.
void EnsurePump() {
  if (pump.load()) return;
  if (QCoreApplication* app = QCoreApplication::instance()) pump.store(new TWorkerEndPump(app));
}

// Workers that were started and have not been released yet, by id. A posted
// end notification finds its worker here; one that ShutdownAll already took
// away finds nothing and does nothing.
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

TWorkerEndPump::~TWorkerEndPump() { pump.store(nullptr); }

void TWorkerEndPump::Post(std::uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(endedMutex);
    ended.push_back(id);
  }
  if (TWorkerEndPump* target = pump.load()) QMetaObject::invokeMethod(target, "DeliverEnded", Qt::QueuedConnection);
}


TWorkerThread::TWorkerThread() : id_(nextWorkerId.fetch_add(1)) {}

TWorkerThread::~TWorkerThread() {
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
  EnsurePump();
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
}

bool TWorkerThread::Terminated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return terminated_;
}

void TWorkerThread::Hold() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++holdCount_;
  if (!started_) return;  // it will stop at its first HoldPoint if still held then
  changed_.wait(lock, [this] { return held_ || finished_; });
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

bool TWorkerThread::HoldPoint() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (holdCount_ > 0 && !terminated_) {
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return holdCount_ == 0 || terminated_; });
    held_ = false;
  }
  return !terminated_;
}

bool TWorkerThread::Pause(std::int32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms > 0) changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_; });
  return !terminated_;
}

void TWorkerThread::Run() {
  try {
    Execute();
  } catch (...) {
    // A failure ends the worker the same way as a normal end of its loop.
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    held_ = false;
  }
  changed_.notify_all();
  // From the moment the notification is posted the user-interface thread may
  // release this object, so nothing of it is touched afterwards.
  TWorkerEndPump::Post(id_);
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

void TWorkerThread::ShutdownAll() {
  std::vector<TWorkerThread*> workers;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto& entry : Registry()) workers.push_back(entry.second);
    Registry().clear();
  }
  for (TWorkerThread* worker : workers) worker->Terminate();
  for (TWorkerThread* worker : workers) {
    if (worker->thread_.joinable()) worker->thread_.join();
    delete worker;
  }
}

void TWorkerEndPump::DeliverEnded() {
  for (;;) {
    std::uint64_t id = 0;
    {
      std::lock_guard<std::mutex> lock(endedMutex);
      if (ended.empty()) return;
      id = ended.front();
      ended.pop_front();
    }
    TWorkerThread::Deliver(id);
  }
}

int TWorkerThread::LiveCount() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return static_cast<int>(Registry().size());
}

#include "WorkerThread.moc"
