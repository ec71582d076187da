#include "RegistersBusy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

#include "TextUtils.h"

namespace {

using TFlag = std::atomic<std::uint32_t>;
static_assert(TFlag::is_always_lock_free, "the flag is shared between processes");

// The object as this version makes it. The flag comes first, so the
// operations by name map only the flag and accept any object at least that
// long; the owner fields let a later start tell a leftover from a flag in use.
struct TBusyObject {
  TFlag flag;
  std::int32_t ownerPid;        // the process that made the object
  std::uint64_t ownerStartTicks;  // its start (clock ticks after boot); 0: unknown
};
static_assert(offsetof(TBusyObject, flag) == 0);
static_assert(sizeof(TBusyObject) == 16);
// The object of earlier versions: the flag alone.
constexpr std::size_t kFlagOnlySize = sizeof(TFlag);

const char* const kNamePrefix = "_VQPTEST_REGISTERSA_EVENT";
const char* const kShmFolder = "/dev/shm";

std::mutex& NameMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& CurrentName() {
  static std::string name;
  return name;
}
std::string& LastMadeName() {
  static std::string name;
  return name;
}

std::string ObjectName(const std::string& name) { return "/" + name; }

// Opens the flag by name, maps it, applies action, and closes it again.
template <typename Action>
bool WithFlag(const std::string& name, int openFlags, int protection, Action action) {
  if (name.empty()) return false;
  const int fd = ::shm_open(ObjectName(name).c_str(), openFlags | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat info {};
  bool done = false;
  if (::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(sizeof(TFlag))) {
    void* memory = ::mmap(nullptr, sizeof(TFlag), protection, MAP_SHARED, fd, 0);
    if (memory != MAP_FAILED) {
      action(*static_cast<TFlag*>(memory));
      ::munmap(memory, sizeof(TFlag));
      done = true;
    }
  }
  ::close(fd);
  return done;
}

// Local date and time as days since 30 December 1899.
long double NowAsDays() {
  const auto now = std::chrono::system_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const long double localSeconds =
      static_cast<long double>(seconds) + static_cast<long double>(local.tm_gmtoff) +
      static_cast<long double>(micros % 1000000) / 1e6L;
  // 25569 days lie between 30 December 1899 and 1 January 1970.
  return 25569.0L + localSeconds / 86400.0L;
}

// Fields 3 (state) and 22 (start, clock ticks after boot) of /proc/<pid>/stat;
// False when they cannot be read.
bool ReadProcessStat(int pid, char& state, std::uint64_t& startTicks) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Field 2, the command name, is in parentheses and may hold blanks and ')'.
  const auto nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string skipped;
  if (!(fields >> state)) return false;
  for (int field = 4; field <= 21; ++field)
    if (!(fields >> skipped)) return false;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return false;
  startTicks = ticks;
  return true;
}

// Whether the process that made an object still runs. A process number is
// reused once its process has ended, so a process of that number that started
// at another moment is not the owner. When the process cannot be looked at
// closer (no /proc, or it ended meanwhile), its number alone decides, which
// keeps the object. A number written in by a process of another PID namespace
// that shares /dev/shm means another process here, or none: such an owner
// looks ended, and only its holding the object open tells that it runs.
bool OwnerRuns(std::int32_t pid, std::uint64_t startTicks) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  char state = 0;
  std::uint64_t ticks = 0;
  if (!ReadProcessStat(pid, state, ticks)) return true;
  if (state == 'Z' || state == 'X') return false;  // ended, not yet reaped
  return startTicks == 0 || ticks == startTicks;
}

