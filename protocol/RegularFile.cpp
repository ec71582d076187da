#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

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

namespace {

// Links are followed by hand rather than by realpath, which fails on a link
// whose file does not exist yet: saving through it must create that file.
constexpr int kMaxLinkDepth = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a link says; false (and errno set) when it cannot be read.
bool ReadLink(const std::string& path, std::size_t sizeHint, std::string& link) {
  // The size a link reports is a hint only (0 for some system links).
  for (std::size_t capacity = sizeHint + 1 < 256 ? 256 : sizeHint + 1;; capacity *= 2) {
    if (capacity > (1u << 20)) {
      errno = ENAMETOOLONG;
      return false;
    }
    link.assign(capacity, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < capacity) {
      link.resize(static_cast<std::size_t>(length));
      return true;
    }
  }
}

// The file a name finally stands for; false (and errno set) when a link cannot
// be read or the chain is too long.
bool FollowLinks(const std::string& fileName, std::string& target) {
  target = fileName;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string link;
    if (!ReadLink(target, static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0), link)) return false;
    if (link.empty()) {
      errno = ENOENT;
      return false;
    }
    if (link.front() == '/') {
      target = link;
    } else {
      const std::string folder = FolderOf(target);
      target = (folder == "/" ? folder : folder + "/") + link;
    }
  }
  errno = ELOOP;
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the mode bits of an existing file let this process write it. A save
// makes a new file and renames it over the old one, which asks only the
// folder's permission, so the file's own protection is checked here: a file is
// refused where writing it in place would be, and always when its owner has
// write-protected it, also to root (whom the kernel lets write anything) and to
// a group its bits let in. The bits are read rather than access(2) asked, which
// says yes to root for every file.
bool ModeLetsUsWrite(const struct stat& info) {
  if ((info.st_mode & S_IWUSR) == 0) return false;
  const uid_t user = ::geteuid();
  if (user == 0 || user == info.st_uid) return true;
  bool inGroup = ::getegid() == info.st_gid;
  if (!inGroup) {
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<std::size_t>(count));
      const int got = ::getgroups(count, groups.data());
      for (int i = 0; i < got && !inGroup; ++i) inGroup = groups[static_cast<std::size_t>(i)] == info.st_gid;
    }
  }
  return (info.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

// A new file beside the target under a name no one else uses; -1 and errno on failure.
int CreateTemporaryBeside(const std::string& target, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(target);
  // Part of the name is enough to tell whose it is; all of a long one would
  // push the temporary name past the folder's limit.
  const std::string prefix = (folder == "/" ? folder : folder + "/") + "." + NameOf(target).substr(0, 64) + "." +
                             std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = prefix + std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool ReplaceFileWhole(const std::string& fileName, const std::string& bytes, int& error) {
  error = 0;
  if (fileName.empty()) {
    error = ENOENT;
    return false;
  }
  std::string target;
  if (!FollowLinks(fileName, target)) {
    error = errno;
    return false;
  }
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    error = errno;
    return false;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    error = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (exists && !ModeLetsUsWrite(old)) {
    error = EACCES;
    return false;
  }

  std::string temp;
  const int fd = CreateTemporaryBeside(target, temp);
  if (fd < 0) {
    error = errno;
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  if (ok && exists) {
    // The owner first: a change of owner clears the set-user and set-group bits.
    // Only root may give a file away; anyone else keeps the file as their own.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (!ok) error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    if (::fsync(folder) != 0) {
      // The file is in place already; a folder that cannot be synced changes nothing.
    }
    ::close(folder);
  }
  return true;
}
