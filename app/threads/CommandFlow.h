#pragma once
// The flow of the main window's commands: whether a command may start now,
// which ones start even while another command waits, what the user wished
// meanwhile and keeps for later, the boxes held back, whether the Master
// auto-repeat may start an exchange, and the order in which the kept things
// run once the command under way has ended.
//
// One command runs at a time (DoOperation may nest one inside another, as a
// mode switch runs the autoscroll switch). A command may wait: in a local loop
// (a pause, a worker's hold, a call on the port beside the window, see
// LocalWait.h) or, for a register write, also in its own boxes. While one
// waits or a write runs, the window stays alive, and what the user gives is
// met thus:
// - text computations and the status refresh run at once: they only read
//   and show text;
// - a display switch of the terminal menus (autoscroll, the analyser's
//   switches) runs at once: it changes only how lines are shown, and never
//   waits;
// - any other menu item is kept and runs once, in the order chosen, as soon
//   as the command has ended; the menu's exit is taken as the window
//   system's close;
// - a settings change and a mode tab are kept and carried out then;
// - a close by the window system, or an end from outside, is kept too, and
//   cuts a register write short (EndAsked);
// - every other command (Send, Receive, the buttons of the other tabs) is
//   thrown away: its click would start a second command inside the first.
//
// The flow touches no widget: the window asks it and tells it, and what it
// cannot see for itself (a local wait running, a dialog open) it asks the
// probes it was given. User-interface thread only, but for EndAsked().

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>

#include "OperationCode.h"

class TCommandFlow {
public:
  struct TProbes {
    // True while a local wait runs (CommandWaiting()).
    std::function<bool()> Waiting;
    // True while a dialog, message box or pop-up menu of the program is open.
    std::function<bool()> DialogOpen;
    // Makes the running waits ask their conditions again (WakeLocalWaits()).
    std::function<void()> Wake;
  };

  // How the flow meets a command of each kind while another one waits.
  enum class TKind : std::uint8_t {
    Command,        // thrown away (it would start a second command)
    TextOnly,       // runs at once
    DisplaySwitch,  // runs at once
    MenuItem,       // kept, runs once after
    Exit,           // kept as a close
    PortChange,     // kept, carried out after
    ModeSwitch,     // kept, carried out after
  };
  static TKind KindOf(TOperationCode code);

  enum class TAdmission : std::uint8_t { Run, Keep, Drop };

  // The next kept thing to carry out, in this order: an end from outside; a
  // settings change and a mode switch (not when a close is wished); the held
  // boxes, one by one, in the order they came; the menu items, one by one, in
  // the order chosen (not when a close is wished); the close.
  struct TNext {
    enum TWhat : std::uint8_t { None, EndWithoutQuestion, PortChange, ModeSwitch, Box, MenuItem, Close };
    TWhat What = None;
    TOperationCode Code{};       // MenuItem: the item's command
    std::function<void()> Show;  // Box: shows it; HeldBoxShown() follows
  };

  explicit TCommandFlow(TProbes probes);
  TCommandFlow(const TCommandFlow&) = delete;
  TCommandFlow& operator=(const TCommandFlow&) = delete;

  // True while a register write runs or a command waits in a local loop:
  // only text-only commands and display switches start then.
  bool Busy() const;

  // What DoOperation does with code now: run it, keep it (the wish is noted
  // here), or throw it away.
  TAdmission Admit(TOperationCode code);
  // The dispatcher's nesting: CommandEnds() is true when the outermost
  // command has ended, the moment to carry out what was kept.
  void CommandBegins();
  bool CommandEnds();
  int Depth() const { return depth_; }

  // A register write, from its start to its end (its boxes included).
  void WriteBegins() { writeRunning_ = true; }
  void WriteEnds() { writeRunning_ = false; }
  bool WriteRunning() const { return writeRunning_; }

  // A mode tab chosen while the flow is busy.
  void WishModeSwitch() { modeSwitchWished_ = true; }
  // The window system's close, or the menu's exit, while the flow is busy.
  void WishClose();
  // An end from outside the window (a signal): no question is asked.
  void WishEnd();
  bool EndingWithoutQuestion() const { return endWithoutQuestion_; }
  // True once the program is to end (a close wished, or an end from outside).
  bool EndWished() const { return closeWished_ || endWithoutQuestion_; }
  // True while some wish waits to be carried out, or the window is closing.
  bool StopWished() const;
  // Set once the program is to end; read by the helper thread that runs a
  // register write's drain, which begins no further receive then.
  const std::atomic<bool>& EndAsked() const { return endAsked_; }

  // The window's close has begun (the question, then the end); false when it
  // had begun already.
  bool CloseBegins();
  bool Closing() const { return closing_; }

  // A settings change while a reopen of the port runs is folded into one
  // more open once that one has ended.
  void WishReopen() { reopenWished_ = true; }
  bool TakeReopenWish();

  // A box shows now unless a command waits or other boxes are held before
  // it: then it is kept, in order, and shown once the command has ended.
  bool BoxMustWait() const;
  void KeepBox(std::function<void()> show) { boxes_.push_back(std::move(show)); }
  // The box TakeNext gave has been answered.
  void HeldBoxShown() { showingHeldBox_ = false; }

  // The Master auto-repeat may start an exchange now: no command under way,
  // no dialog, box or pop-up open, nothing held back, nothing wished.
  bool AutoExchangeMayStart() const;
  void AutoExchangeBegins();
  void AutoExchangeEnds() { inAutoExchange_ = false; }
  // An error box is about to show: true when it belongs to the auto-repeat's
  // exchange, which then counts as failed (the repetition is switched off
  // before the box, so that the user can reach the check box).
  bool ErrorBoxInAutoExchange();
  bool AutoExchangeFailed() const { return autoExchangeFailed_; }

  // True while something kept waits to be carried out (and the window is
  // not closing): RunWishes is worth posting.
  bool HasKept() const;
  // The next kept thing, taken off the list; None while a command runs or
  // waits, a held box shows, or the window is closing.
  TNext TakeNext();

private:
  bool Waiting() const { return probes_.Waiting && probes_.Waiting(); }

  TProbes probes_;
  int depth_ = 0;
  bool writeRunning_ = false;
  bool closing_ = false;
  bool closeWished_ = false;
  bool endWithoutQuestion_ = false;
  std::atomic<bool> endAsked_{false};
  bool modeSwitchWished_ = false;
  bool portChangeWished_ = false;
  bool reopenWished_ = false;
  std::deque<TOperationCode> items_;
  std::deque<std::function<void()>> boxes_;
  bool showingHeldBox_ = false;
  bool inAutoExchange_ = false;
  bool autoExchangeFailed_ = false;
};
