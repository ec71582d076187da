#pragma once
// The serial channel: one serial port opened exclusively, its line format, the
// modem lines, synchronous raw reads and writes under emulated read time-outs,
// a paced send driven by a timer thread of its own, and the status byte that
// decides whether reads and writes are allowed. It knows nothing of packets.
//
// Port names are the program's COM1..COM256. A name is resolved to a device
// file through the port map folder (PortMapFolder): an entry of the upper-cased
// name there (usually a symbolic link such as COM1 -> /dev/ttyUSB0) wins;
// otherwise COM1..COM32 are /dev/ttyS0..31, COM33..COM64 /dev/ttyUSB0..31 and
// COM65..COM96 /dev/ttyACM0..31; any other name has no device.

#include <termios.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ReadStop.h"
#include "SendTimer.h"
#include "ThreadSendTimer.h"

// The channel's status byte, shown in the status bar.
enum TChannelStatus : std::uint8_t {
  csOK = 0,      // the port is open and no write has failed since
  csClosed = 1,  // no port, or its settings were refused
  csFailed = 2,  // a write failed or was attempted while not csOK
};

// A step of Open failed; raised and caught inside Open.
class ECantOpenPort : public Exception {
public:
  ECantOpenPort() = default;
};

// A read or write is not allowed or its write failed; caught by the operation.
class EInvalidPortOperation : public Exception {
public:
  EInvalidPortOperation() = default;
};

// Line parity codes, in the numbering the settings' name tables use.
enum TLineParity : std::uint8_t {
  NOPARITY = 0,
  ODDPARITY = 1,
  EVENPARITY = 2,
  MARKPARITY = 3,
  SPACEPARITY = 4,
};

// Stop-bit codes, in the numbering the settings' name tables use.
enum TLineStopBits : std::uint8_t {
  ONESTOPBIT = 0,
  ONE5STOPBITS = 1,
  TWOSTOPBITS = 2,
};

// One entry of a name table: the text shown and stored, and its code.
struct TNamedCode {
  const char* Name;
  std::uint8_t Code;
};

// Parity names in the order the settings frame lists them; matched ignoring case.
inline constexpr std::array<TNamedCode, 5> ParityNames{{
    {"none", NOPARITY},
    {"Even", EVENPARITY},
    {"Odd", ODDPARITY},
    {"Mark", MARKPARITY},
    {"Space", SPACEPARITY},
}};

// Stop-bit names in the order the settings frame lists them; matched ignoring case.
inline constexpr std::array<TNamedCode, 3> StopBitNames{{
    {"1", ONESTOPBIT},
    {"1.5", ONE5STOPBITS},
    {"2", TWOSTOPBITS},
}};

// Modem-line control names: Open acts on the first two only.
inline constexpr std::array<const char*, 3> LineControlNames{"Enabled", "Disabled", "Handshake"};

// A time-out record, ms, in the classic serial order.
struct TCommTimeouts {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;

  friend bool operator==(const TCommTimeouts&, const TCommTimeouts&) = default;
};

// The working record (its first number is replaced by ReadInterval) and the
// record of the draining read made after every open.
inline constexpr TCommTimeouts WorkingTimeouts{1, 1, 2, 0, 0};
inline constexpr TCommTimeouts DrainingTimeouts{65535, 1, 2, 0, 0};

// The line format Open asks for. A code left empty keeps the driver's value.
struct TLineSettings {
  std::int32_t BaudRate = 9600;
  std::optional<std::uint8_t> Parity;    // a TLineParity code
  std::optional<std::uint8_t> StopBits;  // a TLineStopBits code
};

// The line format of Open's texts: Speed trimmed and read as an integer
// (EConvertError when it is not one), Parity and StopBits by the first entry of
// their name table equal to them ignoring case (none: the driver's value stays).
TLineSettings ReadLineSettings(const std::string& Speed, const std::string& StopBits, const std::string& Parity);

// Terminal attributes for a line format. When the rate has no standard speed
// constant, Attributes keeps the speed it was given and ArbitraryRate holds the
// rate to set through the kernel's arbitrary-rate interface; otherwise it is 0.
struct TLineTermios {
  termios Attributes;
  std::uint32_t ArbitraryRate;
};

// The setting that makes LineSettingsToTermios refuse a line format: a rate
// of 0 or less is the speed, 1.5 or an unknown code the stop bits, an unknown
// parity code the parity. Empty when the format is valid.
enum class TLineSetting : std::uint8_t { Speed, DataBits, Parity, StopBits };
std::optional<TLineSetting> InvalidLineSetting(const TLineSettings& settings);

