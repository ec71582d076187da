// The busy flag: its name rule, set/reset/query by name, a flag seen by
// another process, no object left behind once its owner closes it, the owner
// written into it, and the start-up removal of flags whose owner has ended and
// that nobody holds, a flag held in another PID namespace being kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "RegistersBusy.h"

namespace {

bool ShmExists(const std::string& name) { return std::filesystem::exists("/dev/shm/" + name); }

}  // namespace

TEST(RegistersBusy, NameRule) {
  EXPECT_EQ(MakeBusyEventName(""), "_VQPTEST_REGISTERSA_EVENT");
  EXPECT_EQ(MakeBusyEventName("45000.5"), "_VQPTEST_REGISTERSA_EVENT45000.5");
  EXPECT_EQ(MakeBusyEventName(std::string(300, '1')).size(), 255u);
  const std::string a = MakeNewBusyEventName();
  const std::string b = MakeNewBusyEventName();
  EXPECT_NE(a, b);
  ASSERT_TRUE(a.starts_with("_VQPTEST_REGISTERSA_EVENT4"));  // a day count in the 40000s or later
  EXPECT_NE(a.find('.'), std::string::npos);
}

TEST(RegistersBusy, SetResetAndQueryByTheCurrentName) {
  SetBusyEventName(MakeNewBusyEventName());
  EXPECT_FALSE(SetBusyEvent());  // none exists yet
  EXPECT_FALSE(ResetBusyEvent());
  EXPECT_FALSE(IsRegistersBusy());
  {
    TBusyEvent event;
    ASSERT_TRUE(CreateBusyEvent(event));
    const std::string name = event.Name();
    EXPECT_TRUE(ShmExists(name));
    EXPECT_FALSE(IsRegistersBusy());  // created not set
    EXPECT_TRUE(SetBusyEvent());
    EXPECT_TRUE(IsRegistersBusy());
    EXPECT_TRUE(SetBusyEvent());  // manual reset: stays set
    EXPECT_TRUE(IsRegistersBusy());
    EXPECT_TRUE(ResetBusyEvent());
    EXPECT_FALSE(IsRegistersBusy());
    EXPECT_TRUE(SetBusyEvent());

    // A new current name leaves the earlier flag alone.
    SetBusyEventName(MakeNewBusyEventName());
    EXPECT_FALSE(IsRegistersBusy());
    EXPECT_TRUE(IsRegistersBusy(name));

    event.Close();
    EXPECT_FALSE(ShmExists(name));
    EXPECT_FALSE(IsRegistersBusy(name));
    EXPECT_FALSE(SetBusyEvent(name));
  }
}

TEST(RegistersBusy, AnExistingFlagIsUsedUnchangedAndKeptByItsMaker) {
  const std::string name = MakeNewBusyEventName();
  TBusyEvent first;
  ASSERT_TRUE(first.Create(name));
  ASSERT_TRUE(SetBusyEvent(name));
  {
    TBusyEvent second;
    ASSERT_TRUE(second.Create(name));
    EXPECT_TRUE(IsRegistersBusy(name));  // not reset by the second creation
  }
  EXPECT_TRUE(ShmExists(name));  // only its maker removes it
  first.Close();
  EXPECT_FALSE(ShmExists(name));
}

TEST(RegistersBusy, NamesTheSystemRefuses) {
  TBusyEvent event;
  EXPECT_FALSE(event.Create(""));
  EXPECT_FALSE(event.Create("a/b"));
  EXPECT_FALSE(event.IsOpen());
  EXPECT_FALSE(SetBusyEvent("a/b"));
  EXPECT_FALSE(IsRegistersBusy(""));
  // The longest name the rule makes is accepted.
  const std::string longest = MakeBusyEventName(std::string(300, '7'));
  ASSERT_TRUE(event.Create(longest));
  EXPECT_TRUE(SetBusyEvent(longest));
  EXPECT_TRUE(IsRegistersBusy(longest));
  event.Close();
  EXPECT_FALSE(ShmExists(longest));
}

