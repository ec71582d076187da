#pragma once
// A background worker beside the user-interface thread: created suspended,
// configured, started; it can be asked to end, held between two passes of its
// loop and let go again; when its loop has ended, its end notification runs on
// the user-interface thread and the worker then releases itself.
//
// Rules for a derived worker:
// - Execute() runs the loop. It should test Terminated() where the worker may
//   stop, and call HoldPoint() between two passes or steps (never inside an
//   exchange). Pause() is an interruptible sleep.
// - An exception that escapes Execute() ends the worker like a normal return.
//
// Rules for the user-interface thread:
// - Construct (the thread does not run yet), configure, SetOnTerminate, Start.
// - Terminate() only asks; nothing waits for the worker.
// - Hold() returns once the worker stands at a HoldPoint (or has finished its
//   loop, or was never started); Release() lets it go. TWorkerHold does both.
// - After Start() the worker owns itself: it is deleted on the user-interface
//   thread right after its end notification. Never delete a started worker,
//   and never touch it after its end notification has run.
// - ShutdownAll() (at program end) asks every live worker to end, waits for
//   each, and deletes them without notifications.

#include <QObject>
#include <QPointer>


#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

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
  // delivered once receiver has been destroyed.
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
  // Lets a held worker go on with its loop.
  void Release();
  // True while the worker stands at a HoldPoint.
  bool IsHeld() const;

  // True once Execute() has returned (the notification may still be pending).
  bool Finished() const;

  // A number that names this worker for the whole run (never reused).
  std::uint64_t Id() const { return id_; }

  // Asks every live worker to end, waits for each thread and deletes the
  // workers without running their notifications. User-interface thread only.
  static void ShutdownAll();
  // Number of workers started and not yet released (for tests).
  static int LiveCount();

protected:
  // The worker's loop.
  virtual void Execute() = 0;

  // Between two passes or steps: when a hold is asked, acknowledge it and wait
  // until it is let go (or termination is asked). Returns !Terminated().
  bool HoldPoint();

  // Sleeps ms milliseconds, or less when termination is asked. Returns
  // !Terminated().
  bool Pause(std::int32_t ms);

private:
  friend class TWorkerEndPump;

  void Run();
  static void Deliver(std::uint64_t id);

  const std::uint64_t id_;
  std::thread thread_;
  bool started_ = false;  // user-interface thread only

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool terminated_ = false;
  int holdCount_ = 0;  // nested holds from the user-interface thread
  bool held_ = false;
  bool finished_ = false;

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
