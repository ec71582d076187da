#include "COMPortChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "COMPortRate.h"
#include "TextUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rates the C library can name; any other rate goes through the arbitrary-rate
// interface. 134 stands for the classic 134.5 bit/s line.
struct StandardRate {
  std::int32_t Rate;
  speed_t Speed;
};
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Default devices of the program's port numbers when the port map has no entry.
struct DefaultRange {
  int First;
  int Last;
  const char* Prefix;
};
constexpr DefaultRange kDefaultDevices[] = {
    {1, 32, "/dev/ttyS"},
    {33, 64, "/dev/ttyUSB"},
    {65, 96, "/dev/ttyACM"},
};

// The code of the first table entry equal to text, both sides upper-cased.
template <std::size_t N>
std::optional<std::uint8_t> LookUp(const std::array<TNamedCode, N>& table, const std::string& text) {
  const std::string wanted = UpperCase(text);
  for (const TNamedCode& entry : table)
    if (UpperCase(entry.Name) == wanted) return entry.Code;
  return std::nullopt;
}

bool EqualsIgnoringCase(const std::string& text, const char* name) {
  return UpperCase(text) == UpperCase(name);
}

// The port number of "COM<n>" written without leading zeros, or 0.
int ComNumber(const std::string& upperName) {
  if (upperName.size() < 4 || upperName.size() > 6 || upperName.compare(0, 3, "COM") != 0) return 0;
  if (upperName[3] == '0') return 0;
  int n = 0;
  for (std::size_t i = 3; i < upperName.size(); ++i) {
    if (upperName[i] < '0' || upperName[i] > '9') return 0;
    n = n * 10 + (upperName[i] - '0');
  }
  return n;
}

