// The thread checker's settings leave Qt's own uninstrumented internals alone,
// yet a race between a worker thread and our code that Qt runs on the
// user-interface thread (a timer's slot, a queued call, a worker's posted call)
// must still be reported. Each scenario plants such a hand-over in a child
// process of this program (the first report ends a process under the project's
// options) and the child's report is read here; the same hand-over made
// properly, through an atomic or a mutex, must pass without a word.
// Built only with ThreadSanitizer.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppTestMain.h"
#include "WorkerThread.h"

#if !defined(__SANITIZE_THREAD__)
#error "built only with ThreadSanitizer (VQPT_SANITIZE=thread)"
#endif

extern char** environ;

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kChildFlag = "--planted=";

// How the worker hands its value to the user-interface thread.
enum class THandOver { Plain, Atomic, Mutex };
// Which way the user-interface thread comes to read it.
enum class TPath { TimerSlot, QueuedCall, WorkerPost };

struct TScenario {
  const char* name;
  TPath path;
  THandOver handOver;
};

const TScenario kScenarios[] = {
    {"timer-plain", TPath::TimerSlot, THandOver::Plain},
    {"timer-atomic", TPath::TimerSlot, THandOver::Atomic},
    {"timer-mutex", TPath::TimerSlot, THandOver::Mutex},
    {"queued-plain", TPath::QueuedCall, THandOver::Plain},
    {"queued-atomic", TPath::QueuedCall, THandOver::Atomic},
    {"queued-mutex", TPath::QueuedCall, THandOver::Mutex},
    {"post-plain", TPath::WorkerPost, THandOver::Plain},
    {"post-atomic", TPath::WorkerPost, THandOver::Atomic},
    {"post-mutex", TPath::WorkerPost, THandOver::Mutex},
};

// ---- The child: one planted hand-over ----

struct TShared {
  int plain = 0;
  std::atomic<int> atomic{0};
  std::mutex mutex;
  int guarded = 0;
  // Relaxed on both sides, so that it orders nothing for the checker.
  std::atomic<bool> readDone{false};
};

// Kept out of line so that the report names them.
__attribute__((noinline)) void PlantedWorkerWrite(TShared& shared, THandOver handOver) {
  switch (handOver) {
    case THandOver::Plain:
      shared.plain = 42;
      break;
    case THandOver::Atomic:
      shared.atomic.store(42, std::memory_order_release);
      break;
    case THandOver::Mutex: {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.guarded = 42;
      break;
    }
  }
}

__attribute__((noinline)) int PlantedUiRead(TShared& shared, THandOver handOver) {
  switch (handOver) {
    case THandOver::Plain:
      return shared.plain;
    case THandOver::Atomic:
      return shared.atomic.load(std::memory_order_acquire);
    case THandOver::Mutex: {
      std::lock_guard<std::mutex> lock(shared.mutex);
      return shared.guarded;
    }
  }
  return -1;
}

// Posts the read through the program's own worker framework, then writes.
class TPlantedWorker : public TWorkerThread {
public:
  TPlantedWorker(TShared& shared, THandOver handOver) : shared_(shared), handOver_(handOver) {}

protected:
  void Execute() override {
    PostToUi([this] {
      std::printf("planted read: %d\n", PlantedUiRead(shared_, handOver_));
      shared_.readDone.store(true, std::memory_order_relaxed);
    });
    PlantedWorkerWrite(shared_, handOver_);
    // The end notification is posted under the same lock as the read was; were
    // the read taken with it, the lock would order the write before the read.
    while (!shared_.readDone.load(std::memory_order_relaxed)) std::this_thread::sleep_for(1ms);
  }

private:
  TShared& shared_;
  THandOver handOver_;
};

