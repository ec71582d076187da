#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

void TFileCloser::operator()(std::FILE* file) const noexcept {
  if (file != nullptr) std::fclose(file);
}

bool IsRegularFile(const std::string& fileName) {
  struct stat info {};
  return ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TFilePtr OpenRegularFile(const std::string& fileName) {
  // O_NONBLOCK keeps the open itself from waiting (a FIFO for its writer, a
  // serial device for its carrier); O_NOCTTY keeps a terminal from becoming
  // ours. The type is checked on what was opened, not on the name, so nothing
  // can be swapped in between.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return TFilePtr(file);
}

bool ReadRegularFile(const std::string& fileName, std::string& bytes, std::size_t maxSize) {
  bytes.clear();
  TFilePtr file = OpenRegularFile(fileName);
  if (!file) return false;
  char chunk[4096];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, got);
    if (bytes.size() > maxSize) {
      bytes.clear();
      return false;
    }
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get()) != 0) {
    bytes.clear();
    return false;
  }
  return true;
}
