#include "DeviceDescription.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "RegularFile.h"
#include "TextUtils.h"

namespace {

// Puts text into the entry of register number, growing the table with empty
// entries; a number text that is no integer in 1..65535 drops the line.
void SetByNumber(TParamList& list, const std::string& numberText, const std::string& text) {
  std::int32_t number = 0;
  if (!TryStrToInt(Trim(numberText), number) || number < 1 || number > kMaxRegisterNumber) return;
  while (list.Count() < number) list.Add(0, std::string(), 0.0L);
  TParamListItem* item = list.Find(number - 1);
  if (item == nullptr) return;
  item->Value = number;
  item->Text = text;
}

std::string WithoutBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '\t') result.push_back(c);
  return result;
}

void ApplySetting(const std::string& line, TDeviceDescription& d) {
  const std::string key = UpperCase(WithoutBlanks(std::string_view(CopyBefore(line, "=")).substr(2)));
  const auto equals = line.find('=');
  const std::string value = equals == std::string::npos ? std::string() : Trim(UpperCase(line.substr(equals + 1)));
  std::int32_t number = 0;
  const bool isNumber = TryStrToInt(value, number);
  if (key == "ONESTEPDELAY") {
    d.OneStepDelay = isNumber ? number : -1;
  } else if (key == "ONECYCLEDELAY") {
    d.OneCycleDelay = isNumber ? number : -1;
  } else if (key == "REGSENDTIMEOUT1") {
    if (isNumber) d.RegSendTimeout1 = number;
  } else if (key == "REGSENDTIMEOUT2") {
    if (isNumber) d.RegSendTimeout2 = number;
  } else if (key == "REGSENDTIMEOUT3") {
    if (isNumber) d.RegSendTimeout3 = number;
  }
}

}  // namespace

TDeviceDescription::TDeviceDescription()
    : RegNames(std::make_unique<TParamList>()),
      RegWriteTemplates(std::make_unique<TParamList>()),
      ReadRequests(std::make_unique<TParamList>()),
      ReadTargets(std::make_unique<TParamList>()),
      ReadSaveCommands(std::make_unique<TParamList>()) {}

TDeviceDescription TDeviceDescription::Copy() {
  TDeviceDescription copy;
  TParamList::CopyTo(RegNames.get(), copy.RegNames);
  TParamList::CopyTo(RegWriteTemplates.get(), copy.RegWriteTemplates);
  TParamList::CopyTo(ReadRequests.get(), copy.ReadRequests);
  TParamList::CopyTo(ReadTargets.get(), copy.ReadTargets);
  TParamList::CopyTo(ReadSaveCommands.get(), copy.ReadSaveCommands);
  copy.OneStepDelay = OneStepDelay;
  copy.OneCycleDelay = OneCycleDelay;
  copy.RegSendTimeout1 = RegSendTimeout1;
  copy.RegSendTimeout2 = RegSendTimeout2;
  copy.RegSendTimeout3 = RegSendTimeout3;
  return copy;
}

void TDeviceDescription::Release() {
  RegNames.reset();
  RegWriteTemplates.reset();
  ReadRequests.reset();
  ReadTargets.reset();
  ReadSaveCommands.reset();
}

void ApplyDescriptionLine(const std::string& rawLine, TDeviceDescription& d) {
  std::string line = rawLine;
  DeleteLineComment(line);
  line = Trim(line);
  if (line.empty()) return;

  // The first form that matches takes the line, also when it then drops it.
  const bool angles = HasPair(line, "<", ">");
  const bool hashes = HasPair(line, "#", "#");
  if (angles && hashes) {
    SetByNumber(*d.RegWriteTemplates, ExtractBetween(line, "#", "#"), ExtractBetween(line, "<", ">"));
  } else if (angles) {
    d.ReadRequests->AddText(ExtractBetween(line, "<", ">"));
    d.ReadTargets->AddText(HasPair(line, "[", "]") ? ExtractBetween(line, "[", "]") : std::string());
    d.ReadSaveCommands->AddText(HasPair(line, "(", ")") ? ExtractBetween(line, "(", ")") : std::string());
  } else if (hashes && HasPair(line, "{", "}")) {
    SetByNumber(*d.RegNames, ExtractBetween(line, "#", "#"), ExtractBetween(line, "{", "}"));
  } else if (line.starts_with("@@")) {
    ApplySetting(line, d);
  }
}

bool LoadDeviceDescription(const std::string& fileName, TDeviceDescription& d) {
  int error = 0;
  return LoadDeviceDescription(fileName, d, error);
}

bool LoadDeviceDescription(const std::string& fileName, TDeviceDescription& d, int& error) {
  error = 0;
  // A pipe or a device under the name is never opened for reading, never waited on.
  TFilePtr file = OpenRegularFile(fileName);
  if (!file) {
    error = errno;
    return false;
  }

  // The lists, d.RegNames, ... are the owner's own; emptied, then refilled.
  d.RegNames->Clear();
  d.ReadRequests->Clear();
  d.ReadTargets->Clear();
  d.ReadSaveCommands->Clear();
  d.RegWriteTemplates->Clear();

  std::string pending;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) {
      if (std::ferror(file.get())) {
        error = errno != 0 ? errno : EIO;
        return false;  // the lines read so far stay
      }
      break;
    }
    pending.append(buffer, n);
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      std::string line = pending.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ApplyDescriptionLine(line, d);
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) ApplyDescriptionLine(pending, d);
  return true;
}