// The user-interface side: reads the value when a timer's slot or a queued call
// runs it, then ends the event loop.
class TReader : public QObject {
  Q_OBJECT

public:
  TReader(TShared& shared, THandOver handOver) : shared_(shared), handOver_(handOver) {}

public slots:
  void Read() {
    std::printf("planted read: %d\n", PlantedUiRead(shared_, handOver_));
    QCoreApplication::quit();
  }

private:
  TShared& shared_;
  THandOver handOver_;
};

int RunPlanted(const TScenario& scenario, int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Only a hang ends here.
  QTimer::singleShot(30s, &app, [&app] { app.exit(3); });
  TShared shared;
  const THandOver handOver = scenario.handOver;
  TReader reader(shared, handOver);
  std::thread worker;
  QTimer timer;
  switch (scenario.path) {
    case TPath::TimerSlot:
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &reader, &TReader::Read);
      timer.start(50ms);
      worker = std::thread([&] { PlantedWorkerWrite(shared, handOver); });
      break;
    case TPath::QueuedCall:
      // Called by name, so that Qt makes and frees the call's event itself. A
      // function object posted from a worker would be freed by whichever thread
      // lets go of it last, counted by Qt's uninstrumented atomics: the checker
      // would report the function object itself.
      worker = std::thread([&] {
        QMetaObject::invokeMethod(&reader, "Read", Qt::QueuedConnection);
        PlantedWorkerWrite(shared, handOver);
      });
      break;
    case TPath::WorkerPost: {
      auto* planted = new TPlantedWorker(shared, handOver);
      // The posted read runs before the end notification.
      planted->SetOnTerminate(&reader, [](TWorkerThread*) { QCoreApplication::quit(); });
      planted->Start();
      break;
    }
  }
  const int code = app.exec();
  if (worker.joinable()) worker.join();
  TWorkerThread::ShutdownAll();
  std::fflush(stdout);
  return code;
}

// ---- The parent: runs a child and reads what the checker said ----

struct TChildRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

std::string OwnProgram() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

// The project's suppressions file first, then whatever the test run set (the
// test script's options), then the report onto the pipe read here.
std::string ChildTsanOptions() {
  std::string options = "suppressions=" VQPT_TSAN_SUPPRESSIONS;
  if (const char* run = std::getenv("TSAN_OPTIONS"); run && *run) options += std::string(":") + run;
  return options + ":log_path=stderr";
}

TChildRun RunChild(const std::string& scenario) {
  TChildRun result;
  const std::string program = OwnProgram();
  const std::string flag = kChildFlag + scenario;
  const std::string tsanOptions = "TSAN_OPTIONS=" + ChildTsanOptions();

  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TSAN_OPTIONS=", 13) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(tsanOptions.c_str()));
  env.push_back(nullptr);
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(flag.c_str()), nullptr};

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(pipeFds[0]);
  return result;
}

class PlantedRace : public ::testing::TestWithParam<TScenario> {};

TEST_P(PlantedRace, ReportedExactlyWhenTheHandOverIsUnsynchronised) {
  const TScenario& scenario = GetParam();
  const TChildRun run = RunChild(scenario.name);
  if (scenario.handOver == THandOver::Plain) {
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("WARNING: ThreadSanitizer: data race"));
    EXPECT_THAT(run.output, HasSubstr("PlantedWorkerWrite"));
    EXPECT_THAT(run.output, HasSubstr("PlantedUiRead"));
  } else {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("WARNING: ThreadSanitizer")));
    EXPECT_THAT(run.output, HasSubstr("planted read: "));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PlantedRace, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<TScenario>& testInfo) {
                           std::string name = testInfo.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace

// The child: one planted hand-over, named by its flag.
int AppTestChildMode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kChildFlag, std::strlen(kChildFlag)) != 0) continue;
    const char* name = argv[i] + std::strlen(kChildFlag);
    for (const TScenario& scenario : kScenarios)
      if (std::strcmp(scenario.name, name) == 0) return RunPlanted(scenario, argc, argv);
    std::fprintf(stderr, "unknown scenario %s\n", name);
    return 2;
  }
  return -1;
}

#include "PlantedRace_threads_test.moc"
