// The worker framework: start, termination, holds (also inside a pause between
// steps), end notifications and posted calls on the user-interface thread,
// self-release, a worker ending while the next runs, and settings replaced
// whole while the worker reads them.
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AppTestWait.h"
#include "WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// What a test worker shares with the test; outlives the worker.
struct TProbe {
  std::atomic<int> passes{0};
  std::atomic<bool> inPass{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> executeReturned{false};
  // Pauses: between passes (PauseBetweenSteps) and inside a pass (Pause).
  std::atomic<int> pausesStarted{0};
  std::atomic<int> pausesEnded{0};
  std::atomic<bool> lastPauseResult{true};
  std::atomic<std::int64_t> lastPauseUs{0};  // how long the last one lasted
  std::atomic<bool> inPassPausing{false};
  std::atomic<int> inPassPausesEnded{0};
  // Written by the worker inside a pass without any lock: the hold must be what
  // keeps the user-interface thread's reads and writes apart from it.
  std::vector<int> unguarded;

  // A gate that a pass can wait at, opened by the test.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool gateOpen = true;
  void CloseGate() {
    std::lock_guard<std::mutex> lock(gateMutex);
    gateOpen = false;
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(gateMutex);
      gateOpen = true;
    }
    gateChanged.notify_all();
  }
  void WaitGate() {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateChanged.wait(lock, [this] { return gateOpen; });
  }
};

struct TWorkerOptions {
  int maxPasses = -1;        // end by itself after this many passes (-1: never)
  bool throwAtEnd = false;   // end by an exception instead of a return
  std::int32_t pauseMs = 1;  // pause between passes
  // Between passes: PauseBetweenSteps(pauseMs) instead of HoldPoint, Pause(pauseMs).
  bool pauseBetweenSteps = false;
  std::int32_t inPassPauseMs = 0;  // a Pause inside each pass (0: none)
};

// A worker of the tests' own: each pass appends to the unguarded vector and
// waits at the probe's gate; between passes it honours holds and termination.
class TTestWorker : public TWorkerThread {
public:
  TTestWorker(std::shared_ptr<TProbe> probe, TWorkerOptions options) : probe_(std::move(probe)), options_(options) {}
  ~TTestWorker() override { probe_->destroyed = true; }

protected:
  void Execute() override {
    while (!Terminated()) {
      probe_->inPass = true;
      probe_->unguarded.push_back(probe_->passes.load());
      if (options_.inPassPauseMs > 0) {
        probe_->inPassPausing = true;
        Pause(options_.inPassPauseMs);
        probe_->inPassPausing = false;
        ++probe_->inPassPausesEnded;
      }
      probe_->WaitGate();
      probe_->inPass = false;
      const int done = ++probe_->passes;
      if (options_.maxPasses >= 0 && done >= options_.maxPasses) {
        probe_->executeReturned = true;
        if (options_.throwAtEnd) throw std::runtime_error("worker failure");
        return;
      }
      if (options_.pauseBetweenSteps) {
        ++probe_->pausesStarted;
        const auto start = std::chrono::steady_clock::now();
        const bool goOn = PauseBetweenSteps(options_.pauseMs);
        probe_->lastPauseUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        probe_->lastPauseResult = goOn;
        ++probe_->pausesEnded;
        if (!goOn) break;
      } else {
        if (!HoldPoint()) break;
        if (!Pause(options_.pauseMs)) break;
      }
    }
    probe_->executeReturned = true;
  }

private:
  std::shared_ptr<TProbe> probe_;
  TWorkerOptions options_;
};

// Run the event loop until the probe's worker has made that many passes, or
// is gone; false after ProcessUntil's limit.
bool PassesMade(const TProbe& probe, int passes) {
  return ProcessUntil([&] { return probe.passes.load() >= passes; });
}
bool Destroyed(const TProbe& probe) {
  return ProcessUntil([&] { return probe.destroyed.load(); });
}

// Closes the probe's gate and runs the event loop until a pass stands at it.
bool StuckInAPass(TProbe& probe) {
  probe.CloseGate();
  return ProcessUntil([&] { return probe.inPass.load(); });
}

// Waits, without running the event loop, until the worker's thread has
// finished: its end notification is then still to come.
bool FinishedWithoutTheLoop(const TWorkerThread* worker) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!worker->Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return worker->Finished();
}

