#include "LocalWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "HelperThread.h"
#include "UiQueue.h"

namespace {

// Throws away user input while a wait runs. Installed on the application
// object, it sees every event before the widget it is aimed at.
class TInputDiscarder : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::Drop:
        return true;
      case QEvent::Close:
        // Only the window system's request; the program's own closes go on.
        if (event->spontaneous() && qobject_cast<QWidget*>(watched)) {
          event->ignore();
          return true;
        }
        return false;
      default:
        return false;
    }
  }
};

struct TWait {
  QEventLoop* loop;
  const std::function<bool()>* done;
};

// The waits running now, outermost first (user-interface thread only).
std::vector<TWait>& Waits() {
  static std::vector<TWait> waits;
  return waits;
}

TInputDiscarder* discarder = nullptr;

// Counts the waits and keeps the input discarder in place while one runs.
class TWaitScope {
public:
  TWaitScope(QEventLoop& loop, const std::function<bool()>& done) {
    if (Waits().empty()) {
      TUiQueue::Ensure();
      TUiQueue::SetDeliveredHook(&CheckLocalWaits);
      if (QCoreApplication* app = QCoreApplication::instance()) {
        discarder = new TInputDiscarder;
        app->installEventFilter(discarder);
      }
    }
    Waits().push_back(TWait{&loop, &done});
  }
  ~TWaitScope() {
    Waits().pop_back();
    if (Waits().empty() && discarder) {
      if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(discarder);
      delete discarder;
      discarder = nullptr;
    }
  }
  TWaitScope(const TWaitScope&) = delete;
  TWaitScope& operator=(const TWaitScope&) = delete;
};

THelperThread& CommandHelper() {
  // Made on first use and kept for the run: one thread for every call.
  static THelperThread helper;
  return helper;
}

}  // namespace

bool CommandWaiting() { return !Waits().empty(); }

bool WaitWithoutInputUntil(const std::function<bool()>& done, std::int32_t timeoutMs) {
  if (done()) return true;
  if (timeoutMs == 0) return false;
  QEventLoop loop;
  QTimer limit;
  if (timeoutMs > 0) {
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
  }
  {
    TWaitScope scope(loop, done);
    loop.exec();
  }
  return done();
}

void WaitWithoutInput(std::int32_t ms) {
  if (ms <= 0) return;
  WaitWithoutInputUntil([] { return false; }, ms);
}

void WakeLocalWaits() { TUiQueue::Post(0, nullptr); }

void CheckLocalWaits() {
  // A loop asked to quit while an inner one runs ends once that one has.
  for (const TWait& wait : Waits())
    if ((*wait.done)()) wait.loop->quit();
}

void RunOnCommandHelper(std::function<void()> call) {
  THelperThread& helper = CommandHelper();
  // The end of an earlier call may still be on its way to this thread.
  if (helper.Busy()) WaitWithoutInputUntil([&helper] { return !helper.Busy(); });
  // Only when the program is quitting: its event loops no longer run.
  if (helper.Busy()) return;

  struct TSync {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
  };
  auto sync = std::make_shared<TSync>();
  auto finished = std::make_shared<bool>(false);
  helper.Start(
      [&call, sync] {
        call();
        {
          std::lock_guard<std::mutex> lock(sync->mutex);
          sync->returned = true;
        }
        sync->changed.notify_all();
      },
      [finished] { *finished = true; });
  WaitWithoutInputUntil([&finished] { return *finished; });
  // The local loop ends early only when the program quits; the call uses the
  // caller's frame, so it is waited for all the same.
  std::unique_lock<std::mutex> lock(sync->mutex);
  sync->changed.wait(lock, [&sync] { return sync->returned; });
}
