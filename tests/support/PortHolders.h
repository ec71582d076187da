#pragma once
// Who holds a serial device, as another program would find it: this
// process's descriptors on it, its lock and its exclusive flag.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// How many descriptors of this process are open on the file (links followed).
inline int DescriptorsOn(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return 0;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) ++count;
  }
  return count;
}

// Whether another program could take the device's lock now.
inline bool LockIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Whether the terminal is set exclusive (only root could open it now).
inline bool ExclusiveFlagSet(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // refused: it is
  int exclusive = 0;
  const bool ok = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  ::close(fd);
  return !ok || exclusive != 0;
}