TEST(RegistersBusy, AnotherProcessSeesTheFlagByItsName) {
  const std::string name = MakeNewBusyEventName();
  TBusyEvent event;
  ASSERT_TRUE(event.Create(name));
  // The child reports the flag as it sees it, then sets it for the parent.
  const auto childSees = [&](bool setAfter) {
    const pid_t child = ::fork();
    if (child == 0) {
      const bool busy = IsRegistersBusy(name);
      if (setAfter) SetBusyEvent(name);
      ::_exit(busy ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(childSees(false), 0);
  ASSERT_TRUE(SetBusyEvent(name));
  EXPECT_EQ(childSees(false), 1);
  ASSERT_TRUE(ResetBusyEvent(name));
  EXPECT_EQ(childSees(true), 0);
  EXPECT_TRUE(IsRegistersBusy(name));
  event.Close();
}

// ---- The owner written into the flag, and leftovers removed at start ----

namespace {

namespace fs = std::filesystem;

std::string ShmPath(const std::string& name) { return "/dev/shm/" + name; }

// The state letter of a process (field 3 of /proc/<pid>/stat); 0 when unreadable.
char ProcessState(pid_t pid) {
  const std::string text = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const auto nameEnd = text.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= text.size() ? 0 : text[nameEnd + 2];
}

// An object as this version lays it out, written byte for byte.
std::string OwnedBytes(std::uint32_t flag, std::int32_t pid, std::uint64_t startTicks) {
  std::string bytes(16, '\0');
  std::memcpy(bytes.data(), &flag, 4);
  std::memcpy(bytes.data() + 4, &pid, 4);
  std::memcpy(bytes.data() + 8, &startTicks, 8);
  return bytes;
}
std::string FlagOnlyBytes(std::uint32_t flag) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &flag, 4);
  return bytes;
}

// Makes the objects of the cases and takes away what they leave: processes,
// open descriptors, objects.
class BusyLeftovers : public ::testing::Test {
protected:
  void TearDown() override {
    for (const pid_t child : children) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    for (const int fd : fds) ::close(fd);
    for (const std::string& name : names) ::unlink(ShmPath(name).c_str());
  }

  std::string NewName(const std::string& prefix = "_VQPTEST_REGISTERSA_EVENT") {
    std::string name = prefix + "test" + std::to_string(::getpid()) + "_" + std::to_string(names.size());
    names.push_back(name);
    return name;
  }

  // An object with these bytes, last changed ageSeconds ago.
  std::string Fabricate(const std::string& bytes, int ageSeconds,
                        const std::string& prefix = "_VQPTEST_REGISTERSA_EVENT") {
    const std::string name = NewName(prefix);
    const std::string path = ShmPath(name);
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    ::chmod(path.c_str(), 0600);
    if (ageSeconds > 0) fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(ageSeconds));
    return name;
  }

  // A flag made by a child process through TBusyEvent; the child either
  // ends at once without closing it, or runs on until the test ends.
  std::string MadeByChild(bool staysAlive, pid_t& child) {
    const std::string name = NewName();
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      static TBusyEvent event;  // never closed: the child does not end normally
      const char made = event.Create(name) ? 1 : 0;
      if (::write(ready[1], &made, 1) != 1) ::_exit(2);
      if (!staysAlive) ::_exit(0);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char made = 0;
    EXPECT_EQ(::read(ready[0], &made, 1), 1);
    EXPECT_EQ(made, 1);
    ::close(ready[0]);
    return name;
  }

  // A child process that holds the object open (as a maker that runs where
  // its number means nothing would) until the test ends.
  void HeldByChild(const std::string& name) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const char opened = ::open(ShmPath(name).c_str(), O_RDONLY) >= 0 ? 1 : 0;
      if (::write(ready[1], &opened, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    children.push_back(child);
    ::close(ready[1]);
    char opened = 0;
    EXPECT_EQ(::read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, 1);
    ::close(ready[0]);
  }

  std::vector<pid_t> children;
  std::vector<int> fds;
  std::vector<std::string> names;
};

}  // namespace

TEST(RegistersBusy, TheFlagCarriesItsMaker) {
  const std::string name = MakeNewBusyEventName();
  TBusyEvent event;
  ASSERT_TRUE(event.Create(name));
  EXPECT_EQ(fs::file_size(ShmPath(name)), 16u);
  EXPECT_EQ(BusyEventOwner(name), ::getpid());
  EXPECT_NE(ProcessStartTicks(::getpid()), 0u);
  EXPECT_EQ(ProcessStartTicks(::getpid()), ProcessStartTicks(::getpid()));
  // The owner fields do not disturb the flag.
  EXPECT_FALSE(IsRegistersBusy(name));
  EXPECT_TRUE(SetBusyEvent(name));
  EXPECT_TRUE(IsRegistersBusy(name));
  EXPECT_EQ(BusyEventOwner(name), ::getpid());
  event.Close();
  EXPECT_EQ(BusyEventOwner(name), 0);
}

TEST(RegistersBusy, AFlagOfTheEarlierLayoutStillWorks) {
  const std::string name = MakeNewBusyEventName();
  ASSERT_TRUE(WriteFileBytes(ShmPath(name), FlagOnlyBytes(0)));
  EXPECT_EQ(BusyEventOwner(name), 0);
  EXPECT_FALSE(IsRegistersBusy(name));
  EXPECT_TRUE(SetBusyEvent(name));
  EXPECT_TRUE(IsRegistersBusy(name));
  EXPECT_TRUE(ResetBusyEvent(name));
  EXPECT_FALSE(IsRegistersBusy(name));
  ::unlink(ShmPath(name).c_str());
}

TEST_F(BusyLeftovers, TheStartRemovesOnlyFlagsWhoseOwnerHasEnded) {
  const int old = kLeftoverFlagAgeSeconds + 60;
  const std::uint64_t myStart = ProcessStartTicks(::getpid());
  ASSERT_NE(myStart, 0u);

  struct TCase {
    const char* what;
    std::string name;
    bool removed;
  };
  std::vector<TCase> cases;

  pid_t ended = 0;
  cases.push_back({"made by a process that has ended", MadeByChild(false, ended), true});
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);

  pid_t zombie = 0;
  cases.push_back({"made by a process that has ended and is not yet reaped", MadeByChild(false, zombie), true});
  children.push_back(zombie);
  for (int i = 0; i < 2000 && ProcessState(zombie) != 'Z'; ++i) ::usleep(1000);
  ASSERT_EQ(ProcessState(zombie), 'Z');

  pid_t live = 0;
  cases.push_back({"made by a process that runs", MadeByChild(true, live), false});
  children.push_back(live);

  TBusyEvent mine;
  ASSERT_TRUE(mine.Create(NewName()));
  cases.push_back({"made by this process", mine.Name(), false});

  cases.push_back({"a process of its owner's number that started later",
                   Fabricate(OwnedBytes(1, ::getpid(), myStart + 1), old), true});
  cases.push_back({"its owner's number and start, written in by hand",
                   Fabricate(OwnedBytes(1, ::getpid(), myStart), old), false});
  cases.push_back({"an owner whose start is unknown runs", Fabricate(OwnedBytes(0, ::getpid(), 0), old), false});
  cases.push_back({"an owner number of no process", Fabricate(OwnedBytes(0, ended, myStart), 0), true});
  const std::string heldAfterEnd = Fabricate(OwnedBytes(1, ended, myStart), old);
  HeldByChild(heldAfterEnd);
  cases.push_back({"an owner number of no process, held open by a running process", heldAfterEnd, false});
  const std::string heldByLater = Fabricate(OwnedBytes(0, ::getpid(), myStart + 1), old);
  HeldByChild(heldByLater);
  cases.push_back({"its owner's number now another process's, held open by a running process", heldByLater, false});

  // Without an owner: earlier versions' layout, or ours before its owner is in.
  cases.push_back({"earlier layout, old, held by nobody", Fabricate(FlagOnlyBytes(1), old), true});
  cases.push_back({"earlier layout, flag 0, old, held by nobody", Fabricate(FlagOnlyBytes(0), old), true});
  cases.push_back({"earlier layout, just made", Fabricate(FlagOnlyBytes(0), 0), false});
  const std::string held = Fabricate(FlagOnlyBytes(0), old);
  fds.push_back(::open(ShmPath(held).c_str(), O_RDONLY));
  ASSERT_GE(fds.back(), 0);
  cases.push_back({"earlier layout, old, held open by a running process", held, false});
  cases.push_back({"owner not yet written in, old, held by nobody", Fabricate(OwnedBytes(0, 0, 0), old), true});
  cases.push_back({"owner not yet written in, just made", Fabricate(OwnedBytes(0, 0, 0), 0), false});

  // Not this program's: left alone whatever their age.
  cases.push_back({"another size", Fabricate(std::string(8, '\0'), old), false});
  cases.push_back({"a flag neither 0 nor 1", Fabricate(FlagOnlyBytes(7), old), false});
  cases.push_back({"a flag neither 0 nor 1, with an ended owner", Fabricate(OwnedBytes(2, ended, 0), old), false});
  cases.push_back({"a negative owner number", Fabricate(OwnedBytes(0, -5, 0), old), false});
  cases.push_back({"another name", Fabricate(FlagOnlyBytes(0), old, "_VQPTEST_OTHER"), false});

  // A program started meanwhile by another test may take a leftover first, so
  // the answer need not list every one removed; it never lists a kept one.
  const std::vector<std::string> removed = RemoveLeftoverBusyEvents();
  for (const TCase& c : cases) {
    EXPECT_EQ(!fs::exists(ShmPath(c.name)), c.removed) << c.what;
    if (!c.removed) {
      EXPECT_EQ(std::find(removed.begin(), removed.end(), c.name), removed.end()) << c.what;
    }
  }
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(ShmPath(name))) << name;
  // The live flag still works for its owner.
  EXPECT_TRUE(SetBusyEvent(mine.Name()));
  EXPECT_TRUE(IsRegistersBusy(mine.Name()));
}