// A name that can only mean an entry inside the map folder, never a path.
bool IsPlainEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A setting's value as the settings frame lists it, for a refusal to name.
std::string SettingValue(TLineSetting setting, const TLineSettings& settings, const termios* wanted) {
  switch (setting) {
    case TLineSetting::Speed: return std::to_string(settings.BaudRate);
    case TLineSetting::DataBits: return "8";
    case TLineSetting::Parity: {
      std::uint8_t code = settings.Parity.value_or(NOPARITY);
      if (!settings.Parity && wanted != nullptr) {
        // The driver's own parity was kept: named by its bits.
        const tcflag_t bits = wanted->c_cflag;
        if ((bits & PARENB) == 0) code = NOPARITY;
        else if ((bits & CMSPAR) != 0) code = (bits & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
        else code = (bits & PARODD) != 0 ? ODDPARITY : EVENPARITY;
      }
      for (const TNamedCode& entry : ParityNames)
        if (entry.Code == code) return entry.Name;
      return std::to_string(code);
    }
    case TLineSetting::StopBits: {
      std::uint8_t code = settings.StopBits.value_or(ONESTOPBIT);
      if (!settings.StopBits && wanted != nullptr) code = (wanted->c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
      for (const TNamedCode& entry : StopBitNames)
        if (entry.Code == code) return entry.Name;
      return std::to_string(code);
    }
  }
  return {};
}

// The device as the user named it: the target of a port map link (which the
// user made), otherwise the file itself.
std::string ShownDevice(const std::string& device) {
  struct stat st {};
  if (device.empty() || ::lstat(device.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return device;
  std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
  const ssize_t length = ::readlink(device.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return device;
  target.resize(static_cast<std::size_t>(length));
  if (target.front() == '/') return target;
  return device.substr(0, device.find_last_of('/') + 1) + target;
}

[[noreturn]] void Refuse(TPortRefusal& refusal, TPortRefusalReason reason, int error) {
  refusal.Reason = reason;
  refusal.Error = error;
  throw ECantOpenPort();
}

[[noreturn]] void RefuseSetting(TPortRefusal& refusal, TLineSetting setting, std::string value) {
  refusal.Reason = TPortRefusalReason::SettingNotTaken;
  refusal.Setting = setting;
  refusal.Value = std::move(value);
  throw ECantOpenPort();
}

// What an errno from opening or locking a device says to the user.
TPortRefusalReason OpenFailureReason(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:  // a serial device file whose hardware is not there
      return TPortRefusalReason::NoDevice;
    case EACCES:
    case EPERM: return TPortRefusalReason::Denied;
    case EBUSY:  // opened exclusively by another program
    case EWOULDBLOCK:  // locked by another program
      return TPortRefusalReason::Busy;
    case ENOTTY: return TPortRefusalReason::NotATerminal;
    default: return TPortRefusalReason::Failed;
  }
}

timespec ToTimespec(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

}  // namespace

TLineSettings ReadLineSettings(const std::string& Speed, const std::string& StopBits, const std::string& Parity) {
  TLineSettings settings;
  settings.BaudRate = StrToInt(Trim(Speed));
  settings.Parity = LookUp(ParityNames, Parity);
  settings.StopBits = LookUp(StopBitNames, StopBits);
  return settings;
}

std::optional<TLineSetting> InvalidLineSetting(const TLineSettings& settings) {
  if (settings.BaudRate <= 0) return TLineSetting::Speed;
  if (settings.Parity && *settings.Parity > SPACEPARITY) return TLineSetting::Parity;
  if (settings.StopBits && *settings.StopBits != ONESTOPBIT && *settings.StopBits != TWOSTOPBITS)
    return TLineSetting::StopBits;
  return std::nullopt;
}

std::optional<TLineTermios> LineSettingsToTermios(const termios& current, const TLineSettings& settings) {
  if (settings.BaudRate <= 0) return std::nullopt;
  termios t = current;

  // Raw bytes both ways: no translation, no parity marking or stripping, no
  // software flow control, no echo or signals, no output processing.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                      IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE |
                                      ICANON | ISIG | IEXTEN | TOSTOP);
  // 8 data bits, no modem-line gating or hardware flow control; the input rate
  // follows the output rate.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CRTSCTS | CIBAUD);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads never wait inside the driver: the time-outs are kept by the channel.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  if (settings.Parity) {
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (*settings.Parity) {
      case NOPARITY: break;
      case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
      case EVENPARITY: t.c_cflag |= PARENB; break;
      case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
      default: return std::nullopt;
    }
  }
  if (settings.StopBits) {
    switch (*settings.StopBits) {
      case ONESTOPBIT: t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB); break;
      case TWOSTOPBITS: t.c_cflag |= CSTOPB; break;
      default: return std::nullopt;  // 1.5 stop bits exist only with 5 data bits
    }
  }

  TLineTermios result{t, static_cast<std::uint32_t>(settings.BaudRate)};
  for (const StandardRate& r : kStandardRates) {
    if (r.Rate == settings.BaudRate) {
      cfsetispeed(&result.Attributes, r.Speed);
      cfsetospeed(&result.Attributes, r.Speed);
      result.ArbitraryRate = 0;
      break;
    }
  }
  return result;
}

std::optional<TLineSetting> LineSettingNotTaken(const termios& Wanted, const termios& Got, bool ArbitraryRate) {
  if (!ArbitraryRate && cfgetospeed(&Got) != cfgetospeed(&Wanted)) return TLineSetting::Speed;
  if ((Got.c_cflag & CSIZE) != (Wanted.c_cflag & CSIZE)) return TLineSetting::DataBits;
  // The kind of parity means nothing while parity is off.
  const tcflag_t parity = (Wanted.c_cflag & PARENB) != 0 ? PARENB | PARODD | CMSPAR : PARENB;
  if ((Got.c_cflag & parity) != (Wanted.c_cflag & parity)) return TLineSetting::Parity;
  if ((Got.c_cflag & CSTOPB) != (Wanted.c_cflag & CSTOPB)) return TLineSetting::StopBits;
  return std::nullopt;
}

std::string PortMapFolder() {
  if (const char* ports = std::getenv("VQPT_PORTS"); ports && *ports) return ports;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/vqptest/ports";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/vqptest/ports";
  return {};
}

std::string PortDeviceFile(const std::string& portName) {
  const std::string name = UpperCase(portName);
  if (!IsPlainEntryName(name)) return {};
  const std::string folder = PortMapFolder();
  if (!folder.empty()) {
    const std::string entry = folder + "/" + name;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0) return entry;
  }
  const int n = ComNumber(name);
  for (const DefaultRange& range : kDefaultDevices)
    if (n >= range.First && n <= range.Last) return range.Prefix + std::to_string(n - range.First);
  return {};
}

