#pragma once
// Runs code that must not wait on a FIFO. Should it block in opening or reading
// the FIFO for longer than the limit, the watchdog opens the FIFO's writing end
// and closes it again, which ends the reader's wait (it sees the end of the
// file), so a failing test reports instead of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

// True when Code finished within Limit without help.
inline bool FinishesWithoutWriter(const std::string& fifo, const std::function<void()>& code,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto done = std::async(std::launch::async, code);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  // Keep releasing until the code is through: it may open the FIFO more than once.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  done.get();
  return false;
}
