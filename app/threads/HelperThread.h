#pragma once
// A thread that runs blocking calls for the user-interface thread, one at a
// time, so that the window goes on painting (a call on the port that waits for
// a worker's exchange or for the line, the reopen of the port with its drain).
// The thread is made once and serves every call of its owner; its owner hears
// of each call's end on the user-interface thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class THelperThread {
public:
  THelperThread();
  // Waits for the call under way, if any, and ends the thread. A done that has
  // not run yet never runs.
  ~THelperThread();

  THelperThread(const THelperThread&) = delete;
  THelperThread& operator=(const THelperThread&) = delete;

  // User-interface thread: runs job on the helper thread; when it has
  // returned, done runs on the user-interface thread (through TUiQueue). False,
  // and nothing runs, while an earlier call has not had its done yet. job must
  // not touch a widget; an exception of job is its own to catch.
  bool Start(std::function<void()> job, std::function<void()> done);

  // User-interface thread: a call was started and its done has not run yet.
  bool Busy() const { return state_->busy; }

private:
  struct TState {
    bool busy = false;   // user-interface thread only
    bool alive = true;   // user-interface thread only
  };

  void Run();

  std::shared_ptr<TState> state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::function<void()> done_;
  bool stop_ = false;
  std::thread thread_;
};