TCOMPortChannel::TCOMPortChannel() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without an eventfd (no descriptors left) nothing can be woken: Open and
  // Close then wait for a read's time-out, as they would on a blocking port.
  std::lock_guard<std::mutex> state(stateMutex_);
  timer_ = &ownTimer_;
  HookLocked(timer_);
}

TCOMPortChannel::~TCOMPortChannel() {
  // The own clock's thread may be inside a tick, which takes the channel's
  // locks: it ends before they are taken here.
  ownTimer_.SetOnTimer(nullptr);
  ownTimer_.Stop();
  TSendTimer* borrowed = nullptr;
  {
    std::lock_guard<std::mutex> life(lifeMutex_);
    std::unique_lock<std::mutex> readLock(readMutex_, std::defer_lock), writeLock(writeMutex_, std::defer_lock);
    TakeLineOver(readLock, writeLock);
    std::lock_guard<std::mutex> state(stateMutex_);
    CloseLocked();
    if (timer_) {
      try {
        timer_->SetEnabled(false);
      } catch (...) {
      }
    }
    EndPacedSendLocked();
    if (timer_ != &ownTimer_) borrowed = timer_;
    timer_ = nullptr;
  }
  if (borrowed) borrowed->SetOnTimer(nullptr);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TCOMPortChannel::SetTimer(TSendTimer* timer) {
  TSendTimer* wanted = timer ? timer : &ownTimer_;
  TSendTimer* replaced = nullptr;
  {
    std::lock_guard<std::mutex> writing(writeMutex_);
    std::lock_guard<std::mutex> state(stateMutex_);
    if (timer_ == wanted) return;
    // A paced send cannot outlive the timer that drives it.
    timer_->SetEnabled(false);
    EndPacedSendLocked();
    replaced = timer_;
    timer_ = wanted;
    HookLocked(timer_);
  }
  replaced->SetOnTimer(nullptr);
}

void TCOMPortChannel::HookLocked(TSendTimer* timer) {
  // The handler names its timer, so that a tick of a timer given up meanwhile
  // is told apart from the current one's.
  timer->SetOnTimer([this, timer] { Tick(timer); });
}

void TCOMPortChannel::TakeLineOver(std::unique_lock<std::mutex>& readLock, std::unique_lock<std::mutex>& writeLock) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // No read or write starts on the line being given up from here on...
    portUsable_ = false;
    status_ = csClosed;
  }
  // ...and one that waits on it wakes and ends, failed. The eventfd stays
  // signalled until the line is ours, so a wait that begins late still sees it.
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  readLock.lock();
  writeLock.lock();
  if (wakeFd_ >= 0) {
    std::uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
}

