#include "WorkerThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Carries posted calls and end notifications to the user-interface thread. A
// worker puts the item into one queue guarded by a std::mutex and wakes the
// pump through an event counter (eventfd): a plain system call that takes no
// Qt object across threads, so nothing of Qt's own locking has to be trusted
// by the thread checker. One queue for both keeps a worker's calls ahead of
// its end, and every item in posting order.
class TWorkerUiPump : public QObject {
  Q_OBJECT

public:
  explicit TWorkerUiPump(QObject* parent);
  ~TWorkerUiPump() override;

  // An empty call stands for the worker's end.
  static void Post(std::uint64_t id, std::function<void()> call);

public slots:
  void DeliverPosted();
};

namespace {

struct TPosted {
  std::uint64_t id = 0;
  std::function<void()> call;  // empty: the end notification
};

std::atomic<TWorkerUiPump*> pump{nullptr};
std::mutex postedMutex;
std::deque<TPosted> posted;

// The pump's event counter. Made with the first pump and never closed, so a
// worker still posting while the program ends writes to a valid descriptor;
// -1 when it could not be made (then each item is a queued call to the pump).
std::atomic<int> wakeFd{-1};

// Creates the pump on the user-interface thread before the first worker runs.
void EnsurePump() {
  if (pump.load()) return;
  if (QCoreApplication* app = QCoreApplication::instance()) pump.store(new TWorkerUiPump(app));
}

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

TWorkerUiPump::TWorkerUiPump(QObject* parent) : QObject(parent) {
  if (wakeFd.load() < 0) wakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  const int fd = wakeFd.load();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [fd, this] {
    // Read before draining: an item posted from here on wakes the pump again.
    eventfd_t count = 0;
    eventfd_read(fd, &count);
    DeliverPosted();
  });
}

TWorkerUiPump::~TWorkerUiPump() { pump.store(nullptr); }

void TWorkerUiPump::Post(std::uint64_t id, std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(postedMutex);
    posted.push_back(TPosted{id, std::move(call)});
  }
  if (const int fd = wakeFd.load(); fd >= 0)
    eventfd_write(fd, 1);
  else if (TWorkerUiPump* target = pump.load())
    QMetaObject::invokeMethod(target, "DeliverPosted", Qt::QueuedConnection);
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
  changed_.notify_all();  // a worker in PauseBetweenSteps stops there at once
  changed_.wait(lock, [this] { return held_ || finished_; });
}

void TWorkerThread::AskHold() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++holdCount_;
  }
  changed_.notify_all();  // a worker in PauseBetweenSteps stops there at once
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

void TWorkerThread::WaitWhileHeld(std::unique_lock<std::mutex>& lock) {
  if (holdCount_ == 0 || terminated_) return;
  held_ = true;
  changed_.notify_all();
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
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms > 0) changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_; });
  return !terminated_;
}

void TWorkerThread::PostToUi(std::function<void()> call) {
  if (call) TWorkerUiPump::Post(id_, std::move(call));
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
  TWorkerUiPump::Post(id_, nullptr);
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

void TWorkerThread::ShutdownAll() {
  std::vector<TWorkerThread*> workers;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto& entry : Registry()) workers.push_back(entry.second);
    Registry().clear();
  }
  for (TWorkerThread* worker : workers) worker->Terminate();
  std::unordered_set<std::uint64_t> ids;
  for (TWorkerThread* worker : workers) {
    if (worker->thread_.joinable()) worker->thread_.join();
    ids.insert(worker->id_);
    delete worker;
  }
  // Their calls and notifications still queued would be dropped anyway; the
  // things they hold are let go now, while the program still stands.
  std::deque<TPosted> dropped;
  {
    std::lock_guard<std::mutex> lock(postedMutex);
    std::deque<TPosted> kept;
    for (TPosted& item : posted) (ids.count(item.id) ? dropped : kept).push_back(std::move(item));
    posted.swap(kept);
  }
}

void TWorkerUiPump::DeliverPosted() {
  for (;;) {
    TPosted item;
    {
      std::lock_guard<std::mutex> lock(postedMutex);
      if (posted.empty()) return;
      item = std::move(posted.front());
      posted.pop_front();
    }
    if (item.call)
      TWorkerThread::DeliverCall(item.id, item.call);
    else
      TWorkerThread::Deliver(item.id);
  }
}

int TWorkerThread::LiveCount() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return static_cast<int>(Registry().size());
}

#include "WorkerThread.moc"
