// The serial channel on real pseudo-terminals: opening, refusals and why they
// came (the port given up each time), the exclusive hold, the line format and
// what a driver keeps of it, read time-outs, paced sends and the status
// rules.

#include "COMPortChannel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceSimulator.h"
#include "ManualSendTimer.h"
#include "PortHolders.h"
#include "PtyPair.h"
#include "TextUtils.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ChannelTest : public ::testing::Test {
protected:
  bool OpenPort(const std::string& name = "COM7", std::int32_t readInterval = 1, std::int32_t writeInterval = 0,
                const std::string& speed = "9600") {
    return channel.Open(name, speed, "1", "none", "", "", readInterval, writeInterval);
  }

  bool WriteBytes(const Bytes& bytes) {
    std::int32_t count = static_cast<std::int32_t>(bytes.size());
    return channel.Write(bytes.data(), count) && count == static_cast<std::int32_t>(bytes.size());
  }

  // One read of up to `count` bytes, timed. The count read starts at a value
  // no read of these sizes leaves, so a read that does not set it shows.
  struct Reading {
    bool ok = false;
    std::uint32_t got = 99;
    Bytes bytes;  // the bytes the read says it got
    long long ms = 0;
  };
  Reading ReadUpTo(std::int32_t count) {
    Bytes buf(static_cast<std::size_t>(count));
    Reading r;
    const auto start = Clock::now();
    r.ok = channel.Read(buf.data(), count, r.got);
    r.ms = MsSince(start);
    r.bytes.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(r.got, buf.size())));
    return r;
  }

  PtyPair pty{"COM7"};
  ManualSendTimer timer;  // outlives the channel that borrows it
  TCOMPortChannel channel;
};

// ---- Port names -------------------------------------------------------------------

