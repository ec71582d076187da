#include "DeviceDescription.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "RegularFile.h"
#include "TextUtils.h"

namespace {

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// The text without characters of codes 0 to 32 at either end, as Trim, but
// without a copy.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// Puts text into the entry of register number, growing the table with empty
// entries; a number text that is no integer in 1..65535 drops the line.
void SetByNumber(TParamList& list, std::string_view numberText, std::string text) {
  std::int32_t number = 0;
  if (!TryStrToInt(Trim(numberText), number) || number < 1 || number > kMaxRegisterNumber) return;
  while (list.Count() < number) list.Add(0, std::string(), 0.0L);
  TParamListItem* item = list.Find(number - 1);
  if (item == nullptr) return;
  item->Value = number;
  item->Text = std::move(text);
}

std::string WithoutBlanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '\t') result.push_back(c);
  return result;
}

void ApplySetting(std::string_view line, TDeviceDescription& d) {
  const std::string key = UpperCase(WithoutBlanks(line.substr(0, line.find('=')).substr(2)));
  const auto equals = line.find('=');
  const std::string value = equals == std::string_view::npos ? std::string() : Trim(UpperCase(line.substr(equals + 1)));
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

// A line without its line end (LF, and a CR before it).
std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

TDeviceDescription::TDeviceDescription()
    : RegNames(std::make_unique<TParamList>()),
      RegWriteTemplates(std::make_unique<TParamList>()),
      ReadRequests(std::make_shared<TParamList>()),
      ReadTargets(std::make_shared<TParamList>()),
      ReadSaveCommands(std::make_shared<TParamList>()) {}

TDeviceDescription TDeviceDescription::Copy() {
  TDeviceDescription copy;
  TParamList::CopyTo(RegNames.get(), copy.RegNames);
  TParamList::CopyTo(RegWriteTemplates.get(), copy.RegWriteTemplates);
  copy.ReadRequests = ReadRequests;
  copy.ReadTargets = ReadTargets;
  copy.ReadSaveCommands = ReadSaveCommands;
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

void ApplyDescriptionLine(std::string_view line, TDeviceDescription& d) {
  // The comment is cut and the blanks trimmed on a view: a line megabytes long
  // is copied only into the entry it gives.
  line = Trimmed(line.substr(0, line.find("//")));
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
  struct stat info {};
  const std::size_t fileSize =
      fstat(fileno(file.get()), &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;

  // The names and templates are the description's own and are emptied. The
  // read-step lists may be shared with a poller still reading them: new ones
  // take their place.
  d.RegNames->Clear();
  d.RegWriteTemplates->Clear();
  d.ReadRequests = std::make_shared<TParamList>();
  d.ReadTargets = std::make_shared<TParamList>();
  d.ReadSaveCommands = std::make_shared<TParamList>();

  // Lines that lie whole in a block read are taken straight from it; only a
  // line that runs across blocks is gathered, and one that runs across many
  // gets room for the rest of the file at once instead of doubling its
  // buffer again and again.
  constexpr std::size_t kLongLine = 1 << 20;
  std::string pending;
  std::size_t readSoFar = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n == 0) {
      if (std::ferror(file.get())) {
        error = errno != 0 ? errno : EIO;
        return false;  // the lines read so far stay
      }
      break;
    }
    readSoFar += n;
    std::string_view block(buffer.data(), n);
    for (std::size_t end = block.find('\n'); end != std::string_view::npos; end = block.find('\n')) {
      if (pending.empty()) {
        ApplyDescriptionLine(WithoutLineEnd(block.substr(0, end)), d);
      } else {
        pending.append(block.substr(0, end));
        ApplyDescriptionLine(WithoutLineEnd(pending), d);
        pending.clear();
        if (pending.capacity() > kLongLine) pending.shrink_to_fit();
      }
      block.remove_prefix(end + 1);
    }
    if (pending.size() + block.size() > std::max(kLongLine, pending.capacity()) && readSoFar < fileSize)
      pending.reserve(pending.size() + block.size() + (fileSize - readSoFar));
    pending.append(block);
  }
  if (!pending.empty()) ApplyDescriptionLine(pending, d);
  return true;
}
