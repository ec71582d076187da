#pragma once
// The signals that ask a program to end from outside (SIGTERM from `kill`,
// SIGINT from Ctrl+C, SIGHUP from a closed terminal), turned into a call on
// the user-interface thread, so that the program ends by its own ordinary
// path and leaves nothing behind.
//
// The handler only writes the signal's number into a pipe (a system call that
// is safe in a handler); a socket notifier reads it in the event loop and runs
// the watcher's call there, for the first signal only. The handlers are
// installed with SA_RESTART, so a system call that a signal interrupts on
// another thread goes on by itself.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TSignalWatcher : public QObject {
public:
  // signalNumber: the first of the three signals that came.
  using TCall = std::function<void(int signalNumber)>;

  // Installs the handlers; call runs on this thread's event loop once the
  // first of the signals has come. Later signals are taken and ignored.
  explicit TSignalWatcher(TCall call, QObject* parent = nullptr);
  // The handlers stay installed: a signal that comes while the program takes
  // itself down is taken and ignored, so the taking down is never cut short.
  ~TSignalWatcher() override;

  TSignalWatcher(const TSignalWatcher&) = delete;
  TSignalWatcher& operator=(const TSignalWatcher&) = delete;

  // The first signal the call ran for; 0 while none has come.
  int Received() const { return received_; }

  // Ends the process by that signal with its default action, as if nobody had
  // caught it, so that whoever started the program learns how it ended. For
  // the very end of the program, after everything has been taken down.
  [[noreturn]] static void EndBySignal(int signalNumber);

private:
  void ReadSignals();

  TCall call_;
  int received_ = 0;
  QSocketNotifier* notifier_ = nullptr;
};