TEST_F(ChannelTest, PortNamesResolveThroughTheMapThenTheDefaults) {
  struct Case {
    const char* name;
    std::string device;
  };
  const Case cases[] = {
      {"COM7", pty.PortsFolder() + "/COM7"},
      {"com7", pty.PortsFolder() + "/COM7"},
      {"COM1", "/dev/ttyS0"},
      {"com32", "/dev/ttyS31"},
      {"COM33", "/dev/ttyUSB0"},
      {"COM64", "/dev/ttyUSB31"},
      {"COM65", "/dev/ttyACM0"},
      {"COM96", "/dev/ttyACM31"},
      {"COM97", ""},
      {"COM256", ""},
      {"COM0", ""},
      {"COM01", ""},
      {"COM", ""},
      {"LPT1", ""},
      {"", ""},
      {"..", ""},
      {"../COM7", ""},
      {"/dev/ttyS0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PortDeviceFile(c.name), c.device) << c.name;
}

TEST_F(ChannelTest, MapFolderFallsBackFromPortsToXdgToHome) {
  const std::string ports = pty.PortsFolder();
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(PortMapFolder(), ports);
  ::setenv("VQPT_PORTS", "", 1);
  EXPECT_EQ(PortMapFolder(), "/xdg/vqptest/ports");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(PortMapFolder(), "/home/someone/.config/vqptest/ports");
  ::unsetenv("HOME");
  EXPECT_EQ(PortMapFolder(), "");

  ::setenv("VQPT_PORTS", ports.c_str(), 1);
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

// ---- Open ---------------------------------------------------------------------------

TEST_F(ChannelTest, OpensLowerCaseNameInRawModeAndRecordsUpperCasedSettings) {
  ASSERT_TRUE(channel.Open("com7", " 9600 ", "1", "NONE", "", "", 1, 0));
  EXPECT_EQ(channel.Status(), csOK);
  EXPECT_TRUE(channel.Opened());
  EXPECT_GE(channel.Handle(), 0);
  EXPECT_EQ(channel.PortName(), "COM7");
  EXPECT_EQ(channel.Speed(), " 9600 ");
  EXPECT_EQ(channel.Parity(), "NONE");
  EXPECT_EQ(channel.ReadInterval(), 1);
  EXPECT_EQ(channel.WriteInterval(), 0);
  EXPECT_EQ(channel.Timeouts(), (TCommTimeouts{1, 1, 2, 0, 0}));

  termios t{};
  ASSERT_EQ(::tcgetattr(channel.Handle(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(t.c_oflag & OPOST);

  // Bytes pass untouched both ways (CR, LF, XON, XOFF, DEL included).
  const Bytes out{0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x00, 0xFF};
  ASSERT_TRUE(WriteBytes(out));
  EXPECT_EQ(pty.ReadMaster(out.size(), 1000), out);
  pty.WriteMaster(out);
  Bytes in(16);
  std::uint32_t got = 0;
  ASSERT_TRUE(channel.Read(in.data(), static_cast<std::int32_t>(out.size()), got));
  in.resize(got);
  EXPECT_EQ(in, out);
}

TEST_F(ChannelTest, ArbitraryRatesAreSetThroughTheKernel) {
  ASSERT_TRUE(OpenPort("COM7", 1, 0, "7200"));
  termios t{};
  ASSERT_EQ(::tcgetattr(channel.Handle(), &t), 0);
  // The C library's view of the kernel's "other rate" code.
  EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(CBAUDEX));
  // Back to a standard rate afterwards.
  ASSERT_TRUE(OpenPort("COM7", 1, 0, "115200"));
  ASSERT_EQ(::tcgetattr(channel.Handle(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B115200);
}

TEST_F(ChannelTest, RefusedOpensLeaveClosedStatusAndSayWhy) {
  pty.AddLink("COM8", "/nonexistent/device");
  pty.AddPlainFile("COM9");
  const std::string folder = pty.PortsFolder();
  using R = TPortRefusalReason;
  struct Case {
    const char* port;
    const char* speed;
    const char* stopBits;
    R reason;
    std::string device;
    TLineSetting setting;  // with SettingNotTaken
    const char* value;
  };
  const Case cases[] = {
      {"LPT1", "9600", "1", R::NoDevice, "", TLineSetting::Speed, ""},   // no device for the name
      {"COM97", "9600", "1", R::NoDevice, "", TLineSetting::Speed, ""},  // beyond the default ranges
      {"COM8", "9600", "1", R::NoDevice, "/nonexistent/device", TLineSetting::Speed, ""},  // leads nowhere
      {"com9", "9600", "1", R::NotATerminal, folder + "/COM9", TLineSetting::Speed, ""},  // no terminal
      {"COM7", "9600", "1.5", R::SettingNotTaken, pty.SlavePath(), TLineSetting::StopBits, "1.5"},
      {"COM7", "0", "1", R::SettingNotTaken, pty.SlavePath(), TLineSetting::Speed, "0"},
      {"COM7", " -9600 ", "1", R::SettingNotTaken, pty.SlavePath(), TLineSetting::Speed, "-9600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " " + c.speed + " " + c.stopBits);
    ASSERT_TRUE(OpenPort());
    EXPECT_EQ(channel.Refusal().Reason, R::None);
    EXPECT_FALSE(channel.Open(c.port, c.speed, c.stopBits, "none", "", "", 1, 0));
    EXPECT_EQ(channel.Status(), csClosed);
    EXPECT_FALSE(channel.Opened());
    // Nothing of a refused port is kept.
    EXPECT_EQ(channel.Handle(), -1);
    EXPECT_EQ(DescriptorsOn(pty.SlavePath()), 1);  // the pair's own
    EXPECT_EQ(DescriptorsOn(folder + "/COM9"), 0);
    const TPortRefusal refusal = channel.Refusal();
    EXPECT_EQ(refusal.Reason, c.reason);
    EXPECT_EQ(refusal.PortName, UpperCase(c.port));
    EXPECT_EQ(refusal.Device, c.device);
    if (c.reason == R::SettingNotTaken) {
      EXPECT_EQ(refusal.Setting, c.setting);
      EXPECT_EQ(refusal.Value, c.value);
    }
  }
  ASSERT_TRUE(OpenPort());
  EXPECT_EQ(channel.Refusal().Reason, R::None);
}

TEST_F(ChannelTest, SpeedThatIsNoIntegerRaisesAndGivesThePortUp) {
  ASSERT_TRUE(OpenPort());
  for (const char* speed : {"", "fast", "96 00"}) {
    EXPECT_THROW(channel.Open("COM7", speed, "1", "none", "", "", 1, 0), EConvertError) << speed;
    EXPECT_EQ(channel.Status(), csClosed);
    EXPECT_TRUE(channel.Opened());  // only a refusal clears it
    EXPECT_EQ(channel.Handle(), -1);
    EXPECT_EQ(DescriptorsOn(pty.SlavePath()), 1);
    EXPECT_TRUE(LockIsFree(pty.SlavePath()));
  }
  // The program-wide integer rule also reads hexadecimal.
  EXPECT_TRUE(OpenPort("COM7", 1, 0, "$2580"));
}

// A pseudo-terminal keeps no parity bit, and its driver reports success when
// other settings changed with it: every open with parity is refused alike,
// the first as well as the ones after it, and says so. The refused port is
// given up whole: no descriptor, no lock, no exclusive flag.
TEST_F(ChannelTest, ParityThePtyDropsIsRefusedAtEveryOpen) {
  const struct {
    const char* parity;
    const char* named;
  } cases[] = {{"Even", "Even"}, {"ODD", "Odd"}, {"mark", "Mark"}, {"Space", "Space"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parity);
    // A fresh open, the same open again, and one that replaces a port open without parity.
    for (int open = 0; open < 3; ++open) {
      SCOPED_TRACE(open);
      if (open == 2) {
        ASSERT_TRUE(OpenPort());
      }
      EXPECT_FALSE(channel.Open("COM7", open == 0 ? "19200" : "9600", "2", c.parity, "", "", 1, 0));
      EXPECT_EQ(channel.Status(), csClosed);
      const TPortRefusal refusal = channel.Refusal();
      EXPECT_EQ(refusal.Reason, TPortRefusalReason::SettingNotTaken);
      EXPECT_EQ(refusal.Setting, TLineSetting::Parity);
      EXPECT_EQ(refusal.Value, c.named);
      EXPECT_EQ(refusal.PortName, "COM7");
      EXPECT_EQ(channel.Handle(), -1);
      EXPECT_EQ(DescriptorsOn(pty.SlavePath()), 1);
      EXPECT_TRUE(LockIsFree(pty.SlavePath()));
      EXPECT_FALSE(ExclusiveFlagSet(pty.SlavePath()));
      // Nothing goes into the refused line.
      std::int32_t count = 1;
      const unsigned char b = 0x55;
      EXPECT_FALSE(channel.Write(&b, count));
      EXPECT_TRUE(pty.ReadMaster(0, 20).empty());
    }
  }
  // Another program can take the port a refused open gave up.
  TCOMPortChannel other;
  EXPECT_TRUE(other.Open("COM7", "9600", "1", "none", "", "", 1, 0));
}

TEST_F(ChannelTest, PortIsHeldExclusively) {
  ASSERT_TRUE(OpenPort());
  TCOMPortChannel second;
  EXPECT_FALSE(second.Open("COM7", "9600", "1", "none", "", "", 1, 0));
  EXPECT_EQ(second.Status(), csClosed);
  EXPECT_EQ(second.Handle(), -1);
  EXPECT_EQ(second.Refusal().Reason, TPortRefusalReason::Busy);
  EXPECT_EQ(second.Refusal().Device, pty.SlavePath());
  EXPECT_EQ(channel.Status(), csOK);
  // The holder goes on as before, its line untouched by the refused open.
  EXPECT_TRUE(ExclusiveFlagSet(pty.SlavePath()));
  ASSERT_TRUE(WriteBytes({1, 2, 3}));
  EXPECT_EQ(pty.ReadMaster(3, 1000), (Bytes{1, 2, 3}));
  pty.WriteMaster({4, 5});
  const Reading r = ReadUpTo(2);
  EXPECT_EQ(r.bytes, (Bytes{4, 5}));
  EXPECT_EQ(channel.Status(), csOK);

  channel.Close();
  EXPECT_EQ(channel.Status(), csClosed);
  EXPECT_EQ(channel.Handle(), -1);
  EXPECT_TRUE(channel.Opened());  // Close leaves it
  EXPECT_TRUE(second.Open("COM7", "9600", "1", "none", "", "", 1, 0));

  // Another holder of the line's lock (another program) keeps the channel out too.
  second.Close();
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(OpenPort());
  EXPECT_EQ(channel.Refusal().Reason, TPortRefusalReason::Busy);
  ::close(other);
  EXPECT_TRUE(OpenPort());
}

TEST_F(ChannelTest, TwoPortsOpenSideBySide) {
  PtyPair other("COM12", pty);
  TCOMPortChannel second;
  ASSERT_TRUE(OpenPort());
  // A pseudo-terminal keeps no parity: the two differ in rate and stop bits.
  ASSERT_TRUE(second.Open("COM12", "19200", "2", "none", "", "", 1, 0));
  ASSERT_TRUE(WriteBytes({1, 2, 3}));
  EXPECT_EQ(pty.ReadMaster(3, 1000), (Bytes{1, 2, 3}));
  std::int32_t count = 2;
  const unsigned char two[] = {9, 8};
  ASSERT_TRUE(second.Write(two, count));
  EXPECT_EQ(other.ReadMaster(2, 1000), (Bytes{9, 8}));
}

TEST_F(ChannelTest, LineControlTextsDecideWhichModemCallsAreMade) {
  ASSERT_TRUE(OpenPort());
  const bool linesWork = channel.SetDTR();
  // Names outside the first two entries make no call, so they never refuse.
  EXPECT_TRUE(channel.Open("COM7", "9600", "1", "none", "Handshake", "handshake", 1, 0));
  EXPECT_TRUE(channel.Open("COM7", "9600", "1", "none", "on", "", 1, 0));
  if (linesWork) GTEST_SKIP() << "this pseudo-terminal has modem lines";
  // A pseudo-terminal has no modem lines: every call that is made fails and refuses.
  for (auto [dtr, rts] : {std::pair{"Enabled", ""}, {"", "DISABLED"}, {"disabled", "Enabled"}}) {
    EXPECT_FALSE(channel.Open("COM7", "9600", "1", "none", dtr, rts, 1, 0)) << dtr << "/" << rts;
    EXPECT_EQ(channel.Status(), csClosed);
  }
  EXPECT_FALSE(channel.ClearRTS());
}

TEST_F(ChannelTest, OpenDrainsWhatWasPendingAndTakesAboutTheDrainingTime) {
  pty.WriteMaster(Bytes(40, 0x55));
  const auto start = Clock::now();
  ASSERT_TRUE(OpenPort());
  EXPECT_GE(MsSince(start), 200);
  EXPECT_LT(MsSince(start), 5000);
  const Reading r = ReadUpTo(64);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.got, 0u);
  EXPECT_EQ(channel.Timeouts(), (TCommTimeouts{1, 1, 2, 0, 0}));
}

// What waits on the line is dropped at once, however much there is; what
// comes afterwards is read as usual. A port that refuses reads drops nothing.
TEST_F(ChannelTest, DiscardInputDropsWhatWaitsAndKeepsWhatComesAfter) {
  EXPECT_FALSE(channel.DiscardInput());  // never opened
  ASSERT_TRUE(OpenPort());
  EXPECT_TRUE(channel.DiscardInput());  // nothing waiting
  pty.WriteMaster(Bytes(3000, 0x55));
  const auto start = Clock::now();
  EXPECT_TRUE(channel.DiscardInput());
  std::printf("[ discard ] %lld ms\n", MsSince(start));
  pty.WriteMaster({1, 2, 3});
  const Reading r = ReadUpTo(4096);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(channel.Status(), csOK);

  // A failed write refuses reads: the bytes stay for the next open to drain.
  std::int32_t count = 1;
  EXPECT_FALSE(channel.Write(nullptr, count));
  pty.WriteMaster({4, 5});
  EXPECT_FALSE(channel.DiscardInput());
  EXPECT_EQ(channel.Status(), csFailed);
  channel.Close();
  EXPECT_FALSE(channel.DiscardInput());
  EXPECT_EQ(channel.Status(), csClosed);
}

// ---- Line settings function --------------------------------------------------------

TEST(LineSettingsTest, TextsAreReadByTheNameTablesIgnoringCase) {
  struct Case {
    const char* speed;
    const char* stopBits;
    const char* parity;
    std::int32_t rate;
    std::optional<std::uint8_t> stop;
    std::optional<std::uint8_t> par;
  };
  const Case cases[] = {
      {"9600", "1", "none", 9600, ONESTOPBIT, NOPARITY},
      {" 9600\t", "1.5", "EVEN", 9600, ONE5STOPBITS, EVENPARITY},
      {"115200", "2", "eVeN", 115200, TWOSTOPBITS, EVENPARITY},
      {"300", "2", "odd", 300, TWOSTOPBITS, ODDPARITY},
      {"300", "1", "MARK", 300, ONESTOPBIT, MARKPARITY},
      {"300", "1", "space", 300, ONESTOPBIT, SPACEPARITY},
      {"300", "1.50", "E", 300, std::nullopt, std::nullopt},
      {"300", "", "", 300, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const TLineSettings s = ReadLineSettings(c.speed, c.stopBits, c.parity);
    EXPECT_EQ(s.BaudRate, c.rate) << c.speed;
    EXPECT_EQ(s.StopBits, c.stop) << c.stopBits;
    EXPECT_EQ(s.Parity, c.par) << c.parity;
  }
  EXPECT_THROW(ReadLineSettings("", "1", "none"), EConvertError);
  EXPECT_THROW(ReadLineSettings("9600 baud", "1", "none"), EConvertError);
}

termios Cooked() {
  // A terminal as a login shell leaves it: canonical, echoing, translating,
  // with flow control, 7 data bits and odd parity at 1200 bit/s.
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP | BRKINT | IMAXBEL;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  return t;
}

TEST(LineSettingsTest, RawModeWithEightDataBits) {
  const auto line = LineSettingsToTermios(Cooked(), TLineSettings{9600, NOPARITY, ONESTOPBIT});
  ASSERT_TRUE(line);
  const termios& t = line->Attributes;
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | INPCK | ISTRIP | BRKINT | IMAXBEL), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(line->ArbitraryRate, 0u);
}

TEST(LineSettingsTest, ParityAndStopBitsByCode) {
  struct Case {
    std::optional<std::uint8_t> parity;
    std::optional<std::uint8_t> stop;
    tcflag_t expected;  // of PARENB | PARODD | CMSPAR | CSTOPB
  };
  // Cooked() has PARENB | PARODD | CSTOPB: an empty code keeps those bits.
  const Case cases[] = {
      {NOPARITY, ONESTOPBIT, 0},
      {EVENPARITY, ONESTOPBIT, PARENB},
      {ODDPARITY, TWOSTOPBITS, PARENB | PARODD | CSTOPB},
      {MARKPARITY, ONESTOPBIT, PARENB | PARODD | CMSPAR},
      {SPACEPARITY, TWOSTOPBITS, PARENB | CMSPAR | CSTOPB},
      {std::nullopt, ONESTOPBIT, PARENB | PARODD},
      {EVENPARITY, std::nullopt, PARENB | CSTOPB},
      {std::nullopt, std::nullopt, PARENB | PARODD | CSTOPB},
  };
  for (const Case& c : cases) {
    const auto line = LineSettingsToTermios(Cooked(), TLineSettings{9600, c.parity, c.stop});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Attributes.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB), c.expected)
        << int(c.parity.value_or(99)) << "/" << int(c.stop.value_or(99));
  }
}

TEST(LineSettingsTest, RatesAndRefusals) {
  struct Case {
    std::int32_t rate;
    speed_t speed;        // expected constant when standard
    std::uint32_t other;  // expected arbitrary rate otherwise
  };
  const Case cases[] = {
      {75, B75, 0},          {110, B110, 0},       {300, B300, 0},       {1200, B1200, 0},
      {19200, B19200, 0},    {115200, B115200, 0}, {921600, B921600, 0}, {7200, 0, 7200},
      {14400, 0, 14400},     {250000, 0, 250000},  {31250, 0, 31250},
  };
  for (const Case& c : cases) {
    const auto line = LineSettingsToTermios(Cooked(), TLineSettings{c.rate, NOPARITY, ONESTOPBIT});
    ASSERT_TRUE(line) << c.rate;
    EXPECT_EQ(line->ArbitraryRate, c.other) << c.rate;
    if (c.other == 0) {
      EXPECT_EQ(cfgetospeed(&line->Attributes), c.speed) << c.rate;
    }
  }
  EXPECT_FALSE(LineSettingsToTermios(Cooked(), TLineSettings{0, NOPARITY, ONESTOPBIT}));
  EXPECT_FALSE(LineSettingsToTermios(Cooked(), TLineSettings{-300, NOPARITY, ONESTOPBIT}));
  EXPECT_FALSE(LineSettingsToTermios(Cooked(), TLineSettings{9600, NOPARITY, ONE5STOPBITS}));
  EXPECT_FALSE(LineSettingsToTermios(Cooked(), TLineSettings{9600, std::uint8_t{5}, ONESTOPBIT}));
  EXPECT_FALSE(LineSettingsToTermios(Cooked(), TLineSettings{9600, NOPARITY, std::uint8_t{3}}));
}

TEST(LineSettingsTest, InvalidFormatsNameTheirSetting) {
  EXPECT_EQ(InvalidLineSetting(TLineSettings{9600, NOPARITY, ONESTOPBIT}), std::nullopt);
  EXPECT_EQ(InvalidLineSetting(TLineSettings{9600, std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(InvalidLineSetting(TLineSettings{0, NOPARITY, ONESTOPBIT}), TLineSetting::Speed);
  EXPECT_EQ(InvalidLineSetting(TLineSettings{-1, std::uint8_t{9}, ONE5STOPBITS}), TLineSetting::Speed);
  EXPECT_EQ(InvalidLineSetting(TLineSettings{9600, NOPARITY, ONE5STOPBITS}), TLineSetting::StopBits);
  EXPECT_EQ(InvalidLineSetting(TLineSettings{9600, NOPARITY, std::uint8_t{3}}), TLineSetting::StopBits);
  EXPECT_EQ(InvalidLineSetting(TLineSettings{9600, std::uint8_t{5}, ONESTOPBIT}), TLineSetting::Parity);
}

// What a driver keeps of the attributes it was given, against what it was
// given: each dropped or changed setting is named, the first in the order
// speed, character size, parity, stop bits.
TEST(LineSettingsTest, ReadBackNamesTheSettingTheDriverDidNotKeep) {
  struct Case {
    const char* name;
    TLineSettings wanted;
    tcflag_t clear;  // bits the driver dropped
    tcflag_t set;    // bits the driver added
    speed_t speed;   // the speed it kept (0: as asked)
    bool arbitrary;
    std::optional<TLineSetting> expected;
  };
  const Case cases[] = {
      {"all kept", {19200, EVENPARITY, TWOSTOPBITS}, 0, 0, 0, false, std::nullopt},
      {"no parity kept", {9600, NOPARITY, ONESTOPBIT}, 0, 0, 0, false, std::nullopt},
      // A pseudo-terminal: the parity bit goes, odd and mark stay as given.
      {"pty drops even", {9600, EVENPARITY, ONESTOPBIT}, PARENB, 0, 0, false, TLineSetting::Parity},
      {"pty drops mark", {9600, MARKPARITY, ONESTOPBIT}, PARENB, 0, 0, false, TLineSetting::Parity},
      // An adapter without mark or space parity makes odd or even of them.
      {"adapter drops space", {9600, SPACEPARITY, ONESTOPBIT}, CMSPAR, 0, 0, false, TLineSetting::Parity},
      {"odd turned even", {9600, ODDPARITY, ONESTOPBIT}, PARODD, 0, 0, false, TLineSetting::Parity},
      // With parity off its kind means nothing.
      {"kind left without parity", {9600, NOPARITY, ONESTOPBIT}, 0, PARODD | CMSPAR, 0, false, std::nullopt},
      {"parity added", {9600, NOPARITY, ONESTOPBIT}, 0, PARENB, 0, false, TLineSetting::Parity},
      {"two stop bits dropped", {9600, NOPARITY, TWOSTOPBITS}, CSTOPB, 0, 0, false, TLineSetting::StopBits},
      {"seven data bits", {9600, NOPARITY, ONESTOPBIT}, CS8, CS7, 0, false, TLineSetting::DataBits},
      {"other speed", {115200, NOPARITY, ONESTOPBIT}, 0, 0, B57600, false, TLineSetting::Speed},
      {"speed checked elsewhere", {7200, NOPARITY, ONESTOPBIT}, 0, 0, B57600, true, std::nullopt},
      {"speed first", {115200, EVENPARITY, TWOSTOPBITS}, PARENB | CSTOPB, 0, B9600, false, TLineSetting::Speed},
      {"parity before stop bits", {9600, EVENPARITY, TWOSTOPBITS}, PARENB | CSTOPB, 0, 0, false,
       TLineSetting::Parity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = LineSettingsToTermios(Cooked(), c.wanted);
    ASSERT_TRUE(line);
    termios got = line->Attributes;
    got.c_cflag &= ~c.clear;
    got.c_cflag |= c.set;
    if (c.speed != 0) cfsetospeed(&got, c.speed);
    EXPECT_EQ(LineSettingNotTaken(line->Attributes, got, c.arbitrary), c.expected);
  }
}

TEST(LineSettingsTest, NameTablesInTheirOrder) {
  const char* parity[] = {"none", "Even", "Odd", "Mark", "Space"};
  const std::uint8_t parityCodes[] = {0, 2, 1, 3, 4};
  for (std::size_t i = 0; i < ParityNames.size(); ++i) {
    EXPECT_STREQ(ParityNames[i].Name, parity[i]);
    EXPECT_EQ(ParityNames[i].Code, parityCodes[i]);
  }
  const char* stop[] = {"1", "1.5", "2"};
  for (std::size_t i = 0; i < StopBitNames.size(); ++i) {
    EXPECT_STREQ(StopBitNames[i].Name, stop[i]);
    EXPECT_EQ(StopBitNames[i].Code, i);
  }
  EXPECT_STREQ(LineControlNames[2], "Handshake");
}

// ---- Reads and their time-outs ---------------------------------------------------------

// Reads that only the total limit ends (the count in ms plus 2), with what
// the device sends meanwhile.
struct TotalLimitCase {
  const char* name;
  std::int32_t readInterval;
  std::optional<SimAnswer> sent;
  std::int32_t count;
  std::uint32_t got;
  long long atLeastMs, belowMs;
};

void PrintTo(const TotalLimitCase& c, std::ostream* os) { *os << c.name; }

class ChannelTotalLimit : public ChannelTest, public ::testing::WithParamInterface<TotalLimitCase> {};

TEST_P(ChannelTotalLimit, EndsTheRead) {
  const TotalLimitCase& c = GetParam();
  ASSERT_TRUE(OpenPort("COM7", c.readInterval));
  EXPECT_EQ(channel.Timeouts().ReadIntervalTimeout, static_cast<std::uint32_t>(c.readInterval));
  std::optional<DeviceSimulator> device;
  if (c.sent) {
    device.emplace(pty);
    device->Send(*c.sent);
  }
  const Reading r = ReadUpTo(c.count);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.got, c.got);
  EXPECT_GE(r.ms, c.atLeastMs);
  EXPECT_LT(r.ms, c.belowMs);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ChannelTotalLimit,
    ::testing::Values(
        TotalLimitCase{"OfNothing", 1, std::nullopt, 2066, 0, 2060, 4000},
        // A 60 ms gap does not end a read of 300 bytes (limit 302 ms) without a read interval.
        TotalLimitCase{"ReadIntervalZeroIgnoresAGap", 0, SimAnswer{{1, 2, 3, 4, 5, 6}, 20, {3}, 60}, 300, 6, 295,
                       3000}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ChannelTest, ReadEndsOnAGapAfterTheFirstBytes) {
  ASSERT_TRUE(OpenPort("COM7", 1));
  DeviceSimulator device(pty);
  // Three bytes, 100 ms of silence, three more.
  device.Send(SimAnswer{{1, 2, 3, 4, 5, 6}, 20, {3}, 100});
  const Reading first = ReadUpTo(2066);
  EXPECT_TRUE(first.ok);
  EXPECT_LT(first.ms, 1000);
  EXPECT_EQ(first.got, 3u);
  EXPECT_EQ(first.bytes, (Bytes{1, 2, 3}));
  // The rest is the next read's.
  ASSERT_TRUE(device.WaitAnswered(2000));
  const Reading rest = ReadUpTo(2066);
  EXPECT_TRUE(rest.ok);
  EXPECT_EQ(rest.got, 3u);
}

TEST_F(ChannelTest, ReadEndsAsSoonAsCountBytesHaveCome) {
  ASSERT_TRUE(OpenPort("COM7", 0));
  pty.WriteMaster({1, 2, 3, 4, 5, 6, 7, 8});
  const Reading first = ReadUpTo(5);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.got, 5u);
  EXPECT_EQ(first.bytes, (Bytes{1, 2, 3, 4, 5}));
  const Reading rest = ReadUpTo(5);
  EXPECT_TRUE(rest.ok);
  EXPECT_EQ(rest.got, 3u);
  EXPECT_EQ(rest.bytes, (Bytes{6, 7, 8}));
}

TEST_F(ChannelTest, ReadOfZeroBytesReturnsAtOnce) {
  ASSERT_TRUE(OpenPort());
  unsigned char b = 0;
  std::uint32_t got = 7;
  EXPECT_TRUE(channel.Read(&b, 0, got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(channel.Read(&b, -1, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(channel.Status(), csOK);
}

// ---- Status rules ------------------------------------------------------------------------

TEST_F(ChannelTest, NewChannelIsClosedAndRefusesReadsWithoutChangingStatus) {
  EXPECT_EQ(channel.Status(), csClosed);
  EXPECT_FALSE(channel.Opened());
  EXPECT_EQ(channel.Handle(), -1);
  EXPECT_EQ(channel.ReadInterval(), 1);
  EXPECT_EQ(channel.WriteInterval(), 0);
  unsigned char buf[4];
  std::uint32_t got = 5;
  EXPECT_FALSE(channel.Read(buf, 4, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(channel.Status(), csClosed);
}

TEST_F(ChannelTest, WriteAfterRefusedOpenTurnsClosedIntoFailed) {
  EXPECT_FALSE(channel.Open("LPT1", "9600", "1", "none", "", "", 1, 0));
  ASSERT_EQ(channel.Status(), csClosed);
  const unsigned char b[3] = {1, 2, 3};
  std::int32_t count = 3;
  EXPECT_FALSE(channel.Write(b, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(channel.Status(), csFailed);
}

TEST_F(ChannelTest, FailedWriteBlocksEveryReadAndWriteUntilTheNextOpen) {
  ASSERT_TRUE(OpenPort());
  std::int32_t count = 4;
  EXPECT_FALSE(channel.Write(nullptr, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(channel.Status(), csFailed);

  pty.WriteMaster({7, 7});
  unsigned char buf[8];
  std::uint32_t got = 9;
  EXPECT_FALSE(channel.Read(buf, 8, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(channel.Status(), csFailed);
  count = 1;
  EXPECT_FALSE(channel.Write(buf, count));
  EXPECT_EQ(channel.Status(), csFailed);
  EXPECT_TRUE(pty.ReadMaster(0, 50).empty());

  ASSERT_TRUE(OpenPort());
  EXPECT_EQ(channel.Status(), csOK);
  ASSERT_TRUE(WriteBytes({4, 5}));
  EXPECT_EQ(pty.ReadMaster(2, 1000), (Bytes{4, 5}));
}

TEST_F(ChannelTest, ReadsWithoutBufferOrOnAClosedPortAreRefused) {
  ASSERT_TRUE(OpenPort());
  std::uint32_t got = 3;
  EXPECT_FALSE(channel.Read(nullptr, 4, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(channel.Status(), csOK);
  std::int32_t count = -1;
  const unsigned char b = 0;
  EXPECT_FALSE(channel.Write(&b, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(channel.Status(), csFailed);
}

TEST_F(ChannelTest, EmptyWriteSucceeds) {
  ASSERT_TRUE(OpenPort());
  const unsigned char b = 0;
  std::int32_t count = 0;
  EXPECT_TRUE(channel.Write(&b, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(channel.Status(), csOK);
}

TEST_F(ChannelTest, ModemLineCallsAndTimeoutRecordsNeedAPort) {
  EXPECT_FALSE(channel.SetDTR());
  EXPECT_FALSE(channel.ClearDTR());
  EXPECT_FALSE(channel.SetRTS());
  EXPECT_FALSE(channel.ClearRTS());
  EXPECT_FALSE(channel.ApplyTimeouts());
  EXPECT_FALSE(channel.ApplyPurgeTimeouts());
  channel.Purge();  // nothing to drain, nothing fails
  ASSERT_TRUE(OpenPort("COM7", 5));
  EXPECT_TRUE(channel.ApplyPurgeTimeouts());
  EXPECT_EQ(channel.Timeouts(), (TCommTimeouts{5, 1, 2, 0, 0}));
  EXPECT_TRUE(channel.ApplyTimeouts());
}

// ---- Paced sends --------------------------------------------------------------------------

class PacedTest : public ChannelTest {
protected:
  void SetUp() override {
    channel.SetTimer(&timer);
    ASSERT_TRUE(OpenPort("COM7", 1, 20));
  }

  // The bytes on the line right after one tick.
  Bytes TickAndCollect() {
    timer.Tick();
    return pty.ReadMaster(0, 30);
  }
};

TEST_F(PacedTest, BytesLeaveOnePerTickInOrderThenTheTimerStops) {
  const Bytes bytes{0x10, 0x20, 0x30, 0x40, 0x50};
  std::int32_t count = 5;
  ASSERT_TRUE(channel.Write(bytes.data(), count));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(channel.Status(), csOK);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 20);
  EXPECT_TRUE(pty.ReadMaster(0, 30).empty());  // nothing before the first tick

  for (unsigned char b : bytes) EXPECT_EQ(TickAndCollect(), Bytes{b});
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(TickAndCollect().empty());
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(channel.SendCount(), 0);
}

TEST_F(PacedTest, TheCallersBufferIsCopied) {
  Bytes bytes{1, 2, 3};
  std::int32_t count = 3;
  ASSERT_TRUE(channel.Write(bytes.data(), count));
  bytes.assign(3, 0xEE);
  EXPECT_EQ(TickAndCollect(), Bytes{1});
  EXPECT_EQ(TickAndCollect(), Bytes{2});
  EXPECT_EQ(TickAndCollect(), Bytes{3});
}

TEST_F(PacedTest, EmptyPacedWriteStopsAtTheFirstTick) {
  const unsigned char b = 0;
  std::int32_t count = 0;
  ASSERT_TRUE(channel.Write(&b, count));
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(TickAndCollect().empty());
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(PacedTest, NewWriteAbandonsTheSendInProgress) {
  const Bytes first{'A', 'B', 'C', 'D', 'E'};
  const Bytes second{'x', 'y', 'z'};
  std::int32_t count = 5;
  ASSERT_TRUE(channel.Write(first.data(), count));
  EXPECT_EQ(TickAndCollect(), Bytes{'A'});
  EXPECT_EQ(TickAndCollect(), Bytes{'B'});
  count = 3;
  ASSERT_TRUE(channel.Write(second.data(), count));
  EXPECT_EQ(channel.SendCount(), 3);
  EXPECT_EQ(channel.SendIndex(), 0);
  Bytes line;
  for (int i = 0; i < 6 && timer.Enabled(); ++i) {
    const Bytes got = TickAndCollect();
    line.insert(line.end(), got.begin(), got.end());
  }
  EXPECT_EQ(line, second);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(PacedTest, OpenStopsTheSendInProgress) {
  const Bytes bytes{1, 2, 3, 4};
  std::int32_t count = 4;
  ASSERT_TRUE(channel.Write(bytes.data(), count));
  EXPECT_EQ(TickAndCollect(), Bytes{1});
  ASSERT_TRUE(OpenPort("COM7", 1, 20));
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(channel.SendCount(), 0);
  channel.SendTick();  // a late tick finds nothing to send
  EXPECT_TRUE(pty.ReadMaster(0, 30).empty());
  EXPECT_EQ(channel.Status(), csOK);
}

TEST_F(PacedTest, TickOnAClosedPortFailsAndStopsTheSend) {
  const Bytes bytes{1, 2, 3};
  std::int32_t count = 3;
  ASSERT_TRUE(channel.Write(bytes.data(), count));
  channel.Close();
  EXPECT_EQ(channel.Status(), csClosed);
  EXPECT_TRUE(timer.Enabled());  // Close leaves the timer alone
  timer.Tick();
  EXPECT_EQ(channel.Status(), csFailed);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(channel.SendCount(), 0);
}

TEST_F(PacedTest, TickAfterARefusedOpenDoesNotWriteIntoTheRefusedPort) {
  pty.AddPlainFile("COM9");
  const Bytes bytes{1, 2, 3};
  std::int32_t count = 3;
  ASSERT_TRUE(channel.Write(bytes.data(), count));
  ASSERT_FALSE(channel.Open("COM9", "9600", "1", "none", "", "", 1, 20));
  ASSERT_EQ(channel.Handle(), -1);  // the refused file is given up
  timer.Tick();
  EXPECT_EQ(channel.Status(), csFailed);
  EXPECT_FALSE(timer.Enabled());
  struct stat st {};
  ASSERT_EQ(::stat((pty.PortsFolder() + "/COM9").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(std::string("not a terminal\n").size()));
}

TEST_F(PacedTest, SuccessfulTickRestoresOK) {
  // A refused write does not end a paced send in progress; its next byte sets csOK again.
  const Bytes bytes{1, 2};
  std::int32_t count = 2;
  ASSERT_TRUE(channel.Write(bytes.data(), count));
  std::int32_t none = 1;
  EXPECT_FALSE(channel.Write(nullptr, none));
  EXPECT_EQ(channel.Status(), csFailed);
  EXPECT_EQ(TickAndCollect(), Bytes{1});
  EXPECT_EQ(channel.Status(), csOK);
}

// Hooks the timer to the channel, opens COM7 paced at 10 ms and starts a send of two bytes.
void StartPacedSend(TCOMPortChannel& channel, ManualSendTimer& timer) {
  channel.SetTimer(&timer);
  ASSERT_TRUE(channel.Open("COM7", "9600", "1", "none", "", "", 1, 10));
  const unsigned char b[2] = {1, 2};
  std::int32_t count = 2;
  ASSERT_TRUE(channel.Write(b, count));
}

TEST(PacedLifetime, DestroyedChannelStopsAndUnhooksItsTimer) {
  PtyPair pty("COM7");
  ManualSendTimer timer;
  {
    TCOMPortChannel channel;
    ASSERT_NO_FATAL_FAILURE(StartPacedSend(channel, timer));
  }
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  timer.Tick();  // reaches no channel
  EXPECT_TRUE(pty.ReadMaster(0, 30).empty());
}

TEST(PacedLifetime, ReplacedTimerIsUnhooked) {
  PtyPair pty("COM7");
  ManualSendTimer first, second;
  TCOMPortChannel channel;
  ASSERT_NO_FATAL_FAILURE(StartPacedSend(channel, first));
  channel.SetTimer(&second);
  EXPECT_FALSE(first.Enabled());
  first.SetEnabled(true);
  first.Tick();
  EXPECT_TRUE(pty.ReadMaster(0, 30).empty());
  ASSERT_TRUE(channel.Open("COM7", "9600", "1", "none", "", "", 1, 10));
  const unsigned char one = 1;
  std::int32_t count = 1;
  ASSERT_TRUE(channel.Write(&one, count));
  EXPECT_TRUE(second.Tick());
  EXPECT_EQ(pty.ReadMaster(1, 1000), Bytes{1});
}

}  // namespace
