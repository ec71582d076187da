// The worker framework: start, termination, holds, end notifications on the
// user-interface thread, self-release, and a worker ending while the next runs.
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
#include <thread>
#include <vector>

#include "WorkerThread.h"

namespace {

using namespace std::chrono_literals;

// What a test worker shares with the test; outlives the worker.
struct TProbe {
  std::atomic<int> passes{0};
  std::atomic<bool> inPass{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> executeReturned{false};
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
      probe_->WaitGate();
      probe_->inPass = false;
      const int done = ++probe_->passes;
      if (options_.maxPasses >= 0 && done >= options_.maxPasses) {
        probe_->executeReturned = true;
        if (options_.throwAtEnd) throw std::runtime_error("worker failure");
        return;
      }
      if (!HoldPoint()) break;
      if (!Pause(options_.pauseMs)) break;
    }
    probe_->executeReturned = true;
  }

private:
  std::shared_ptr<TProbe> probe_;
  TWorkerOptions options_;
};

// Runs the event loop until the condition holds; false after a generous limit
// (only to catch hangs).
bool ProcessUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
  }
  return true;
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
};

TEST_F(WorkerThreadTest, CreatedSuspendedRunsOnlyAfterStart) {
  auto probe = std::make_shared<TProbe>();
  TOwner owner;
  auto* worker = new TTestWorker(probe, {});
  worker->SetOnTerminate(&owner.receiver, [](TWorkerThread*) {});
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(probe->passes.load(), 0);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);

  worker->Start();
  EXPECT_EQ(TWorkerThread::LiveCount(), 1);
  EXPECT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 3; }));
  worker->Terminate();
  EXPECT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
}

TEST_F(WorkerThreadTest, NeverStartedWorkerIsDeletedByItsOwner) {
  auto probe = std::make_shared<TProbe>();
  auto* worker = new TTestWorker(probe, {});
  worker->Hold();  // nothing to wait for
  worker->Release();
  delete worker;
  EXPECT_TRUE(probe->destroyed.load());
  EXPECT_EQ(probe->passes.load(), 0);
}

TEST_F(WorkerThreadTest, TerminationNotifiesOnTheUiThreadOnceAndReleasesTheWorker) {
  auto probe = std::make_shared<TProbe>();
  TOwner owner;
  TTestWorker* worker = owner.StartWorker(probe);
  const std::uint64_t id = worker->Id();
  ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 1; }));

  worker->Terminate();
  EXPECT_TRUE(worker->Terminated());
  ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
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
  auto probe = std::make_shared<TProbe>();
  TOwner owner;
  TTestWorker* worker = owner.StartWorker(probe);
  worker->Terminate();
  // The loop has ended, but the notification is a message of the UI thread.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!worker->Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(worker->Finished());
  EXPECT_TRUE(owner.notified.empty());
  EXPECT_FALSE(probe->destroyed.load());
  EXPECT_EQ(owner.current, worker);
  ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
  EXPECT_EQ(owner.current, nullptr);
}

TEST_F(WorkerThreadTest, HoldIsAcknowledgedBetweenPassesAndLetGo) {
  auto probe = std::make_shared<TProbe>();
  TOwner owner;
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 2; }));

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
  worker->Terminate();
  ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
}

TEST_F(WorkerThreadTest, HoldWaitsForThePassInProgress) {
  auto probe = std::make_shared<TProbe>();
  TOwner owner;
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 1; }));
  probe->CloseGate();
  ASSERT_TRUE(ProcessUntil([&] { return probe->inPass.load(); }));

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
  worker->Terminate();
  ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
}

TEST_F(WorkerThreadTest, NestedHoldsKeepTheWorkerUntilTheLastRelease) {
  auto probe = std::make_shared<TProbe>();
  TOwner owner;
  TTestWorker* worker = owner.StartWorker(probe);
  ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 1; }));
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
  worker->Terminate();
  ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
}