// Stands in for the main window: one current worker, forgotten by its own
// end notification only.
struct TOwner {
  QObject receiver;
  TWorkerThread* current = nullptr;
  std::vector<std::uint64_t> notified;
  std::vector<std::thread::id> notifiedOn;

  TTestWorker* StartWorker(std::shared_ptr<TProbe> probe, TWorkerOptions options = {}) {
    auto* worker = new TTestWorker(std::move(probe), options);
    worker->SetOnTerminate(&receiver, [this](TWorkerThread* ended) {
      notified.push_back(ended->Id());
      notifiedOn.push_back(std::this_thread::get_id());
      if (ended == current) current = nullptr;
    });
    current = worker;
    worker->Start();
    return worker;
  }
};

class WorkerThreadTest : public ::testing::Test {
protected:
  void TearDown() override {
    TWorkerThread::ShutdownAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  }

  // Asks the worker to end and runs the event loop until it is gone.
  static bool Ended(TWorkerThread* worker, const TProbe& itsProbe) {
    worker->Terminate();
    return Destroyed(itsProbe);
  }
  bool Ended(TWorkerThread* worker) const { return Ended(worker, *probe); }

  // The test's worker's probe, and the owner standing in for the window.
  std::shared_ptr<TProbe> probe = std::make_shared<TProbe>();
  TOwner owner;
};

TEST_F(WorkerThreadTest, CreatedSuspendedRunsOnlyAfterStart) {
  auto* worker = new TTestWorker(probe, {});
  worker->SetOnTerminate(&owner.receiver, [](TWorkerThread*) {});
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(probe->passes.load(), 0);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);

  worker->Start();
  EXPECT_EQ(TWorkerThread::LiveCount(), 1);
  EXPECT_TRUE(PassesMade(*probe, 3));
  EXPECT_TRUE(Ended(worker));
}

TEST_F(WorkerThreadTest, NeverStartedWorkerIsDeletedByItsOwner) {
  auto* worker = new TTestWorker(probe, {});
  worker->Hold();  // nothing to wait for
  worker->Release();
  delete worker;
  EXPECT_TRUE(probe->destroyed.load());
  EXPECT_EQ(probe->passes.load(), 0);
}

TEST_F(WorkerThreadTest, TerminationNotifiesOnTheUiThreadOnceAndReleasesTheWorker) {
  TTestWorker* worker = owner.StartWorker(probe);
  const std::uint64_t id = worker->Id();
  ASSERT_TRUE(PassesMade(*probe, 1));

  worker->Terminate();
  EXPECT_TRUE(worker->Terminated());
  ASSERT_TRUE(Destroyed(*probe));
  ASSERT_EQ(owner.notified.size(), 1u);
  EXPECT_EQ(owner.notified[0], id);
  EXPECT_EQ(owner.notifiedOn[0], std::this_thread::get_id());
  EXPECT_EQ(owner.current, nullptr);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);

  // Nothing more arrives later.
  QCoreApplication::processEvents();
  EXPECT_EQ(owner.notified.size(), 1u);
}

TEST_F(WorkerThreadTest, NotificationWaitsForTheEventLoop) {
  TTestWorker* worker = owner.StartWorker(probe);
  worker->Terminate();
  // The loop has ended, but the notification is a message of the UI thread.
  ASSERT_TRUE(FinishedWithoutTheLoop(worker));
  EXPECT_TRUE(owner.notified.empty());
  EXPECT_FALSE(probe->destroyed.load());
  EXPECT_EQ(owner.current, worker);
  ASSERT_TRUE(Destroyed(*probe));
  EXPECT_EQ(owner.current, nullptr);
}

TEST_F(WorkerThreadTest, HoldIsAcknowledgedBetweenPassesAndLetGo) {
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(PassesMade(*probe, 2));

  for (int round = 0; round < 20; ++round) {
    worker->Hold();
    // Acknowledged: the worker stands between two passes.
    EXPECT_TRUE(worker->IsHeld());
    EXPECT_FALSE(probe->inPass.load());
    const int passes = probe->passes.load();
    // The unguarded data is ours while the worker is held.
    const std::size_t before = probe->unguarded.size();
    probe->unguarded.push_back(-1);
    probe->unguarded.pop_back();
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(probe->passes.load(), passes);
    EXPECT_EQ(probe->unguarded.size(), before);
    worker->Release();
    ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() > passes; }));
  }
  ASSERT_TRUE(Ended(worker));
}