bool TCOMPortChannel::Open(const std::string& PortName, const std::string& Speed, const std::string& StopBits,
                           const std::string& Parity, const std::string& DTRControl,
                           const std::string& RTSControl, std::int32_t ReadInterval,
                           std::int32_t WriteInterval) {
  std::lock_guard<std::mutex> life(lifeMutex_);
  std::unique_lock<std::mutex> readLock(readMutex_, std::defer_lock), writeLock(writeMutex_, std::defer_lock);
  TakeLineOver(readLock, writeLock);
  std::unique_lock<std::mutex> state(stateMutex_);
  CloseLocked();
  refusal_ = TPortRefusal{};
  TPortRefusal refusal;
  refusal.PortName = UpperCase(PortName);
  try {
    // Exclusive open: the lock holds against every process (root included),
    // TIOCEXCL also keeps programs that take no lock from opening the line.
    const std::string device = PortDeviceFile(PortName);
    refusal.Device = ShownDevice(device);
    if (device.empty()) Refuse(refusal, TPortRefusalReason::NoDevice, 0);
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      Refuse(refusal, OpenFailureReason(error), error);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      // Closed without a flush: the output queued on the line is its holder's.
      ::close(fd);
      Refuse(refusal, OpenFailureReason(error), error);
    }
    handle_ = fd;

    termios current{};
    if (::tcgetattr(fd, &current) != 0) {
      const int error = errno;
      const bool noLine = error == ENOTTY || error == EINVAL;
      Refuse(refusal, noLine ? TPortRefusalReason::NotATerminal : TPortRefusalReason::Failed, error);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
      const int error = errno;
      Refuse(refusal, OpenFailureReason(error), error);
    }
    exclusiveSet_ = true;

    const TLineSettings settings = ReadLineSettings(Speed, StopBits, Parity);
    const std::optional<TLineTermios> line = LineSettingsToTermios(current, settings);
    if (!line) {
      const TLineSetting invalid = InvalidLineSetting(settings).value_or(TLineSetting::Speed);
      // A rate of 0 or less is named as it was given.
      RefuseSetting(refusal, invalid,
                    invalid == TLineSetting::Speed ? Trim(Speed) : SettingValue(invalid, settings, nullptr));
    }
    // A driver drops what its line cannot do and may still report success
    // (and fails only when nothing else changed): what it took is read back,
    // so that every open of the same port with the same settings ends alike.
    const int setResult = ::tcsetattr(fd, TCSANOW, &line->Attributes);
    const int setError = errno;
    const bool arbitrary = line->ArbitraryRate != 0;
    if (arbitrary && !SetArbitraryLineRate(fd, line->ArbitraryRate))
      RefuseSetting(refusal, TLineSetting::Speed, SettingValue(TLineSetting::Speed, settings, nullptr));
    termios taken{};
    if (::tcgetattr(fd, &taken) != 0) {
      const int error = errno;
      Refuse(refusal, TPortRefusalReason::Failed, error);
    }
    if (const std::optional<TLineSetting> dropped = LineSettingNotTaken(line->Attributes, taken, arbitrary))
      RefuseSetting(refusal, *dropped, SettingValue(*dropped, settings, &line->Attributes));
    if (setResult != 0) Refuse(refusal, TPortRefusalReason::Failed, setError);

    if (!ApplyTimeoutsLocked()) Refuse(refusal, TPortRefusalReason::Failed, 0);

    // Every line-control call that is made must succeed.
    int lineError = 0;
    const auto modemLine = [this, &lineError](unsigned long request, int bits) {
      errno = 0;
      if (!ModemLineLocked(request, bits) && lineError == 0) lineError = errno != 0 ? errno : EIO;
    };
    if (EqualsIgnoringCase(DTRControl, LineControlNames[0]))
      modemLine(TIOCMBIS, TIOCM_DTR);
    else if (EqualsIgnoringCase(DTRControl, LineControlNames[1]))
      modemLine(TIOCMBIC, TIOCM_DTR);
    if (EqualsIgnoringCase(RTSControl, LineControlNames[0]))
      modemLine(TIOCMBIS, TIOCM_RTS);
    else if (EqualsIgnoringCase(RTSControl, LineControlNames[1]))
      modemLine(TIOCMBIC, TIOCM_RTS);
    if (lineError != 0) Refuse(refusal, TPortRefusalReason::Failed, lineError);

    portName_ = UpperCase(PortName);
    speed_ = UpperCase(Speed);
    stopBits_ = UpperCase(StopBits);
    parity_ = UpperCase(Parity);
    dtrControl_ = UpperCase(DTRControl);
    rtsControl_ = UpperCase(RTSControl);
    readInterval_ = ReadInterval;
    writeInterval_ = WriteInterval;

    if (timer_) {
      timer_->SetEnabled(false);
      EndPacedSendLocked();
      HookLocked(timer_);
    }
  } catch (const ECantOpenPort&) {
    // A port that cannot be used is not kept from other programs: its
    // descriptor, lock and exclusive flag go with the refusal.
    CloseLocked();
    opened_ = false;
    status_ = csClosed;
    refusal_ = std::move(refusal);
    return false;
  } catch (...) {
    CloseLocked();
    throw;
  }
  state.unlock();
  // The line is still this call's alone: the drain takes what was pending,
  // not the answer a worker is waiting for. Until it has ended the port counts
  // as closed, so a read or write tried meanwhile is refused at once instead
  // of waiting for the drain.
  PurgeReading();
  state.lock();
  opened_ = true;
  status_ = csOK;
  portUsable_ = true;
  return true;
}

void TCOMPortChannel::Close() {
  std::lock_guard<std::mutex> life(lifeMutex_);
  std::unique_lock<std::mutex> readLock(readMutex_, std::defer_lock), writeLock(writeMutex_, std::defer_lock);
  TakeLineOver(readLock, writeLock);
  std::lock_guard<std::mutex> state(stateMutex_);
  CloseLocked();
}

