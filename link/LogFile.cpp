#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The errno for a file of a kind the program never writes to.
int KindError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

bool Fail(int fd, int code, int& error) {
  error = code;
  if (fd >= 0) ::close(fd);
  return false;
}

}  // namespace

bool AppendLineToFile(const std::string& fileName, const std::string& line, int& error) {
  return AppendTextToFile(fileName, line + "\r\n", error);
}

bool AppendTextToFile(const std::string& fileName, const std::string& record, int& error) {
  error = 0;
  if (fileName.empty()) return Fail(-1, ENOENT, error);
  // A FIFO is refused by its name first: an open for writing would either wait
  // for a reader or, without waiting, fail with a reason that hides the cause.
  struct stat named {};
  if (::stat(fileName.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
    return Fail(-1, KindError(named.st_mode), error);
  // Opened without waiting all the same, and the kind checked again on what
  // was opened: something else may have taken the name in between. A device
  // or a pipe whose reader does not read would hold the exchange for good.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return Fail(-1, errno, error);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return Fail(fd, errno, error);
  if (!S_ISREG(opened.st_mode)) return Fail(fd, KindError(opened.st_mode), error);
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(fd, errno, error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    error = errno;
    return false;
  }
  return true;
}
