#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Both ends of the pipe, made with the first watcher and never closed: a
// signal that comes after the last watcher is gone still writes to a valid
// descriptor (and is ignored).
std::atomic<int> readFd{-1};
std::atomic<int> writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

void OnEndSignal(int signalNumber) {
  const int savedErrno = errno;
  const int fd = writeFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal that nobody has read yet: this one
    // may be lost.
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = savedErrno;
}

bool EnsurePipe() {
  if (readFd.load() >= 0) return true;
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  readFd.store(fds[0]);
  writeFd.store(fds[1]);
  return true;
}

}  // namespace

TSignalWatcher::TSignalWatcher(TCall call, QObject* parent) : QObject(parent), call_(std::move(call)) {
  // Without the pipe the signals keep their default action: the program ends
  // at once, as it did before.
  if (!EnsurePipe()) return;
  notifier_ = new QSocketNotifier(static_cast<qintptr>(readFd.load()), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time: the three block each other while one runs.
  for (const int number : kEndSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (const int number : kEndSignals) ::sigaction(number, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher() = default;

void TSignalWatcher::ReadSignals() {
  const int fd = readFd.load();
  unsigned char numbers[64];
  ssize_t got = 0;
  while ((got = ::read(fd, numbers, sizeof numbers)) > 0 || (got < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < got; ++i) {
      if (received_ != 0) continue;
      // Noted first: should the call run an event loop, a signal read in it
      // is already a later one.
      received_ = numbers[i];
      if (call_) call_(received_);
    }
  }
}

void TSignalWatcher::EndBySignal(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
  // A signal whose default is not to end the process: end with the shell's
  // code for it.
  std::_Exit(128 + signalNumber);
}