void TCOMPortChannel::CloseLocked() {
  if (handle_ >= 0) {
    // What a write woken by this close left queued is dropped: a serial line
    // would otherwise hold the close until it had gone out at the old settings.
    ::tcflush(handle_, TCOFLUSH);
    // The exclusive flag belongs to the line, not to this descriptor: clear it
    // so the next open of the line is not refused.
    if (exclusiveSet_) ::ioctl(handle_, TIOCNXCL);
    ::close(handle_);
  }
  handle_ = -1;
  exclusiveSet_ = false;
  portUsable_ = false;
  status_ = csClosed;
}

bool TCOMPortChannel::Write(const void* Buf, std::int32_t& Count) {
  // A write the status refuses is refused at once, without waiting for the
  // line: an Open in progress holds it for its whole drain.
  if (!RefuseIfNotUsable(&Count)) return false;
  std::lock_guard<std::mutex> writing(writeMutex_);
  std::unique_lock<std::mutex> state(stateMutex_);
  try {
    if (status_ != csOK || !portUsable_ || Buf == nullptr || Count < 0) throw EInvalidPortOperation();
    const auto* bytes = static_cast<const std::uint8_t*>(Buf);
    if (writeInterval_ == 0) {
      // The write lock keeps the descriptor open and other writes off the line.
      const int fd = handle_;
      state.unlock();
      std::size_t written = 0;
      const bool ok = WriteLine(fd, bytes, static_cast<std::size_t>(Count), written);
      state.lock();
      if (!ok) throw EInvalidPortOperation();
      Count = static_cast<std::int32_t>(written);
      status_ = csOK;
      return true;
    }
    timer_->SetInterval(writeInterval_);
    sendBuffer_.assign(bytes, bytes + Count);
    sendCount_ = Count;
    sendIndex_ = 0;
    status_ = csOK;
    timer_->SetEnabled(true);
    return true;
  } catch (const EInvalidPortOperation&) {
    Count = 0;
    status_ = csFailed;
    return false;
  }
}

bool TCOMPortChannel::Read(void* Buf, std::int32_t Count, std::uint32_t& Got, const TReadStop* IdleStop) {
  // As for Write: no wait for a line that an Open in progress holds.
  if (!RefuseIfNotUsable(nullptr)) {
    Got = 0;
    return false;
  }
  std::lock_guard<std::mutex> reading(readMutex_);
  int fd = -1;
  TCommTimeouts timeouts{};
  try {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (status_ != csOK || !portUsable_ || Buf == nullptr || Count < 0) throw EInvalidPortOperation();
    fd = handle_;
    timeouts = activeTimeouts_;
  } catch (const EInvalidPortOperation&) {
    Got = 0;
    return false;
  }
  // The read lock keeps the descriptor open and other reads off the line.
  return ReadLine(fd, static_cast<std::uint8_t*>(Buf), static_cast<std::uint32_t>(Count), timeouts, Got, IdleStop);
}

bool TCOMPortChannel::RefuseIfNotUsable(std::int32_t* writeCount) {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (status_ == csOK && portUsable_) return true;
  // The status rules of a refused write; a refused read changes nothing.
  if (writeCount) {
    *writeCount = 0;
    status_ = csFailed;
  }
  return false;
}

void TCOMPortChannel::Purge() {
  std::lock_guard<std::mutex> reading(readMutex_);
  PurgeReading();
}

void TCOMPortChannel::PurgeReading() {
  int fd = -1;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    fd = handle_;
    if (fd >= 0) activeTimeouts_ = DrainingTimeouts;
  }
  if (fd >= 0) {
    std::array<std::uint8_t, 256> buffer;
    std::uint32_t got = 0;
    ReadLine(fd, buffer.data(), 255, DrainingTimeouts, got);
  }
  std::lock_guard<std::mutex> state(stateMutex_);
  ApplyTimeoutsLocked();
}

