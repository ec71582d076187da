/*
 * Keeps the flag and the eventfd's count in step under one mutex: Signal writes 1 only when the
 * flag goes from unset to set, and Clear reads the count back only on the reverse change.
 */
#include "ReadStop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

TReadStop::TReadStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TReadStop::~TReadStop() {
  if (fd_ >= 0) ::close(fd_);
}

void TReadStop::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (signalled_) return;
  signalled_ = true;
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TReadStop::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!signalled_) return;
  signalled_ = false;
  if (fd_ < 0) return;
  std::uint64_t count = 0;
  // One read of a non-semaphore eventfd returns its whole count and resets it to zero, so the fd
  // stops being readable.
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool TReadStop::Signalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}