TEST_F(WorkerThreadTest, TerminationReachesAHeldOrPausingWorker) {
  struct TCase {
    bool held;
    std::int32_t pauseMs;
  };
  for (TCase c : {TCase{true, 1}, TCase{false, 60000}}) {
    auto probe = std::make_shared<TProbe>();
    TOwner owner;
    TWorkerOptions options;
    options.pauseMs = c.pauseMs;
    TTestWorker* worker = owner.StartWorker(probe, options);
    ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 1; }));
    if (c.held) worker->Hold();
    worker->Terminate();
    ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); })) << "held " << c.held;
    EXPECT_EQ(owner.notified.size(), 1u);
  }
}

TEST_F(WorkerThreadTest, WorkerEndingByItselfIsForgottenAndHoldsSkipIt) {
  for (bool throws : {false, true}) {
    auto probe = std::make_shared<TProbe>();
    TOwner owner;
    TWorkerOptions options;
    options.maxPasses = 3;
    options.throwAtEnd = throws;
    TTestWorker* worker = owner.StartWorker(probe, options);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!worker->Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker->Finished());
    // Its notification has not run yet: a hold returns at once.
    worker->Hold();
    worker->Release();
    ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); })) << "throws " << throws;
    EXPECT_EQ(probe->passes.load(), 3);
    EXPECT_EQ(owner.notified.size(), 1u);
    EXPECT_EQ(owner.current, nullptr);
  }
}

TEST_F(WorkerThreadTest, EndingWorkerNotificationLeavesTheNextWorkerAlone) {
  auto first = std::make_shared<TProbe>();
  auto second = std::make_shared<TProbe>();
  TOwner owner;
  TTestWorker* a = owner.StartWorker(first);
  const std::uint64_t aId = a->Id();
  ASSERT_TRUE(ProcessUntil([&] { return first->passes.load() >= 1; }));
  // The first worker is stuck inside a pass when it is asked to end.
  first->CloseGate();
  ASSERT_TRUE(ProcessUntil([&] { return first->inPass.load(); }));
  a->Terminate();

  TTestWorker* b = owner.StartWorker(second);
  ASSERT_TRUE(ProcessUntil([&] { return second->passes.load() >= 3; }));
  EXPECT_FALSE(first->destroyed.load());
  EXPECT_TRUE(first->inPass.load());

  // The first worker finishes its pass and ends; its notification acts on it alone.
  first->OpenGate();
  ASSERT_TRUE(ProcessUntil([&] { return first->destroyed.load(); }));
  ASSERT_EQ(owner.notified.size(), 1u);
  EXPECT_EQ(owner.notified[0], aId);
  EXPECT_EQ(owner.current, b);
  const int passes = second->passes.load();
  ASSERT_TRUE(ProcessUntil([&] { return second->passes.load() > passes; }));
  EXPECT_FALSE(b->Terminated());

  b->Terminate();
  ASSERT_TRUE(ProcessUntil([&] { return second->destroyed.load(); }));
  EXPECT_EQ(owner.current, nullptr);
  EXPECT_EQ(owner.notified.size(), 2u);
}

TEST_F(WorkerThreadTest, NoNotificationAfterTheReceiverIsGone) {
  auto probe = std::make_shared<TProbe>();
  bool called = false;
  {
    QObject receiver;
    auto* worker = new TTestWorker(probe, {});
    worker->SetOnTerminate(&receiver, [&](TWorkerThread*) { called = true; });
    worker->Start();
    ASSERT_TRUE(ProcessUntil([&] { return probe->passes.load() >= 1; }));
    worker->Terminate();
  }
  ASSERT_TRUE(ProcessUntil([&] { return probe->destroyed.load(); }));
  EXPECT_FALSE(called);
}

TEST_F(WorkerThreadTest, ShutdownAllEndsEveryWorkerWithoutNotifications) {
  auto stuck = std::make_shared<TProbe>();
  auto running = std::make_shared<TProbe>();
  TOwner owner;
  owner.StartWorker(running);
  TTestWorker* a = owner.StartWorker(stuck);
  ASSERT_TRUE(ProcessUntil([&] { return stuck->passes.load() >= 1 && running->passes.load() >= 1; }));
  stuck->CloseGate();
  ASSERT_TRUE(ProcessUntil([&] { return stuck->inPass.load(); }));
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

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
