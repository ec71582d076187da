#pragma once
// A device description (*.rst): the read steps the Registers poller sends in
// turn, the names and write templates of the device's registers, and the
// timing settings, read from a Windows-1251 text file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ParamList.h"

// Everything one description gives. The lists are replaced by every load of an
// existing file; the settings only change where a file names them, so a
// description carries the values of earlier loads forward.
//
// The three read-step lists are shared, not copied: a description of tens of
// megabytes of read steps would otherwise be held once by the window and once
// more by every poller set up from it. A load never changes the read-step
// lists it finds; it puts new ones in their place, so lists once shared stay
// as they were for as long as anybody holds them. Whoever shares them only
// reads them, and without moving their cursor (TParamList::At); only a
// description's own lists that nobody shares yet (a poller's after Init, a
// load's new ones) may be changed.
struct TDeviceDescription {
  // Five empty lists and the start values of the settings.
  TDeviceDescription();

  // A description of its own for a poller: copies of the names and the write
  // templates (TParamList::CopyTo, which moves these lists' cursors), the same
  // read-step lists, and the same settings.
  TDeviceDescription Copy();
  // Releases the five lists; a released description has no lists at all.
  void Release();

  // Entry n-1 holds register n (Value n, Text the name or template); numbers
  // the file does not mention are empty entries (Value 0, empty Text).
  std::unique_ptr<TParamList> RegNames;
  std::unique_ptr<TParamList> RegWriteTemplates;
  // Entry k of each belongs to read step k, in the order of the file's lines.
  std::shared_ptr<TParamList> ReadRequests;
  std::shared_ptr<TParamList> ReadTargets;
  std::shared_ptr<TParamList> ReadSaveCommands;

  // Milliseconds; -1 in the two delays asks for the poller's own default.
  std::int32_t OneStepDelay = 0;
  std::int32_t OneCycleDelay = 0;
  std::int32_t RegSendTimeout1 = 1000;
  std::int32_t RegSendTimeout2 = 300;
  std::int32_t RegSendTimeout3 = 1000;
};

// Highest register number a description may name.
inline constexpr std::int32_t kMaxRegisterNumber = 65535;

// Reads the file into the description. False, changing nothing, when the file
// is missing or is not a regular file (a pipe or a device is never waited on);
// False after a read error, with the lines read before it kept; True when the
// whole file was read. Lines may end in CR LF or LF. The time taken grows with
// the file's size alone, however long its lines are, and a line is copied only
// into the entries it gives. Error is the errno that says why it failed
// (EINVAL for a file that is not regular, EISDIR for a folder), 0 after success.
bool LoadDeviceDescription(const std::string& fileName, TDeviceDescription& description, int& error);
bool LoadDeviceDescription(const std::string& fileName, TDeviceDescription& description);

// Applies one line of a description (comment and blanks included) to it.
void ApplyDescriptionLine(std::string_view line, TDeviceDescription& description);