// The attributes that put a terminal into raw mode (no echo, no canonical input,
// no translation, no flow control, CLOCAL|CREAD, reads that never wait) with 8
// data bits and the given line format, starting from its current attributes.
// Empty when the format is not valid: a rate of 0 or less, or 1.5 stop bits
// (never valid with 8 data bits) or an unknown code.
std::optional<TLineTermios> LineSettingsToTermios(const termios& current, const TLineSettings& settings);

// The first setting of Wanted (the attributes given to the driver) that Got
// (what the driver reports afterwards) does not hold: the speed (left out
// when the rate was set through the arbitrary-rate interface, which checks
// its own), the character size, the parity (whether it is on, and then its
// kind, odd or even, mark or space) and the stop bits. A driver may drop what
// its line cannot do and still report success: a pseudo-terminal keeps no
// parity, some USB adapters no mark or space parity. Empty when all are held.
std::optional<TLineSetting> LineSettingNotTaken(const termios& Wanted, const termios& Got, bool ArbitraryRate);

// Why an Open was refused, for the user to put right.
enum class TPortRefusalReason : std::uint8_t {
  None,             // the last Open was not refused
  NoDevice,         // the name has no device, or its device is not there
  Busy,             // another program holds the port
  Denied,           // this user may not open the device
  NotATerminal,     // the device is no serial line
  SettingNotTaken,  // the line does not take one of the settings (Setting, Value)
  Failed,           // another failure of the system (Error)
};

struct TPortRefusal {
  TPortRefusalReason Reason = TPortRefusalReason::None;
  std::string PortName;  // upper-cased, as Open was given it
  std::string Device;    // the device the name stands for (a port map link's target); empty when none
  TLineSetting Setting = TLineSetting::Speed;  // with SettingNotTaken
  std::string Value;     // that setting's value as the settings frame lists it ("Even", "1.5", "8")
  int Error = 0;         // the errno behind the refusal; 0 when there is none
};

// The folder of the port map: $VQPT_PORTS when set and not empty, else
// $XDG_CONFIG_HOME/vqptest/ports, else $HOME/.config/vqptest/ports; empty when
// none of these can be formed.
std::string PortMapFolder();

// The device file of a port name (upper-cased first); empty when the name has
// no device. A map entry is used when it exists, even if it leads nowhere.
std::string PortDeviceFile(const std::string& portName);

// The serial channel, shared by the user-interface thread, a worker and the
// paced send's clock. Reading and writing a line are independent (a terminal
// is full duplex), so they are kept apart by two locks of their own: a read
// waiting for its time-out never holds up a write or a paced-send tick, two
// reads never share the line, and two writes (a tick's byte included) never
// interleave. Open and Close wake a read in progress at once (it ends failed)
// as well as a write waiting for the line to take or send its bytes, and close
// the descriptor only once no operation uses it. The fields sit behind a third
// lock that is never held across a wait on the line, and Status() and Opened()
// take no lock at all.
//
// The paced send has a clock of the channel's own, a thread of its own
// (TThreadSendTimer), so its bytes leave at their pace whichever thread is
// blocked reading; SetTimer lends it another clock instead (a test's timer).
class TCOMPortChannel {
public:
  TCOMPortChannel();
  // Closes the port, switches the timer off and unhooks it. A borrowed timer
  // must not be ticked on another thread while the channel is being destroyed.
  virtual ~TCOMPortChannel();

  TCOMPortChannel(const TCOMPortChannel&) = delete;
  TCOMPortChannel& operator=(const TCOMPortChannel&) = delete;

  // Lends the paced send another timer (it must outlive the channel or be
  // replaced first); none (nullptr) goes back to the channel's own clock. The
  // timer given up is switched off and unhooked, and a paced send in progress
  // ends with it.
  void SetTimer(TSendTimer* timer);

  // Opens PortName with the given line format and intervals. True: open and
  // csOK. False: refused and csClosed, with the port given up again (its
  // descriptor closed, its lock and exclusive flag released) and Refusal()
  // saying why. The line format is read back after it is set: a speed,
  // character size, parity or stop bits that the driver did not keep refuses
  // the open, so the line never runs in another format than the one asked
  // for. A Speed text that is not an integer raises EConvertError (csClosed,
  // the port given up as well). A read or write
  // in progress on the port held before is woken and ends failed; Open does not
  // wait for its time-out. The status stays csClosed until the drain after the
  // open has ended, and a read or write tried meanwhile from another thread is
  // refused at once, as on a closed port, rather than held up by the drain.
  bool Open(const std::string& PortName, const std::string& Speed, const std::string& StopBits,
            const std::string& Parity, const std::string& DTRControl, const std::string& RTSControl,
            std::int32_t ReadInterval, std::int32_t WriteInterval);

  // Releases the port; csClosed. Like Open, it wakes a read or write in progress.
  void Close();

  // Sends Count bytes from Buf. Immediate (WriteInterval 0): Count becomes the
  // number written. Paced: the bytes leave one per timer tick, Count unchanged.
  // Refused (not csOK, no buffer, negative count): False, Count 0, csFailed.
  bool Write(const void* Buf, std::int32_t& Count);

