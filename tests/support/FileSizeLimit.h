#pragma once
// A full disk on demand. While a TFileSizeLimit lives, this process cannot make
// a regular file longer than the limit: the write that would cross it writes
// what fits and the next one fails with EFBIG, just as a write fails with
// ENOSPC on a full disk. Unlike a small file system mounted for the test, this
// needs no privileges and works the same for root and for everyone else.
// The limit holds for the whole process, so keep the span short.

#include <signal.h>
#include <sys/resource.h>

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t limit) {
    // Crossing the limit raises SIGXFSZ, which would end the test program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    signalSet_ = ::sigaction(SIGXFSZ, &ignore, &oldAction_) == 0;
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    rlimit lowered = old_;
    lowered.rlim_cur = old_.rlim_max != RLIM_INFINITY && old_.rlim_max < limit ? old_.rlim_max : limit;
    active_ = signalSet_ && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~TFileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
    if (signalSet_) ::sigaction(SIGXFSZ, &oldAction_, nullptr);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

  // False when the limit could not be set; the test cannot go on then.
  bool Active() const { return active_; }

private:
  rlimit old_ {};
  struct sigaction oldAction_ {};
  bool signalSet_ = false;
  bool active_ = false;
};
