#include "RegistersBusy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "TextUtils.h"

namespace {

using TFlag = std::atomic<std::uint32_t>;
static_assert(TFlag::is_always_lock_free, "the flag is shared between processes");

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

}  // namespace

std::string MakeBusyEventName(const std::string& text) {
  std::string name = "_VQPTEST_REGISTERSA_EVENT" + text;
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
  if (created) {
    // A new object is all zeros once it has its size: the flag starts not set.
    if (::ftruncate(fd, static_cast<off_t>(sizeof(TFlag))) != 0) {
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