  // One read of up to Count bytes under the working time-outs; Got receives the
  // number read. Refused while not csOK or without a buffer (False, Got 0,
  // status unchanged). A read woken by Open or Close gives False, Got the bytes
  // it had taken by then. With IdleStop, a read that has taken no byte yet
  // ends when the stop is signalled (True, Got 0, as a time-out that brought
  // nothing); once a byte has come the stop is no longer looked at.
  bool Read(void* Buf, std::int32_t Count, std::uint32_t& Got, const TReadStop* IdleStop = nullptr);

  // Drains pending input: one read of up to 255 bytes under the draining record.
  void Purge();

  // Drops at once every byte received and not yet read, however many (Purge
  // reads for about a quarter of a second and takes at most 255). Waits for a
  // read in progress on another thread to end first, so no read loses part of
  // what it is taking. False, and nothing dropped, while the status refuses
  // reads.
  bool DiscardInput();

  bool SetDTR();
  bool ClearDTR();
  bool SetRTS();
  bool ClearRTS();

  // Makes the working record (with ReadInterval) the one reads use.
  bool ApplyTimeouts();
  // Makes the draining record the one reads use; Timeouts() is unchanged.
  bool ApplyPurgeTimeouts();

  // The paced send's tick: writes the next byte or stops the timer.
  void SendTick();

  // Why the last Open was refused; Reason None after one that succeeded or raised.
  TPortRefusal Refusal() const;

  TChannelStatus Status() const { return status_.load(); }
  bool Opened() const { return opened_.load(); }

  // The file descriptor of the port held, -1 while none.
  int Handle() const;
  TCommTimeouts Timeouts() const;
  std::string PortName() const;
  std::string Speed() const;
  std::string StopBits() const;
  std::string Parity() const;
  std::string DTRControl() const;
  std::string RTSControl() const;
  std::int32_t ReadInterval() const;
  std::int32_t WriteInterval() const;
  std::int32_t SendCount() const;
  std::int32_t SendIndex() const;

private:
  // Lock order: lifeMutex_, readMutex_, writeMutex_, stateMutex_, then the
  // timer's own locks.
  void TakeLineOver(std::unique_lock<std::mutex>& readLock, std::unique_lock<std::mutex>& writeLock);
  // True when the status lets a read or write go on; otherwise refuses it the
  // way the status rules say (a write: Count 0 and csFailed).
  bool RefuseIfNotUsable(std::int32_t* writeCount);
  void CloseLocked();
  bool ApplyTimeoutsLocked();
  void PurgeReading();
  bool ModemLineLocked(unsigned long request, int bits);
  void Tick(const TSendTimer* source);
  void StopPacedSendLocked();
  void EndPacedSendLocked();
  void HookLocked(TSendTimer* timer);
  bool ReadLine(int fd, std::uint8_t* buf, std::uint32_t count, const TCommTimeouts& timeouts,
                std::uint32_t& got, const TReadStop* idleStop = nullptr) const;
  bool WriteLine(int fd, const std::uint8_t* buf, std::size_t count, std::size_t& written) const;
  // Waits for events on fd, or a wake; false when woken or the wait failed.
  // stopFd (when not -1) ends the wait as well: stopped is then set.
  bool WaitOnLine(int fd, short events, const timespec* limit, short& revents, int stopFd = -1,
                  bool* stopped = nullptr) const;

  const int wakeFd_;            // an eventfd that Open and Close signal to end a wait on the line
  TThreadSendTimer ownTimer_;  // the paced send's clock unless one is lent
  std::mutex lifeMutex_;       // one Open, Close or destruction at a time
  std::mutex readMutex_;       // the read that uses the line
  std::mutex writeMutex_;      // the write that uses the line, and changes to the paced send
  mutable std::mutex stateMutex_;  // every field below; never held across a wait on the line
  int handle_ = -1;
  bool exclusiveSet_ = false;  // this channel set the line's exclusive flag
  bool portUsable_ = false;    // a successful Open and no Close since
  TCommTimeouts timeouts_ = WorkingTimeouts;
  TCommTimeouts activeTimeouts_ = WorkingTimeouts;  // the record reads follow
  TSendTimer* timer_ = nullptr;
  std::string portName_, speed_, stopBits_, parity_, dtrControl_, rtsControl_;
  std::int32_t readInterval_ = 1;
  std::int32_t writeInterval_ = 0;
  std::atomic<TChannelStatus> status_{csClosed};
  std::atomic<bool> opened_{false};
  std::int32_t sendCount_ = 0;
  std::int32_t sendIndex_ = 0;
  std::vector<std::uint8_t> sendBuffer_;
  TPortRefusal refusal_;
};