// The names under /dev/shm, beginning like ours, that a process this one may
// look at holds open; False when /proc cannot be read.
bool NamesHeldOpen(std::set<std::string>& names) {
  const std::string prefix = std::string(kShmFolder) + "/" + kNamePrefix;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  while (const dirent* process = ::readdir(processes)) {
    if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
    const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
    DIR* fds = ::opendir(fdFolder.c_str());
    if (fds == nullptr) continue;  // ended meanwhile, or not ours to look at
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[512];
      const ssize_t length = ::readlink((fdFolder + "/" + fd->d_name).c_str(), target, sizeof target);
      if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
      const std::string path(target, static_cast<std::size_t>(length));
      if (path.starts_with(prefix)) names.insert(path.substr(std::string(kShmFolder).size() + 1));
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return true;
}

// Whether a maker of this version holds the object: it keeps a shared lock on
// it for as long as it has it open. Unlike its process, the lock is seen from
// every PID namespace that shares /dev/shm, also where /proc shows none of the
// maker's processes. The test lock is dropped again at once by the close.
bool LockedByItsMaker(const std::string& name) {
  const std::string path = std::string(kShmFolder) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// An object named like ours and made by this user, as the scan reads it.
struct TFoundObject {
  std::string name;
  // This version's layout with its owner written in; otherwise the layout of
  // earlier versions, or this one's before the owner is written.
  bool hasOwner = false;
  std::int32_t ownerPid = 0;
  std::uint64_t ownerStartTicks = 0;
  std::time_t changed = 0;
};

// Reads one object without blocking on whatever else may carry such a name;
// False for anything but a regular file of this user in one of the two layouts
// with a flag of 0 or 1.
bool ReadObject(const std::string& name, TFoundObject& found) {
  const std::string path = std::string(kShmFolder) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  unsigned char bytes[sizeof(TBusyObject)] = {};
  bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              (info.st_size == static_cast<off_t>(sizeof(TBusyObject)) ||
               info.st_size == static_cast<off_t>(kFlagOnlySize));
  if (ours) ours = ::pread(fd, bytes, static_cast<std::size_t>(info.st_size), 0) == info.st_size;
  ::close(fd);
  if (!ours) return false;
  std::uint32_t flag = 0;
  std::memcpy(&flag, bytes + offsetof(TBusyObject, flag), sizeof flag);
  if (flag > 1) return false;
  found = TFoundObject{};
  found.name = name;
  found.changed = info.st_mtime;
  if (info.st_size == static_cast<off_t>(sizeof(TBusyObject))) {
    std::memcpy(&found.ownerPid, bytes + offsetof(TBusyObject, ownerPid), sizeof found.ownerPid);
    std::memcpy(&found.ownerStartTicks, bytes + offsetof(TBusyObject, ownerStartTicks), sizeof found.ownerStartTicks);
    if (found.ownerPid < 0) return false;
    found.hasOwner = found.ownerPid > 0;
  }
  return true;
}

}  // namespace

std::string MakeBusyEventName(const std::string& text) {
  std::string name = kNamePrefix + text;
  if (name.size() > 255) name.resize(255);
  return name;
}

std::string MakeNewBusyEventName() {
  std::lock_guard lock(NameMutex());
  // The clock's text changes every few microseconds; two pollers made within
  // one such step would otherwise share (and one would remove) a flag.
  std::string name = MakeBusyEventName(FloatToStrDot(NowAsDays()));
  while (name == LastMadeName()) name = MakeBusyEventName(FloatToStrDot(NowAsDays()));
  LastMadeName() = name;
  return name;
}

std::string BusyEventName() {
  std::lock_guard lock(NameMutex());
  return CurrentName();
}

void SetBusyEventName(const std::string& name) {
  std::lock_guard lock(NameMutex());
  CurrentName() = name;
}

bool SetBusyEvent(const std::string& name) {
  return WithFlag(name, O_RDWR, PROT_READ | PROT_WRITE, [](TFlag& flag) { flag.store(1); });
}

bool ResetBusyEvent(const std::string& name) {
  return WithFlag(name, O_RDWR, PROT_READ | PROT_WRITE, [](TFlag& flag) { flag.store(0); });
}

bool IsRegistersBusy(const std::string& name) {
  bool busy = false;
  WithFlag(name, O_RDONLY, PROT_READ, [&](TFlag& flag) { busy = flag.load() != 0; });
  return busy;
}

bool SetBusyEvent() { return SetBusyEvent(BusyEventName()); }
bool ResetBusyEvent() { return ResetBusyEvent(BusyEventName()); }
bool IsRegistersBusy() { return IsRegistersBusy(BusyEventName()); }

bool TBusyEvent::Create(const std::string& name) {
  Close();
  if (name.empty()) return false;
  const std::string object = ObjectName(name);
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  // The lock tells a start-up scan that cannot see this process that the
  // object is held. It is taken before a new object has its size, and a scan
  // test-locks only objects that have theirs, so no scan is in its way then.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Without it the object is still seen held where /proc shows this process.
  }
  if (created) {
    // A new object is all zeros once it has its size: the flag starts not set.
    // Until the owner is written the object names no process; a start-up scan
    // elsewhere then leaves it alone, as this process holds it open. The start
    // goes in before the number: a scan that sees the number with a start of
    // 0 takes the number's word.
    bool made = ::ftruncate(fd, static_cast<off_t>(sizeof(TBusyObject))) == 0;
    if (made) {
      void* memory = ::mmap(nullptr, sizeof(TBusyObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      made = memory != MAP_FAILED;
      if (made) {
        auto* content = static_cast<TBusyObject*>(memory);
        content->ownerStartTicks = ProcessStartTicks(::getpid());
        content->ownerPid = static_cast<std::int32_t>(::getpid());
        ::munmap(memory, sizeof(TBusyObject));
      }
    }
    if (!made) {
      ::shm_unlink(object.c_str());
      ::close(fd);
      return false;
    }
  }
  fd_ = fd;
  created_ = created;
  name_ = name;
  return true;
}

void TBusyEvent::Close() {
  if (fd_ < 0) return;
  if (created_) ::shm_unlink(ObjectName(name_).c_str());
  ::close(fd_);
  fd_ = -1;
  created_ = false;
  name_.clear();
}

bool CreateBusyEvent(TBusyEvent& event) { return event.Create(BusyEventName()); }

std::uint64_t ProcessStartTicks(int pid) {
  char state = 0;
  std::uint64_t ticks = 0;
  return ReadProcessStat(pid, state, ticks) ? ticks : 0;
}

int BusyEventOwner(const std::string& name) {
  TFoundObject found;
  if (!ReadObject(name, found)) return 0;
  return found.ownerPid;
}

std::vector<std::string> RemoveLeftoverBusyEvents() {
  std::vector<std::string> removed;
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(kShmFolder)) {
    while (const dirent* entry = ::readdir(folder))
      if (std::string_view(entry->d_name).starts_with(kNamePrefix)) names.emplace_back(entry->d_name);
    ::closedir(folder);
  }
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> leftovers;
  for (const std::string& name : names) {
    TFoundObject found;
    if (!ReadObject(name, found)) continue;
    if (found.hasOwner ? !OwnerRuns(found.ownerPid, found.ownerStartTicks)
                       : now - found.changed >= kLeftoverFlagAgeSeconds)
      leftovers.push_back(name);
  }
  if (leftovers.empty()) return removed;
  // An object's maker holds it open for as long as it exists, so one that
  // nobody holds is a leftover. An object without an owner is one of an
  // earlier version, or one of ours whose maker has not yet written itself in;
  // one whose owner looks ended may still be held by a maker that runs in
  // another PID namespace. When /proc cannot be read, who holds what cannot be
  // told and nothing is removed.
  std::set<std::string> held;
  if (!NamesHeldOpen(held)) return removed;
  for (const std::string& name : leftovers)
    if (held.count(name) == 0 && !LockedByItsMaker(name) && ::shm_unlink(ObjectName(name).c_str()) == 0)
      removed.push_back(name);
  return removed;
}