TEST_F(WorkerThreadTest, HoldWaitsForThePassInProgress) {
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(PassesMade(*probe, 1));
  ASSERT_TRUE(StuckInAPass(*probe));

  std::atomic<bool> holdReturned{false};
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(holdReturned.load());
    probe->OpenGate();
  });
  worker->Hold();
  holdReturned = true;
  EXPECT_FALSE(probe->inPass.load());
  EXPECT_TRUE(worker->IsHeld());
  opener.join();
  worker->Release();
  ASSERT_TRUE(Ended(worker));
}

// A hold asked without waiting: the caller keeps its event loop going until
// the pass in progress has ended and the hold is in force; a worker that has
// finished or never started counts as held at once.
TEST_F(WorkerThreadTest, AskedHoldIsTakenAfterThePassInProgress) {
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(PassesMade(*probe, 1));
  ASSERT_TRUE(StuckInAPass(*probe));

  worker->AskHold();
  ProcessUntil([] { return false; }, 50ms);
  EXPECT_FALSE(worker->HoldTaken());
  EXPECT_TRUE(probe->inPass.load());
  probe->OpenGate();
  ASSERT_TRUE(ProcessUntil([&] { return worker->HoldTaken(); }));
  EXPECT_FALSE(probe->inPass.load());
  EXPECT_TRUE(worker->IsHeld());
  const int passes = probe->passes.load();
  ProcessUntil([] { return false; }, 30ms);
  EXPECT_EQ(probe->passes.load(), passes);
  worker->Release();
  ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() > passes; }));
  ASSERT_TRUE(Ended(worker));

  TTestWorker idle(probe, {});
  idle.AskHold();
  EXPECT_TRUE(idle.HoldTaken());
  idle.Release();
}

TEST_F(WorkerThreadTest, NestedHoldsKeepTheWorkerUntilTheLastRelease) {
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(PassesMade(*probe, 1));
  {
    TWorkerHold outer(worker);
    const int passes = probe->passes.load();
    {
      TWorkerHold inner(worker);
      EXPECT_TRUE(worker->IsHeld());
    }
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(worker->IsHeld());
    EXPECT_EQ(probe->passes.load(), passes);
  }
  const int passes = probe->passes.load();
  ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() > passes; }));
  TWorkerHold none(nullptr);  // a missing worker is left alone
  ASSERT_TRUE(Ended(worker));
}

struct TTerminationCase {
  const char* name;
  bool held;
  std::int32_t pauseMs;
  bool pauseBetweenSteps;
};

class WorkerThreadTermination : public WorkerThreadTest, public ::testing::WithParamInterface<TTerminationCase> {};

TEST_P(WorkerThreadTermination, ReachesAHeldOrPausingWorker) {
  const TTerminationCase& c = GetParam();
  TWorkerOptions options;
  options.pauseMs = c.pauseMs;
  options.pauseBetweenSteps = c.pauseBetweenSteps;
  TTestWorker* worker = owner.StartWorker(probe, options);
  ASSERT_TRUE(PassesMade(*probe, 1));
  if (c.held) worker->Hold();
  ASSERT_TRUE(Ended(worker));
  EXPECT_EQ(owner.notified.size(), 1u);
  if (c.pauseBetweenSteps) {
    EXPECT_FALSE(probe->lastPauseResult.load());
  }
}

