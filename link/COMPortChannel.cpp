#include "COMPortChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TCOMPortChannel::TCOMPortChannel() = default;

TCOMPortChannel::~TCOMPortChannel() {
  TSendTimer* timer = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
    if (timer_) {
      try {
        timer_->SetEnabled(false);
      } catch (...) {
      }
    }
    EndPacedSendLocked();
    timer = timer_;
    timer_ = nullptr;
  }
  if (timer) timer->SetOnTimer(nullptr);
}

void TCOMPortChannel::SetTimer(TSendTimer* timer) {
  TSendTimer* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (timer_ && timer_ != timer) {
      // A paced send cannot outlive the timer that drives it.
      timer_->SetEnabled(false);
      EndPacedSendLocked();
      replaced = timer_;
    }
    timer_ = timer;
  }
  if (replaced) replaced->SetOnTimer(nullptr);
}

bool TCOMPortChannel::Open(const std::string& PortName, const std::string& Speed, const std::string& StopBits,
                           const std::string& Parity, const std::string& DTRControl,
                           const std::string& RTSControl, std::int32_t ReadInterval,
                           std::int32_t WriteInterval) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  try {
    // Exclusive open: the lock holds against every process (root included),
    // TIOCEXCL also keeps programs that take no lock from opening the line.
    const std::string device = PortDeviceFile(PortName);
    if (device.empty()) throw ECantOpenPort();
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw ECantOpenPort();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      throw ECantOpenPort();
    }
    handle_ = fd;

    termios current{};
    if (::tcgetattr(fd, &current) != 0) throw ECantOpenPort();
    if (::ioctl(fd, TIOCEXCL) != 0) throw ECantOpenPort();
    exclusiveSet_ = true;

    const std::optional<TLineTermios> line =
        LineSettingsToTermios(current, ReadLineSettings(Speed, StopBits, Parity));
    if (!line) throw ECantOpenPort();
    if (::tcsetattr(fd, TCSANOW, &line->Attributes) != 0) throw ECantOpenPort();
    if (line->ArbitraryRate != 0 && !SetArbitraryLineRate(fd, line->ArbitraryRate)) throw ECantOpenPort();

    if (!ApplyTimeoutsLocked()) throw ECantOpenPort();

    // Every line-control call that is made must succeed.
    bool linesOK = true;
    if (EqualsIgnoringCase(DTRControl, LineControlNames[0]))
      linesOK = ModemLineLocked(TIOCMBIS, TIOCM_DTR) && linesOK;
    else if (EqualsIgnoringCase(DTRControl, LineControlNames[1]))
      linesOK = ModemLineLocked(TIOCMBIC, TIOCM_DTR) && linesOK;
    if (EqualsIgnoringCase(RTSControl, LineControlNames[0]))
      linesOK = ModemLineLocked(TIOCMBIS, TIOCM_RTS) && linesOK;
    else if (EqualsIgnoringCase(RTSControl, LineControlNames[1]))
      linesOK = ModemLineLocked(TIOCMBIC, TIOCM_RTS) && linesOK;
    if (!linesOK) throw ECantOpenPort();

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
      timer_->SetOnTimer([this] { SendTick(); });
    }

    opened_ = true;
    status_ = csOK;
    portUsable_ = true;
    PurgeLocked();
    return true;
  } catch (const ECantOpenPort&) {
    opened_ = false;
    status_ = csClosed;
    return false;
  }
}

void TCOMPortChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void TCOMPortChannel::CloseLocked() {
  if (handle_ >= 0) {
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
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    if (status_ != csOK || Buf == nullptr || Count < 0) throw EInvalidPortOperation();
    const auto* bytes = static_cast<const std::uint8_t*>(Buf);
    if (writeInterval_ == 0) {
      std::size_t written = 0;
      if (!WriteLocked(bytes, static_cast<std::size_t>(Count), written)) throw EInvalidPortOperation();
      Count = static_cast<std::int32_t>(written);
      status_ = csOK;
      return true;
    }
    // A paced send needs its clock; without one the bytes could never leave.
    if (!timer_) throw EInvalidPortOperation();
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

bool TCOMPortChannel::Read(void* Buf, std::int32_t Count, std::uint32_t& Got) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    if (status_ != csOK || Buf == nullptr || Count < 0) throw EInvalidPortOperation();
  } catch (const EInvalidPortOperation&) {
    Got = 0;
    return false;
  }
  return ReadLocked(static_cast<std::uint8_t*>(Buf), static_cast<std::uint32_t>(Count), activeTimeouts_, Got);
}

void TCOMPortChannel::Purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  PurgeLocked();
}