bool TCOMPortChannel::DiscardInput() {
  // As for Read: no wait for a line that an Open in progress holds.
  if (!RefuseIfNotUsable(nullptr)) return false;
  std::lock_guard<std::mutex> reading(readMutex_);
  int fd = -1;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (status_ != csOK || !portUsable_) return false;
    fd = handle_;
  }
  // The read lock keeps the descriptor open.
  return ::tcflush(fd, TCIFLUSH) == 0;
}

bool TCOMPortChannel::SetDTR() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return ModemLineLocked(TIOCMBIS, TIOCM_DTR);
}

bool TCOMPortChannel::ClearDTR() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return ModemLineLocked(TIOCMBIC, TIOCM_DTR);
}

bool TCOMPortChannel::SetRTS() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return ModemLineLocked(TIOCMBIS, TIOCM_RTS);
}

bool TCOMPortChannel::ClearRTS() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return ModemLineLocked(TIOCMBIC, TIOCM_RTS);
}

bool TCOMPortChannel::ModemLineLocked(unsigned long request, int bits) {
  // A modem-line call never waits, and the descriptor is closed only under
  // the state lock, so it needs no line lock.
  if (handle_ < 0) return false;
  return ::ioctl(handle_, request, &bits) == 0;
}

bool TCOMPortChannel::ApplyTimeouts() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return ApplyTimeoutsLocked();
}

bool TCOMPortChannel::ApplyTimeoutsLocked() {
  timeouts_ = WorkingTimeouts;
  timeouts_.ReadIntervalTimeout = static_cast<std::uint32_t>(readInterval_);
  if (handle_ < 0) return false;
  activeTimeouts_ = timeouts_;
  return true;
}

bool TCOMPortChannel::ApplyPurgeTimeouts() {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (handle_ < 0) return false;
  activeTimeouts_ = DrainingTimeouts;
  return true;
}

void TCOMPortChannel::SendTick() { Tick(nullptr); }

void TCOMPortChannel::Tick(const TSendTimer* source) {
  // Only the write lock: a read waiting on the line never holds a tick up.
  std::lock_guard<std::mutex> writing(writeMutex_);
  std::unique_lock<std::mutex> state(stateMutex_);
  // A tick already under way when its timer was given up has nothing to send.
  if (source && source != timer_) return;
  try {
    if (sendIndex_ < sendCount_) {
      // A tick after a Close or a refused Open must not write into a line the
      // channel has given up, nor report it as working.
      if (!portUsable_) throw EInvalidPortOperation();
      const int fd = handle_;
      const std::uint8_t byte = sendBuffer_[static_cast<std::size_t>(sendIndex_)];
      state.unlock();
      std::size_t written = 0;
      const bool ok = WriteLine(fd, &byte, 1, written);
      state.lock();
      if (!ok) throw EInvalidPortOperation();
      status_ = csOK;
      ++sendIndex_;
    } else {
      StopPacedSendLocked();
    }
  } catch (...) {
    if (!state.owns_lock()) state.lock();
    try {
      if (timer_) timer_->SetEnabled(false);
    } catch (...) {
    }
    status_ = csFailed;
    EndPacedSendLocked();
  }
}

void TCOMPortChannel::StopPacedSendLocked() {
  if (timer_) timer_->SetEnabled(false);
  EndPacedSendLocked();
}

void TCOMPortChannel::EndPacedSendLocked() {
  sendBuffer_.clear();
  sendBuffer_.shrink_to_fit();
  sendCount_ = 0;
  sendIndex_ = 0;
}

bool TCOMPortChannel::WaitOnLine(int fd, short events, const timespec* limit, short& revents, int stopFd,
                                 bool* stopped) const {
  // A descriptor of -1 is left out by ppoll: so is a missing eventfd, and a
  // wait with no line descriptor only sleeps until the limit or a wake.
  pollfd p[3] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
  revents = 0;
  const int rc = ::ppoll(p, 3, limit, nullptr);
  if (rc < 0) return errno == EINTR;
  if (p[1].revents != 0) return false;
  if (p[2].revents != 0 && stopped != nullptr) {
    *stopped = true;
    return true;
  }
  revents = p[0].revents;
  return true;
}

