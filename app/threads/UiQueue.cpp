#include "UiQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>


namespace {

struct TQueued {
  std::uint64_t tag = 0;
  std::function<void()> call;
};

std::mutex queueMutex;
std::deque<TQueued> queued;

// The receiver's event counter: a plain system call wakes the user-interface
// thread, so no Qt object is touched across threads. Made once and never
// closed, so a thread still posting while the program ends writes to a valid
// descriptor.
std::atomic<int> wakeFd{-1};
std::atomic<bool> made{false};
void (*deliveredHook)() = nullptr;  // user-interface thread only

}  // namespace

void TUiQueue::Ensure() {
  if (made.exchange(true)) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    made.store(false);
    return;
  }
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    made.store(false);
    return;
  }
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
    // Read before delivering: a call posted from here on wakes the thread again.
    eventfd_t count = 0;
    eventfd_read(fd, &count);
    DeliverQueued();
  });
  wakeFd.store(fd);
  // Calls posted before the receiver existed are delivered now.
  std::lock_guard<std::mutex> lock(queueMutex);
  if (!queued.empty()) eventfd_write(fd, 1);
}

void TUiQueue::Post(std::uint64_t tag, std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    queued.push_back(TQueued{tag, std::move(call)});
  }
  if (const int fd = wakeFd.load(); fd >= 0) eventfd_write(fd, 1);
}

void TUiQueue::Drop(const std::unordered_set<std::uint64_t>& tags) {
  std::deque<TQueued> dropped;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    std::deque<TQueued> kept;
    for (TQueued& item : queued) (tags.count(item.tag) ? dropped : kept).push_back(std::move(item));
    queued.swap(kept);
  }
  // dropped goes here, outside the lock: what its calls hold may post again.
}

void TUiQueue::DeliverQueued() {
  for (;;) {
    TQueued item;
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      if (queued.empty()) break;
      item = std::move(queued.front());
      queued.pop_front();
    }
    if (item.call) {
      try {
        item.call();
      } catch (...) {
        // An exception must not unwind through the event loop.
      }
    }
  }
  if (deliveredHook) deliveredHook();
}

void TUiQueue::SetDeliveredHook(void (*hook)()) { deliveredHook = hook; }
