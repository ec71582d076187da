#include "LocalWait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "HelperThread.h"
#include "UiQueue.h"

namespace {

// One widget whose input passes a wait, what of it passes, and the guard
// that named it.
struct TLiveWidget {
  QPointer<QWidget> widget;
  TLiveKind kind;
  std::uint64_t guard;
};

// The widgets whose input passes a wait, in the order their guards were made.
std::vector<TLiveWidget>& LiveWidgets() {
  static std::vector<TLiveWidget> widgets;
  return widgets;
}

std::uint64_t lastLiveGuard = 0;

struct TCloseKeeper {
  QPointer<QWidget> window;
  std::function<void()> keep;
};

std::vector<TCloseKeeper>& CloseKeepers() {
  static std::vector<TCloseKeeper> keepers;
  return keepers;
}

// True when the widget is a live one or lies inside one. A pop-up (a combo
// box's list) is a window of its own whose parent is the widget it belongs to,
// so the chain of parents is followed across windows.
bool IsLive(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
    for (const TLiveWidget& live : LiveWidgets())
      if (live.widget == w && live.kind == TLiveKind::All) return true;
  return false;
}

// True when the widget lies in a dialog, a message box or a pop-up that is
// open: a window of its own that is modal, a dialog or a pop-up. Whatever
// runs it there, a wait has not started it; its own loop waits for the user.
bool InOpenDialog(const QWidget* widget) {
  const QWidget* window = widget != nullptr ? widget->window() : nullptr;
  if (window == nullptr || !window->isVisible()) return false;
  const Qt::WindowType type = window->windowType();
  return window->isModal() || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Popup;
}

// The widget of a window of the window system, null for one that has none.
const QWidget* WidgetOfWindow(const QObject* window) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (static_cast<const QObject*>(widget->windowHandle()) == window) return widget;
  return nullptr;
}

// The widget an event for this object is meant for: the object itself, the
// widget that owns it (a menu action, a shortcut) or the widget of a window of
// the window system; null for none.
const QWidget* WidgetOf(const QObject* object) {
  if (object != nullptr && object->inherits("QWindow")) return WidgetOfWindow(object);
  for (const QObject* o = object; o != nullptr; o = o->parent())
    if (o->isWidgetType()) return static_cast<const QWidget*>(o);
  return nullptr;
}

bool PassesWait(const QWidget* widget) { return widget != nullptr && (IsLive(widget) || InOpenDialog(widget)); }

// The menu widget the widget is, or lies inside; null for none.
const QWidget* MenuWidgetOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
    for (const TLiveWidget& live : LiveWidgets())
      if (live.widget == w && live.kind == TLiveKind::Menus) return w;
  return nullptr;
}

// True when the event asks to open a menu of a widget named for its menus.
bool OpensMenu(const QWidget* widget, const QEvent* event) {
  const QWidget* menuWidget = MenuWidgetOf(widget);
  if (menuWidget == nullptr) return false;
  // A menu bar's clicks and keys do nothing but open its menus. Elsewhere
  // the window system asks for a pop-up with a context-menu event of its own
  // (after a right click, or for the menu key): the click or key itself
  // stays thrown away.
  if (qobject_cast<const QMenuBar*>(menuWidget) != nullptr) return true;
  return event->type() == QEvent::ContextMenu;
}

bool KeepCloseRequest(QWidget* window) {
  for (const TCloseKeeper& keeper : CloseKeepers())
    if (keeper.window == window && keeper.keep) {
      keeper.keep();
      return true;
    }
  return false;
}

// Throws away user input while a wait runs. Installed on the application
// object, it sees every event before the widget it is aimed at.
class TInputDiscarder : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        // Menu keys and the like: only the keys of a live widget, or of an
        // open dialog's widgets and actions, get through.
        return !PassesWait(WidgetOf(watched));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::Drop: {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget == nullptr) {
          if (!watched->inherits("QWindow")) return true;
          // An open dialog's window gets its input as usual.
          if (InOpenDialog(WidgetOfWindow(watched))) return false;
          // Nothing is live: thrown away where it first arrives, before the
          // window has picked a widget for it.
          if (LiveWidgets().empty()) return true;
          // The window's own handling picks the widget (under the mouse, or
          // with the focus) and sends the event on: it is judged there.
          return false;
        }
        return !PassesWait(widget) && !OpensMenu(widget, event);
      }
      case QEvent::Close:
        // Only the window system's request; the program's own closes go on.
        if (event->spontaneous()) {
          if (auto* window = qobject_cast<QWidget*>(watched)) {
            if (KeepCloseRequest(window)) {
              event->ignore();
              return true;
            }
            // An open dialog or box closes as it would outside a wait.
            if (InOpenDialog(window)) return false;
            event->ignore();
            return true;
          }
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

TLiveInput::TLiveInput(std::initializer_list<QWidget*> widgets, TLiveKind kind) : id_(++lastLiveGuard) {
  for (QWidget* widget : widgets)
    if (widget != nullptr) LiveWidgets().push_back(TLiveWidget{widget, kind, id_});
}

TLiveInput::~TLiveInput() {
  std::erase_if(LiveWidgets(), [this](const TLiveWidget& live) { return live.guard == id_; });
}

void KeepCloseRequests(QWidget* window, std::function<void()> keep) {
  auto& keepers = CloseKeepers();
  // Windows that are gone leave their entries behind: they go with this call.
  std::erase_if(keepers, [window](const TCloseKeeper& k) { return k.window.isNull() || k.window == window; });
  if (window != nullptr && keep) keepers.push_back(TCloseKeeper{window, std::move(keep)});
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