void TCOMPortChannel::PurgeLocked() {
  std::array<std::uint8_t, 256> buffer;
  if (handle_ >= 0) {
    activeTimeouts_ = DrainingTimeouts;
    std::uint32_t got = 0;
    ReadLocked(buffer.data(), 255, activeTimeouts_, got);
  }
  ApplyTimeoutsLocked();
}

bool TCOMPortChannel::SetDTR() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ModemLineLocked(TIOCMBIS, TIOCM_DTR);
}

bool TCOMPortChannel::ClearDTR() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ModemLineLocked(TIOCMBIC, TIOCM_DTR);
}

bool TCOMPortChannel::SetRTS() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ModemLineLocked(TIOCMBIS, TIOCM_RTS);
}

bool TCOMPortChannel::ClearRTS() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ModemLineLocked(TIOCMBIC, TIOCM_RTS);
}

bool TCOMPortChannel::ModemLineLocked(unsigned long request, int bits) {
  if (handle_ < 0) return false;
  return ::ioctl(handle_, request, &bits) == 0;
}

bool TCOMPortChannel::ApplyTimeouts() {
  std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_ < 0) return false;
  activeTimeouts_ = DrainingTimeouts;
  return true;
}

void TCOMPortChannel::SendTick() {
  // Ticks come on the user-interface thread. While a worker's read holds the
  // channel (up to two seconds) the byte simply waits for a later tick rather
  // than freezing the window behind the read.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  try {
    if (sendIndex_ < sendCount_) {
      // A tick after a Close or a refused Open must not write into a line the
      // channel has given up, nor report it as working.
      std::size_t written = 0;
      if (!portUsable_ || !WriteLocked(&sendBuffer_[static_cast<std::size_t>(sendIndex_)], 1, written))
        throw EInvalidPortOperation();
      status_ = csOK;
      ++sendIndex_;
    } else {
      if (timer_) timer_->SetEnabled(false);
      EndPacedSendLocked();
    }
  } catch (...) {
    try {
      if (timer_) timer_->SetEnabled(false);
    } catch (...) {
    }
    status_ = csFailed;
    EndPacedSendLocked();
  }
}

void TCOMPortChannel::EndPacedSendLocked() {
  sendBuffer_.clear();
  sendBuffer_.shrink_to_fit();
  sendCount_ = 0;
  sendIndex_ = 0;
}

bool TCOMPortChannel::ReadLocked(std::uint8_t* buf, std::uint32_t count, const TCommTimeouts& timeouts,
                                 std::uint32_t& got) {
  got = 0;
  if (handle_ < 0) return false;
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
    pollfd p{handle_, POLLIN, 0};
    const int rc = ::ppoll(&p, 1, limited ? &wait : nullptr, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (rc == 0) continue;
    if (p.revents & POLLNVAL) return false;
    if (p.revents & POLLIN) {
      const ssize_t r = ::read(handle_, buf + got, count - got);
      if (r > 0) {
        got += static_cast<std::uint32_t>(r);
        lastByte = Clock::now();
        continue;
      }
      if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    if (p.revents & (POLLHUP | POLLERR)) return false;
  }
  return true;
}

bool TCOMPortChannel::WriteLocked(const std::uint8_t* buf, std::size_t count, std::size_t& written) {
  written = 0;
  if (handle_ < 0) return false;
  while (written < count) {
    const ssize_t r = ::write(handle_, buf + written, count - written);
    if (r > 0) {
      written += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) {
      // The line is full: wait without limit, as a synchronous write does.
      pollfd p{handle_, POLLOUT, 0};
      const int rc = ::poll(&p, 1, -1);
      if (rc < 0 && errno != EINTR) return false;
      if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
      continue;
    }
    return false;
  }
  while (::tcdrain(handle_) != 0)
    if (errno != EINTR) return false;
  return true;
}

int TCOMPortChannel::Handle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_;
}

TCommTimeouts TCOMPortChannel::Timeouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeouts_;
}

std::string TCOMPortChannel::PortName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return portName_;
}

std::string TCOMPortChannel::Speed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return speed_;
}

std::string TCOMPortChannel::StopBits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopBits_;
}

std::string TCOMPortChannel::Parity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parity_;
}

std::string TCOMPortChannel::DTRControl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dtrControl_;
}

std::string TCOMPortChannel::RTSControl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtsControl_;
}

std::int32_t TCOMPortChannel::ReadInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readInterval_;
}

std::int32_t TCOMPortChannel::WriteInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeInterval_;
}

std::int32_t TCOMPortChannel::SendCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendCount_;
}

std::int32_t TCOMPortChannel::SendIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendIndex_;
}
