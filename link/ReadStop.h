#pragma once
// A reader's own way to give up a read that has not taken a byte yet: a
// worker waiting for a request that has not begun to arrive can stand aside
// at once (to be held, or to end), while a read that has bytes already goes on
// to its end, so no packet is ever cut in two. The bytes that arrive later
// stay in the line's queue for the next read.
//
// Signal() may be called from any thread; the stop stays signalled until
// Clear(), so a read that begins after the signal gives up at once.

#include <mutex>

class TReadStop {
public:
  TReadStop();
  ~TReadStop();
  TReadStop(const TReadStop&) = delete;
  TReadStop& operator=(const TReadStop&) = delete;

  void Signal();
  void Clear();
  bool Signalled() const;
  // An eventfd that is readable while the stop is signalled (-1 when none
  // could be made: a read is then only stopped when it begins signalled).
  int Fd() const { return fd_; }

private:
  const int fd_;
  mutable std::mutex mutex_;  // keeps the flag and the eventfd's count in step
  bool signalled_ = false;
};