// ---- A flag made in another PID namespace that shares /dev/shm ----

namespace {

constexpr int kNoNamespace = 77;

// Starts Body as the first process of a new PID namespace with a /proc of its
// own and, with FreshShm, a /dev/shm of its own too (so that the scans of these
// tests never see, nor remove, another test's objects). Inner namespaces share
// the /dev/shm of the one around them. Answers the process to hand to Finish,
// which answers Body's result, or kNoNamespace where namespaces cannot be made
// (it needs root, and a system that allows them).
pid_t StartInNewPidNamespace(bool freshShm, const std::function<int()>& body) {
  const pid_t outer = ::fork();
  if (outer != 0) return outer;
  if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    ::_exit(kNoNamespace);
  const pid_t first = ::fork();
  if (first < 0) ::_exit(kNoNamespace);
  if (first == 0) {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) ::_exit(kNoNamespace);
    if (freshShm && ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
      ::_exit(kNoNamespace);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(first, &status, 0) != first) ::_exit(kNoNamespace);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

int Finish(pid_t process) {
  if (process < 0) return kNoNamespace;
  int status = 0;
  if (::waitpid(process, &status, 0) != process) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The results of the bodies below.
enum : int { kKept = 0, kRemoved = 10, kNotMade = 11, kOwnerNotAsMeant = 12, kChildFailed = 13 };

bool Exists(const std::string& name) { return ::access(ShmPath(name).c_str(), F_OK) == 0; }

// The maker writes in number 1, its number in its own namespace. In the scan's
// namespace number 1 is another process, which started earlier (the pause keeps
// the two starts in different clock ticks), so the owner looks ended there.
constexpr useconds_t kStartsApart = 100000;

// The maker of the flag runs in an inner namespace; the scan runs outside it.
int ScanOutsideTheMakersNamespace() {
  const std::string name = MakeBusyEventName("pidns_outside");
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return kChildFailed;
  ::usleep(kStartsApart);
  const pid_t maker = StartInNewPidNamespace(false, [&] {
    TBusyEvent event;
    const char made = event.Create(name) ? 1 : 0;
    if (::write(ready[1], &made, 1) != 1) return kChildFailed;
    char go = 0;
    if (::read(release[0], &go, 1) != 1) return kChildFailed;
    return kKept;
  });
  // Only the maker keeps these ends, so a maker that fails ends the wait.
  ::close(ready[1]);
  ::close(release[0]);
  char made = 0;
  if (::read(ready[0], &made, 1) != 1) return Finish(maker);
  int result = kKept;
  if (made != 1) {
    result = kNotMade;
  } else if (BusyEventOwner(name) != 1) {
    result = kOwnerNotAsMeant;  // the maker is the first process of its namespace
  } else {
    const std::vector<std::string> removed = RemoveLeftoverBusyEvents();
    if (!Exists(name) || std::find(removed.begin(), removed.end(), name) != removed.end()) result = kRemoved;
  }
  const char go = 1;
  if (::write(release[1], &go, 1) != 1) return kChildFailed;
  const int makerResult = Finish(maker);
  return result != kKept ? result : makerResult;
}

// The maker of the flag runs outside; the scan runs in an inner namespace, whose
// /proc shows none of the maker's processes.
int ScanInsideAnInnerNamespace() {
  const std::string name = MakeBusyEventName("pidns_inside");
  TBusyEvent event;
  if (!event.Create(name)) return kNotMade;
  if (BusyEventOwner(name) != 1) return kOwnerNotAsMeant;
  ::usleep(kStartsApart);
  const int result = Finish(StartInNewPidNamespace(false, [&] {
    // What the maker has open is its own: a scan that had it too would see
    // itself holding the flag.
    ::close_range(3, ~0U, 0);
    const std::vector<std::string> removed = RemoveLeftoverBusyEvents();
    return !Exists(name) || std::find(removed.begin(), removed.end(), name) != removed.end() ? kRemoved : kKept;
  }));
  if (result == kKept && !Exists(name)) return kRemoved;
  return result;
}

}  // namespace

// Reproduces two instances, each in a PID namespace of its own, that share
// /dev/shm: the owner number each writes in names another process (or none) in
// the other's namespace, and the starting one must still keep the other's flag.
TEST(RegistersBusy, AFlagOfAnInstanceInAnotherPidNamespaceIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "PID namespaces need root";
  struct TCase {
    const char* what;
    int (*run)();
  };
  const TCase cases[] = {
      {"the scan sees the maker's processes under other numbers", ScanOutsideTheMakersNamespace},
      {"the scan sees none of the maker's processes", ScanInsideAnInnerNamespace},
  };
  for (const TCase& c : cases) {
    const int result = Finish(StartInNewPidNamespace(true, c.run));
    if (result == kNoNamespace) GTEST_SKIP() << "this system allows no PID namespace here";
    EXPECT_EQ(result, kKept) << c.what;
  }
}
