#pragma once
// The busy flag of the Registers poller: a named flag, reset by hand, that
// other processes can see by its name. It stands for a named event of the
// operating system: a POSIX shared-memory object "/" + name holding one atomic
// 32-bit flag, followed by the process number and start time of the process
// that made it (earlier versions made the flag alone).
//
// There is one current name, BusyEventName(); every poller Init makes a new
// one, so a flag of an earlier name is never looked at again by the free
// functions. The poller that creates a flag keeps it open (TBusyEvent) until
// its FreeLists closes it, which removes the name; the other operations open
// the flag by name only for the moment of their call.
//
// A process that ends without closing its flag (killed, crashed) leaves the
// object behind; RemoveLeftoverBusyEvents, run at the program's start, removes
// such leftovers.

#include <cstdint>
#include <string>
#include <vector>

// "_VQPTEST_REGISTERSA_EVENT" followed by text, cut to its first 255 characters.
std::string MakeBusyEventName(const std::string& text);
// A new name from the current local date and time as a day count (days since
// 30 December 1899, the time of day as the fraction); never the name this
// process made last.
std::string MakeNewBusyEventName();

// The current name (any thread).
std::string BusyEventName();
void SetBusyEventName(const std::string& name);

// Signals or resets the flag of that name; False, doing nothing, when it does
// not exist.
bool SetBusyEvent(const std::string& name);
bool ResetBusyEvent(const std::string& name);
// True when a flag of that name exists and is signalled.
bool IsRegistersBusy(const std::string& name);

// The same on the current name.
bool SetBusyEvent();
bool ResetBusyEvent();
bool IsRegistersBusy();

// One poller's own flag: created not signalled under a name (an existing flag
// of that name is used unchanged) and held open, with a shared lock on it,
// until Close.
class TBusyEvent {
public:
  TBusyEvent() = default;
  ~TBusyEvent() { Close(); }
  TBusyEvent(const TBusyEvent&) = delete;
  TBusyEvent& operator=(const TBusyEvent&) = delete;

  // Closes any earlier flag first. False when the flag cannot be made (the
  // name is not one the system accepts, or the system refuses).
  bool Create(const std::string& name);
  // Closes the flag; a flag this object created loses its name (and is gone
  // once nobody has it open any more). Nothing when none is open.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }

private:
  int fd_ = -1;
  bool created_ = false;
  std::string name_;
};

// Creates the flag of the current name into event and keeps it open there.
bool CreateBusyEvent(TBusyEvent& event);

// Removes the objects named "_VQPTEST_REGISTERSA_EVENT..." under /dev/shm that
// this user's earlier runs left behind, and answers their names. Only objects
// in one of the two layouts of this program (flag first, 0 or 1) are looked
// at; of those it removes, when no process holds it open (as /proc shows, or
// as the lock of its maker shows):
// - an object with its owner written in, when that process has ended (no
//   process of that number, a zombie, or a process of that number with
//   another start time);
// - an object without owner (made by an earlier version, or by this one in the
//   moment before its owner is written in) when it has not changed for
//   kLeftoverFlagAgeSeconds.
// Another running instance's flag, of any version, is never removed: its maker
// runs and holds it open, also one in another PID namespace whose owner
// number means nothing here. When /proc cannot be read, nothing is removed.
std::vector<std::string> RemoveLeftoverBusyEvents();
constexpr int kLeftoverFlagAgeSeconds = 60;

// The process number written into an object of that name; 0 when there is
// none (no such object, an earlier layout, owner not yet written in).
int BusyEventOwner(const std::string& name);

// The start of a process in clock ticks after boot (field 22 of
// /proc/<pid>/stat); 0 when it cannot be read.
std::uint64_t ProcessStartTicks(int pid);
