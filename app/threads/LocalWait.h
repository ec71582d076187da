#pragma once
// Waiting on the user-interface thread inside a command without freezing the
// window. While a command waits (a pause of a register write, a worker's hold,
// a blocking call on the port run by the helper thread), a local event loop
// keeps repainting the window and delivers timers and the calls that workers
// and helper threads post, so the terminal lists and the grid go on growing.
// Mouse and key input aimed at the program's windows is thrown away meanwhile,
// never replayed once the command has ended, except input for the widgets a
// TLiveInput names (the controls that let the user stop what runs, the fields
// that only hold text) and input for a dialog, message box or pop-up that is
// open (a window of the program's that is modal, a dialog or a pop-up): those
// get every key and click as they would outside a wait, and a request to open
// a menu of a widget a TLiveInput names for its menus (a click on a menu bar,
// a right click or the menu key on a list): the menu opens, and what is chosen from it is
// the caller's to keep for after the command. A request of the
// window system to close a window is handed to the keeper that window has set
// (KeepCloseRequests), so that it can be carried out once the command has
// ended; a dialog or pop-up without a keeper closes as usual, any other
// window's request is thrown away. The caller keeps what timers and posted
// calls could start from starting meanwhile (CommandWaiting()).
//
// Waits wake only when something happens: their own timer, a posted call, or
// WakeLocalWaits(). Nothing looks at a condition on a clock of its own.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

// True while a local wait runs (user-interface thread).
bool CommandWaiting();

// Spins the local loop for ms milliseconds; nothing for ms <= 0.
void WaitWithoutInput(std::int32_t ms);

// Spins the local loop until done() answers true or, with timeoutMs >= 0,
// that many milliseconds have passed. done() is asked when the wait begins,
// after every delivery of posted calls and after every WakeLocalWaits().
// Returns what done() answers at the end.
bool WaitWithoutInputUntil(const std::function<bool()>& done, std::int32_t timeoutMs = -1);

// Any thread: makes the waits ask their conditions again (a worker whose hold
// has been taken calls it).
void WakeLocalWaits();

// User-interface thread: asks every running wait's condition and ends the
// waits that are done (run after each delivery of posted calls).
void CheckLocalWaits();

// What of a widget's input a TLiveInput lets pass.
enum class TLiveKind {
  // All of it: the widget, its children and its pop-ups (a combo box's
  // list). What it changes must then not start a command of its own
  // meanwhile.
  All,
  // The requests to open a menu: every click and key for a menu bar, and the
  // context-menu request (that the window system makes of a right click or
  // the menu key) for any other widget or its children; the rest of their
  // input is thrown away as usual. What is chosen from the menu is the
  // caller's to keep for after the command.
  Menus,
};

// For as long as it lives (user-interface thread), the user's input for these
// widgets passes the waits, all of it or only the requests for a menu. Guards
// may end in any order (a window may keep one for its whole life).
class TLiveInput {
public:
  explicit TLiveInput(std::initializer_list<QWidget*> widgets, TLiveKind kind = TLiveKind::All);
  ~TLiveInput();
  TLiveInput(const TLiveInput&) = delete;
  TLiveInput& operator=(const TLiveInput&) = delete;

private:
  std::uint64_t id_;  // marks this guard's widgets in the live list
};

// The window system's requests to close window that come while a command
// waits run keep (user-interface thread) instead of closing it; a null keep
// forgets the window's keeper. The window is not closed: keep remembers the
// request, to be carried out once the command has ended.
void KeepCloseRequests(QWidget* window, std::function<void()> keep);

// Runs call on the program's one helper thread for commands while this thread
// waits as above, and returns its result; an exception of call is raised
// here. The call must not touch a widget. User-interface thread only.
void RunOnCommandHelper(std::function<void()> call);

template <class TCall>
auto RunBesideUi(TCall&& call) -> decltype(call()) {
  using TResult = decltype(call());
  std::exception_ptr error;
  if constexpr (std::is_void_v<TResult>) {
    RunOnCommandHelper([&] {
      try {
        call();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<TResult> result;
    RunOnCommandHelper([&] {
      try {
        result.emplace(call());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}