bool TCOMPortChannel::ReadLine(int fd, std::uint8_t* buf, std::uint32_t count, const TCommTimeouts& timeouts,
                               std::uint32_t& got, const TReadStop* idleStop) const {
  got = 0;
  if (fd < 0) return false;
  // The classic record: the total limit runs from the start of the read, the
  // gap limit from the last byte received; a limit of 0 is switched off.
  const Clock::time_point start = Clock::now();
  const std::uint64_t totalMs =
      static_cast<std::uint64_t>(timeouts.ReadTotalTimeoutMultiplier) * count + timeouts.ReadTotalTimeoutConstant;
  const Clock::time_point totalDeadline = start + std::chrono::milliseconds(totalMs);
  const std::chrono::milliseconds gap(timeouts.ReadIntervalTimeout);
  Clock::time_point lastByte{};

  while (got < count) {
    bool limited = false;
    Clock::time_point until{};
    if (totalMs != 0) {
      until = totalDeadline;
      limited = true;
    }
    if (gap.count() != 0 && got > 0) {
      const Clock::time_point gapEnd = lastByte + gap;
      if (!limited || gapEnd < until) until = gapEnd;
      limited = true;
    }
    timespec wait{};
    const Clock::time_point now = Clock::now();
    if (limited) {
      if (now >= until) break;
      // The kernel lets a long wait overrun by about a thousandth of it: stop
      // short of a long limit first and wait out the last few ms on their own.
      Clock::duration left = until - now;
      if (left > std::chrono::milliseconds(20)) left -= left / 256 + std::chrono::milliseconds(1);
      wait = ToTimespec(left);
    }
    short revents = 0;
    // Given up before its first byte: the line is left as it is, so a request
    // that begins to arrive now is read whole by the next read.
    const bool stoppable = idleStop != nullptr && got == 0;
    if (stoppable && idleStop->Signalled()) return true;
    bool stopped = false;
    // Woken by Open or Close: the line is being given up, the read fails.
    if (!WaitOnLine(fd, POLLIN, limited ? &wait : nullptr, revents, stoppable ? idleStop->Fd() : -1, &stopped))
      return false;
    if (stopped) return true;
    if (revents == 0) continue;
    if (revents & POLLNVAL) return false;
    if (revents & POLLIN) {
      const ssize_t r = ::read(fd, buf + got, count - got);
      if (r > 0) {
        got += static_cast<std::uint32_t>(r);
        lastByte = Clock::now();
        continue;
      }
      if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    if (revents & (POLLHUP | POLLERR)) return false;
  }
  return true;
}

bool TCOMPortChannel::WriteLine(int fd, const std::uint8_t* buf, std::size_t count, std::size_t& written) const {
  written = 0;
  if (fd < 0) return false;
  while (written < count) {
    const ssize_t r = ::write(fd, buf + written, count - written);
    if (r > 0) {
      written += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      // The line is full: wait without limit, as a synchronous write does,
      // unless Open or Close gives the line up meanwhile.
      short revents = 0;
      if (!WaitOnLine(fd, POLLOUT, nullptr, revents)) return false;
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      continue;
    }
    return false;
  }
  // The write ends when its bytes have left. The driver's queue is watched in
  // short slices that a wake cuts short (a long frame at a low rate takes
  // seconds); the last drain only covers what the hardware itself holds.
  constexpr timespec kSlice{0, 1000000};
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    short revents = 0;
    if (!WaitOnLine(-1, 0, &kSlice, revents)) return false;
  }
  while (::tcdrain(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

TPortRefusal TCOMPortChannel::Refusal() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return refusal_;
}

int TCOMPortChannel::Handle() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return handle_;
}

TCommTimeouts TCOMPortChannel::Timeouts() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return timeouts_;
}

std::string TCOMPortChannel::PortName() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return portName_;
}

std::string TCOMPortChannel::Speed() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return speed_;
}

std::string TCOMPortChannel::StopBits() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return stopBits_;
}

std::string TCOMPortChannel::Parity() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return parity_;
}

std::string TCOMPortChannel::DTRControl() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return dtrControl_;
}

std::string TCOMPortChannel::RTSControl() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return rtsControl_;
}

std::int32_t TCOMPortChannel::ReadInterval() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return readInterval_;
}

std::int32_t TCOMPortChannel::WriteInterval() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return writeInterval_;
}

std::int32_t TCOMPortChannel::SendCount() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return sendCount_;
}

std::int32_t TCOMPortChannel::SendIndex() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return sendIndex_;
}
