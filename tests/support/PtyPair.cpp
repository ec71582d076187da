#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "FileBytes.h"
#include "TempFolder.h"

namespace {

// Reads errno, so it must be called straight after the call that failed, before anything else can
// change errno.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyPair::PtyPair(std::string portName) { Init(portName, nullptr); }

PtyPair::PtyPair(std::string portName, PtyPair& shareFolderWith) { Init(portName, &shareFolderWith); }

void PtyPair::Init(const std::string& portName, PtyPair* shareFolderWith) {
  portName_ = portName;
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) Fail("openpty");
  slavePath_ = name;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Raw from the start, so nothing written before a channel opens is echoed
  // or translated.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);

  // Only the path is copied; the folder belongs to the other pair and is removed when that pair is
  // destroyed.
  if (shareFolderWith) {
    folder_ = shareFolderWith->folder_;
  } else {
    ownFolder_ = std::make_unique<TempFolder>("vqpt-ports");
    if (!ownFolder_->Valid()) Fail("mkdtemp");
    folder_ = ownFolder_->Path();
    // Saved so the destructor can put the earlier value back rather than unset it.
    if (const char* old = std::getenv("VQPT_PORTS")) {
      hadPreviousEnv_ = true;
      previousEnv_ = old;
    }
    ::setenv("VQPT_PORTS", folder_.c_str(), 1);
  }
  AddLink(portName_, slavePath_);
}

PtyPair::~PtyPair() {
  // Each pair removes only the entries it added, so a pair sharing a folder leaves the other
  // pair's links in place.
  for (const std::string& entry : entries_) ::unlink(entry.c_str());
  if (ownFolder_) {
    ownFolder_.reset();
    if (hadPreviousEnv_)
      ::setenv("VQPT_PORTS", previousEnv_.c_str(), 1);
    else
      ::unsetenv("VQPT_PORTS");
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::AddLink(const std::string& name, const std::string& target) {
  const std::string entry = folder_ + "/" + name;
  if (::symlink(target.c_str(), entry.c_str()) != 0) Fail("symlink");
  entries_.push_back(entry);
}

void PtyPair::AddPlainFile(const std::string& name) {
  const std::string entry = folder_ + "/" + name;
  if (!WriteFileBytes(entry, "not a terminal\n")) Fail("write a plain file");
  entries_.push_back(entry);
}

void PtyPair::WriteMaster(const std::vector<unsigned char>& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The master is non-blocking, so a partial write or EAGAIN is normal; EAGAIN and EINTR wait up
    // to 100 ms for room, and any other result, including 0, throws.
    const ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      Fail("write to pty master");
    }
  }
}

std::vector<unsigned char> PtyPair::ReadMaster(std::size_t atLeast, int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<unsigned char> out;
  unsigned char buf[4096];
  for (;;) {
    const ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) {
      out.insert(out.end(), buf, buf + r);
      // The whole read is kept, so the result can be longer than atLeast: with atLeast 10, reads
      // of 6 and then 8 bytes return 14.
      if (atLeast != 0 && out.size() >= atLeast) return out;
      continue;
    }
    // Any read that gives no data, error or not, only waits for the remaining time, so ReadMaster
    // returns what it has by the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return out;
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

void PtyPair::DrainMaster() const {
  unsigned char buf[4096];
  // Stops at the first read that gives no data, which on the non-blocking master means nothing is
  // pending.
  while (::read(master_, buf, sizeof buf) > 0) {
  }
}