INSTANTIATE_TEST_SUITE_P(States, WorkerThreadTermination,
                         ::testing::Values(TTerminationCase{"HeldAtAHoldPoint", true, 1, false},
                                           TTerminationCase{"InAPauseBetweenSteps", false, 60000, true},
                                           TTerminationCase{"HeldInsideAPauseBetweenSteps", true, 60000, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A pause inside an exchange belongs to the exchange: a termination asked
// during it neither cuts it short nor skips what follows it in the pass.
TEST_F(WorkerThreadTest, PauseInsideAPassRunsWholeAfterTermination) {
  TWorkerOptions options;
  options.inPassPauseMs = 300;
  TTestWorker* worker = owner.StartWorker(probe, options);
  ASSERT_TRUE(ProcessUntil([&] { return probe->inPassPausing.load(); }));
  const auto asked = std::chrono::steady_clock::now();
  const int pausesBefore = probe->inPassPausesEnded.load();
  ASSERT_TRUE(Ended(worker));
  EXPECT_GT(probe->inPassPausesEnded.load(), pausesBefore);
  // The pause had begun before the request, so less than its 300 ms may be left.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));
  EXPECT_EQ(owner.notified.size(), 1u);
}

TEST_F(WorkerThreadTest, HoldTakesEffectInsideAPauseBetweenStepsWhichThenGoesOn) {
  TWorkerOptions options;
  options.pauseMs = 60000;
  options.pauseBetweenSteps = true;
  TTestWorker* worker = owner.StartWorker(probe, options);
  ASSERT_TRUE(ProcessUntil([&] { return probe->pausesStarted.load() == 1; }));

  for (int round = 0; round < 20; ++round) {
    // Returns although the pause has a minute to go: the worker is held
    // inside it. Had an earlier release ended the pause, the worker would
    // have made another pass before standing at a hold point again.
    worker->Hold();
    EXPECT_TRUE(worker->IsHeld());
    EXPECT_FALSE(probe->inPass.load());
    EXPECT_EQ(probe->passes.load(), 1);
    EXPECT_EQ(probe->pausesEnded.load(), 0);
    probe->unguarded.push_back(-1);  // ours while it is held
    probe->unguarded.pop_back();
    worker->Release();
  }
  EXPECT_EQ(probe->pausesEnded.load(), 0);

  ASSERT_TRUE(Ended(worker));
  EXPECT_EQ(probe->pausesEnded.load(), 1);
  EXPECT_FALSE(probe->lastPauseResult.load());
  EXPECT_EQ(probe->passes.load(), 1);
}

TEST_F(WorkerThreadTest, AfterTheReleaseTheWorkerSleepsTheRestOfItsPause) {
  TWorkerOptions options;
  options.pauseMs = 300;
  options.pauseBetweenSteps = true;
  TTestWorker* worker = owner.StartWorker(probe, options);
  ASSERT_TRUE(ProcessUntil([&] { return probe->pausesStarted.load() == 1; }));

  worker->Hold();
  const auto heldFrom = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(200ms);
  const auto heldFor = std::chrono::steady_clock::now() - heldFrom;
  worker->Release();
  ASSERT_TRUE(ProcessUntil([&] { return probe->pausesEnded.load() == 1; }));

  // The held time does not count as pause: the whole pause still passes.
  EXPECT_TRUE(probe->lastPauseResult.load());
  EXPECT_GE(std::chrono::microseconds(probe->lastPauseUs.load()), 300ms + heldFor);
  ASSERT_TRUE(Ended(worker));
}

TEST_F(WorkerThreadTest, HoldWaitsForAPauseInsideAPass) {
  TWorkerOptions options;
  options.inPassPauseMs = 100;
  TTestWorker* worker = owner.StartWorker(probe, options);
  ASSERT_TRUE(ProcessUntil([&] { return probe->inPassPausing.load(); }));
  const int pausesBefore = probe->inPassPausesEnded.load();

  worker->Hold();
  // The pause inside the pass ran to its end and the pass was finished first.
  EXPECT_TRUE(worker->IsHeld());
  EXPECT_FALSE(probe->inPass.load());
  EXPECT_GT(probe->inPassPausesEnded.load(), pausesBefore);
  worker->Release();
  ASSERT_TRUE(Ended(worker));
}

TEST_F(WorkerThreadTest, HoldAskedBeforeStartStopsTheWorkerAtItsFirstPauseBetweenSteps) {
  auto* worker = new TTestWorker(probe, TWorkerOptions{-1, false, 0, true, 0});
  worker->SetOnTerminate(&owner.receiver, [](TWorkerThread*) {});
  worker->Hold();  // not started: counts, does not wait
  worker->Start();
  ASSERT_TRUE(ProcessUntil([&] { return worker->IsHeld(); }));
  EXPECT_EQ(probe->passes.load(), 1);
  EXPECT_EQ(probe->pausesEnded.load(), 0);
  worker->Release();
  ASSERT_TRUE(PassesMade(*probe, 3));
  ASSERT_TRUE(Ended(worker));
}

// A worker whose loop is given by the test, with the protected tools opened.
class TLambdaWorker : public TWorkerThread {
public:
  using TBody = std::function<void(TLambdaWorker&)>;
  TLambdaWorker(TBody body, std::shared_ptr<std::atomic<bool>> destroyed)
      : body_(std::move(body)), destroyed_(std::move(destroyed)) {}
  ~TLambdaWorker() override { *destroyed_ = true; }

  using TWorkerThread::HoldPoint;
  using TWorkerThread::PauseBetweenSteps;
  using TWorkerThread::PostToUi;

protected:
  void Execute() override { body_(*this); }

private:
  TBody body_;
  std::shared_ptr<std::atomic<bool>> destroyed_;
};

TEST_F(WorkerThreadTest, PostedCallsRunOnTheUiThreadInOrderBeforeTheEnd) {
  constexpr int kCalls = 2000;
  // What one worker's calls leave behind; user-interface thread only.
  struct TLog {
    std::uint64_t id = 0;
    std::vector<int> seen;
    bool sameWorker = true;
    bool onUiThread = true;
    bool ended = false;
    std::size_t seenAtEnd = 0;
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>>(false);
  };
  QObject receiver;
  const std::thread::id uiThread = std::this_thread::get_id();
  TLog logs[2];
  TLambdaWorker* workers[2] = {};
  for (int w = 0; w < 2; ++w) {
    TLog& log = logs[w];
    workers[w] = new TLambdaWorker(
        [&log, uiThread](TLambdaWorker& self) {
          for (int i = 0; i < kCalls; ++i) {
            self.PostToUi([&log, &self, i, uiThread] {
              // The worker still exists while its calls run.
              log.sameWorker = log.sameWorker && self.Id() == log.id;
              log.onUiThread = log.onUiThread && std::this_thread::get_id() == uiThread;
              log.seen.push_back(i);
            });
          }
          self.PostToUi({});  // an empty call is ignored
        },
        log.destroyed);
    log.id = workers[w]->Id();
    workers[w]->SetOnTerminate(&receiver, [&log](TWorkerThread*) {
      log.ended = true;
      log.seenAtEnd = log.seen.size();
    });
  }
  // Both post at the same time.
  for (TLambdaWorker* worker : workers) worker->Start();
  ASSERT_TRUE(ProcessUntil([&] { return *logs[0].destroyed && *logs[1].destroyed; }));

  for (const TLog& log : logs) {
    ASSERT_EQ(log.seen.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(log.seen[static_cast<std::size_t>(i)], i) << "worker " << log.id;
    EXPECT_TRUE(log.sameWorker);
    EXPECT_TRUE(log.onUiThread);
    EXPECT_TRUE(log.ended);
    EXPECT_EQ(log.seenAtEnd, static_cast<std::size_t>(kCalls));  // every call came before the end
  }
}

TEST_F(WorkerThreadTest, PostedCallsAreDroppedOnceTheReceiverIsGone) {
  struct TCase {
    const char* name;
    bool setReceiver;
    int deleteReceiverBefore;  // calls that run before the receiver goes; -1: it stays
  };
  const TCase cases[] = {
      {"receiver gone before any call ran", true, 0},
      {"receiver gone during delivery", true, 3},
      {"receiver never set", false, -1},
      {"receiver stays", true, -1},
  };
  constexpr int kCalls = 10;
  for (const TCase& c : cases) {
    auto receiver = std::make_unique<QObject>();
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    auto posted = std::make_shared<std::atomic<int>>(0);
    std::vector<int> ran;
    bool ended = false;
    auto* worker = new TLambdaWorker(
        [&ran, &receiver, posted, c](TLambdaWorker& self) {
          for (int i = 0; i < kCalls; ++i) {
            self.PostToUi([&ran, &receiver, i, c] {
              ran.push_back(i);
              if (static_cast<int>(ran.size()) == c.deleteReceiverBefore) receiver.reset();
            });
            ++*posted;
          }
        },
        destroyed);
    if (c.setReceiver) worker->SetOnTerminate(receiver.get(), [&ended](TWorkerThread*) { ended = true; });
    worker->Start();
    // Everything is queued before the event loop runs.
    ASSERT_TRUE(FinishedWithoutTheLoop(worker)) << c.name;
    if (c.deleteReceiverBefore == 0) receiver.reset();
    ASSERT_TRUE(ProcessUntil([&] { return destroyed->load(); })) << c.name;
    QCoreApplication::processEvents();

    const int expected = !c.setReceiver ? 0 : c.deleteReceiverBefore >= 0 ? c.deleteReceiverBefore : kCalls;
    EXPECT_EQ(static_cast<int>(ran.size()), expected) << c.name;
    EXPECT_EQ(ended, c.setReceiver && c.deleteReceiverBefore < 0) << c.name;
    EXPECT_EQ(posted->load(), kCalls) << c.name;
  }
}

TEST_F(WorkerThreadTest, ShutdownAllDropsQueuedCallsAndLetsGoOfWhatTheyHold) {
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> postedAll{false};
  QObject receiver;
  int ran = 0;
  auto* worker = new TLambdaWorker(
      [&ran, &postedAll, held](TLambdaWorker& self) {
        for (int i = 0; i < 5; ++i) self.PostToUi([&ran, held] { ++ran; });
        postedAll = true;
        while (self.PauseBetweenSteps(1)) {
        }
      },
      destroyed);
  held.reset();
  worker->SetOnTerminate(&receiver, [](TWorkerThread*) {});
  worker->Start();
  // The event loop does not run: the calls stay queued.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!postedAll && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(postedAll.load());

  TWorkerThread::ShutdownAll();
  EXPECT_TRUE(destroyed->load());
  EXPECT_TRUE(watch.expired());  // nothing queued still holds what the calls took along
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
}

// By a return or by an exception.
class WorkerEndingByItself : public WorkerThreadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorkerEndingByItself, IsForgottenAndHoldsSkipIt) {
  TWorkerOptions options;
  options.maxPasses = 3;
  options.throwAtEnd = GetParam();
  TTestWorker* worker = owner.StartWorker(probe, options);
  ASSERT_TRUE(FinishedWithoutTheLoop(worker));
  // Its notification has not run yet: a hold returns at once.
  worker->Hold();
  worker->Release();
  ASSERT_TRUE(Destroyed(*probe));
  EXPECT_EQ(probe->passes.load(), 3);
  EXPECT_EQ(owner.notified.size(), 1u);
  EXPECT_EQ(owner.current, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ends, WorkerEndingByItself, ::testing::Bool(),
                         [](const auto& testInfo) { return std::string(testInfo.param ? "Throwing" : "Returning"); });

TEST_F(WorkerThreadTest, EndingWorkerNotificationLeavesTheNextWorkerAlone) {
  auto first = std::make_shared<TProbe>();
  auto second = std::make_shared<TProbe>();
  TTestWorker* a = owner.StartWorker(first);
  const std::uint64_t aId = a->Id();
  ASSERT_TRUE(PassesMade(*first, 1));
  // The first worker is stuck inside a pass when it is asked to end.
  ASSERT_TRUE(StuckInAPass(*first));
  a->Terminate();

  TTestWorker* b = owner.StartWorker(second);
  ASSERT_TRUE(PassesMade(*second, 3));
  EXPECT_FALSE(first->destroyed.load());
  EXPECT_TRUE(first->inPass.load());

  // The first worker finishes its pass and ends; its notification acts on it alone.
  first->OpenGate();
  ASSERT_TRUE(Destroyed(*first));
  ASSERT_EQ(owner.notified.size(), 1u);
  EXPECT_EQ(owner.notified[0], aId);
  EXPECT_EQ(owner.current, b);
  const int passes = second->passes.load();
  ASSERT_TRUE(ProcessUntil([&] { return second->passes.load() > passes; }));
  EXPECT_FALSE(b->Terminated());

  ASSERT_TRUE(Ended(b, *second));
  EXPECT_EQ(owner.current, nullptr);
  EXPECT_EQ(owner.notified.size(), 2u);
}

TEST_F(WorkerThreadTest, NoNotificationAfterTheReceiverIsGone) {
  bool called = false;
  {
    QObject receiver;
    auto* worker = new TTestWorker(probe, {});
    worker->SetOnTerminate(&receiver, [&](TWorkerThread*) { called = true; });
    worker->Start();
    ASSERT_TRUE(PassesMade(*probe, 1));
    worker->Terminate();
  }
  ASSERT_TRUE(Destroyed(*probe));
  EXPECT_FALSE(called);
}

TEST_F(WorkerThreadTest, ShutdownAllEndsEveryWorkerWithoutNotifications) {
  auto stuck = std::make_shared<TProbe>();
  auto running = std::make_shared<TProbe>();
  owner.StartWorker(running);
  TTestWorker* a = owner.StartWorker(stuck);
  ASSERT_TRUE(ProcessUntil([&] { return stuck->passes.load() >= 1 && running->passes.load() >= 1; }));
  ASSERT_TRUE(StuckInAPass(*stuck));
  a->Terminate();  // its notification may already be queued when the program ends
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    stuck->OpenGate();
  });
  TWorkerThread::ShutdownAll();
  opener.join();
  EXPECT_TRUE(stuck->destroyed.load());
  EXPECT_TRUE(running->destroyed.load());
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(owner.notified.empty());
}

}  // namespace
