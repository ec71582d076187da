#pragma once
// A background worker beside the user-interface thread: created suspended,
// configured, started; it can be asked to end, held between two passes of its
// loop and let go again; when its loop has ended, its end notification runs on
// the user-interface thread and the worker then releases itself.
//
// Rules for a derived worker:
// - Execute() runs the loop. It should test Terminated() where the worker may
//   stop, and call HoldPoint() between two passes or steps (never inside an
//   exchange).
// - Two sleeps:
//   PauseBetweenSteps() is a hold point that lasts: a hold takes effect at
//   once, and after the release the worker sleeps the rest of its pause; a
//   termination ends it at once. Use it only where HoldPoint() would be
//   allowed.
//   Pause() is the sleep inside an exchange, e.g. between a request and its
//   answer: it always runs whole, since an exchange that has begun is
//   finished whole, its pauses included.
// - A worker that waits for its turn on the port (the transport's exchange
//   lock) gives the wait up when it is asked to end or to hold: StopWaiting()
//   is called then, to wake such a wait.
// - The worker never touches a widget. It reaches the window by PostToUi().
//   What the window hands it is set before Start or while it is held; a
//   value the window replaces while it runs (the poller's address) sits
//   behind a lock of its own and is read whole.
// - An exception that escapes Execute() ends the worker like a normal return,
//   and is kept for the end notification (EndError()), which tells the user:
//   nothing the wire brings may end a worker, so such an end is a fault
//   that must not pass unseen.
//
// Rules for the user-interface thread:
// - Construct (the thread does not run yet), configure, SetOnTerminate, Start.
// - Terminate() only asks; nothing waits for the worker.
// - Hold() returns once the worker stands at a HoldPoint or inside a
//   PauseBetweenSteps (or has finished its loop, or was never started);
//   Release() lets it go. TWorkerHold does both.
// - After Start() the worker owns itself: it is deleted on the user-interface
//   thread right after its end notification. Never delete a started worker,
//   and never touch it after its end notification has run.
// - ShutdownAll() (at program end) asks every live worker to end, waits for
//   each, and deletes them without notifications.

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class TWorkerThread {
public:
  using TEndHandler = std::function<void(TWorkerThread*)>;

  TWorkerThread();
  // Only for a worker that was never started (configuration failed); a started
  // worker releases itself.
  virtual ~TWorkerThread();

  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // The end notification: runs on receiver's thread (the user-interface
  // thread) with this worker, after its loop has ended. No notification is
  // delivered once receiver has been destroyed. The receiver is also the one
  // that PostToUi() calls are delivered for; handler may be empty.
  void SetOnTerminate(QObject* receiver, TEndHandler handler);

  // Starts the thread; a second call does nothing.
  void Start();

  // Asks the loop to end; wakes a held or pausing worker. Any thread.
  void Terminate();
  bool Terminated() const;

  // User-interface thread: brings the worker to its next HoldPoint and keeps
  // it there. Returns once the hold is acknowledged, or at once when the
  // worker has finished its loop or was never started.
  void Hold();
  // User-interface thread: asks for the same hold as Hold() without waiting
  // for it, so the caller may keep its window alive meanwhile (HoldTaken()
  // tells when it is in force). Release() ends it as it ends a Hold().
  void AskHold();
  // True once every hold asked is in force: the worker stands held, has
  // finished its loop, or was never started.
  bool HoldTaken() const;
  // Lets a held worker go on with its loop.
  void Release();
  // True while the worker stands held (at a HoldPoint or inside a
  // PauseBetweenSteps).
  bool IsHeld() const;
  // True while a hold is asked (taken or not yet).
  bool HoldAsked() const;

  // True once Execute() has returned (the notification may still be pending).
  bool Finished() const;

  // What escaped Execute() and ended the loop (null when it returned). Read it
  // once Finished() (in the end notification, say).
  std::exception_ptr EndError() const;

  // A number that names this worker for the whole run (never reused).
  std::uint64_t Id() const { return id_; }

  // Asks every live worker to end, waits for each thread and deletes the
  // workers without running their notifications. User-interface thread only.
  // whileEnding runs after every worker has been asked to end and before the
  // waiting begins (the program closes the port there, so that no read under
  // way holds the end up for its time-out).
  static void ShutdownAll(const std::function<void()>& whileEnding = nullptr);
  // Number of workers started and not yet released (for tests).
  static int LiveCount();

protected:
  // The worker's loop.
  virtual void Execute() = 0;

  // Between two passes or steps: when a hold is asked, acknowledge it and wait
  // until it is let go (or termination is asked). Returns !Terminated().
  bool HoldPoint();

  // Between two passes or steps: sleeps ms milliseconds (none when ms <= 0)
  // and is a HoldPoint for the whole time. A hold asked before or during the
  // pause is acknowledged at once; the time already slept counts, the time
  // held does not, so after the release the worker sleeps only the rest.
  // Termination (also while held) ends the pause at once. Returns
  // !Terminated().
  bool PauseBetweenSteps(std::int32_t ms);

  // Inside an exchange: sleeps ms milliseconds (none when ms <= 0), whatever
  // is asked meanwhile; neither a termination nor a hold cuts it short.
  // Returns !Terminated().
  bool Pause(std::int32_t ms);

  // Called on the asking thread right after Terminate(), Hold() or AskHold():
  // a worker that blocks somewhere else than in its own pauses (the wait for
  // the port) wakes that wait here. Must not block.
  virtual void StopWaiting() {}

  // The worker's way to the window (callable from any thread, usually the
  // worker's own): queues call to run on the user-interface thread. Calls run
  // in the order they were posted (also across workers),
  // all of a worker's calls before its end notification, so the worker still
  // exists while they run and a call may compare it with the window's current
  // one. A call is dropped, never run, when the receiver set by SetOnTerminate
  // is gone (or was never set) by the time it would run, or when ShutdownAll
  // has taken the worker away. A call must not run the event loop (a dialog):
  // later calls and the worker's end would run inside it.
  void PostToUi(std::function<void()> call);

private:
  void Run();
  // Under mutex_: acknowledges the pending hold and waits until it is let go
  // or termination is asked.
  void WaitWhileHeld(std::unique_lock<std::mutex>& lock);
  static void Deliver(std::uint64_t id);
  static void DeliverCall(std::uint64_t id, const std::function<void()>& call);

  const std::uint64_t id_;
  std::thread thread_;
  bool started_ = false;  // user-interface thread only

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool terminated_ = false;
  int holdCount_ = 0;  // nested holds from the user-interface thread
  bool held_ = false;
  bool finished_ = false;
  std::exception_ptr endError_;

  // User-interface thread only.
  QPointer<QObject> receiver_;
  TEndHandler onTerminate_;
};

// Holds a worker for the lifetime of the guard; a null worker is left alone.
class TWorkerHold {
public:
  explicit TWorkerHold(TWorkerThread* worker) : worker_(worker) {
    if (worker_) worker_->Hold();
  }
  ~TWorkerHold() {
    if (worker_) worker_->Release();
  }
  TWorkerHold(const TWorkerHold&) = delete;
  TWorkerHold& operator=(const TWorkerHold&) = delete;

private:
  TWorkerThread* worker_;
};
