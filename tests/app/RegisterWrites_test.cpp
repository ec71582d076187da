// Register writes and the bus-address dialog in the main window, end to end on
// a pseudo-terminal mapped as COM1 with a simulated device that records every
// request, answers reads with values and writes with an ACK: the templates'
// examples as they reach the device, rows passed over, values their types
// cannot carry refused in one box and good ones sent as typed, the bus address for
// writes and reads side by side, the busy flag held by a second process, the
// poller held for the whole write, a window that stays alive while it waits,
// frames the analyser cannot render, a current value shown in hexadecimal
// written back, a poller that ends by itself, the address dialog's OK and Cancel, and an
// end of the program from outside during a write or an open dialog; reads and
// writes go where the dialog shows, whatever was typed into its fields.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AddrSpinEdit.h"
#include "AddressText.h"
#include "AppTestMain.h"
#include "COMPortChannel.h"
#include "DeviceFrames.h"
#include "ParamList.h"
#include "ProcessProbes.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "TerminalListModel.h"
#include "VQPEnterRavex.h"
#include "VQPRegistersA.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kRD = 6;
constexpr std::uint8_t kWR = 8;

// The child's way in: the test program started again with these arguments
// holds the busy flag of a name for a while (see AppTestChildMode).
constexpr const char* kHoldFlagArgument = "--hold-busy-flag";

std::string Hex(const SimBytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// RD of register r: ANSW with r and two WORD values 100 * r + 1, 100 * r + 2,
// after readDelayMs. WR: an ACK at once.
std::optional<SimAnswer> Device(const SimFrame& frame, int readDelayMs) {
  if (!frame.Valid()) return std::nullopt;
  if (frame.Command() == kWR) return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 1, 0, {}));
  if (frame.Command() != kRD) return std::nullopt;
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, RegisterValues(frame, 5)),
                   readDelayMs);
}

// Register lines {Rn} #n# for registers 1..count.
std::string Names(int count) {
  std::string lines;
  for (int n = 1; n <= count; ++n) lines += "{R" + std::to_string(n) + "} #" + std::to_string(n) + "#\r\n";
  return lines;
}

// The pauses of a write, small unless a test wants them long.
std::string Timeouts(int t1, int t2, int t3) {
  return "@@REGSENDTIMEOUT1=" + std::to_string(t1) + "\r\n@@REGSENDTIMEOUT2=" + std::to_string(t2) +
         "\r\n@@REGSENDTIMEOUT3=" + std::to_string(t3) + "\r\n";
}

// Starts the test program again as a second process that signals the named
// busy flag, keeps it signalled for holdMs and resets it before it exits.
pid_t StartFlagHolder(const std::string& name, int holdMs) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string ms = std::to_string(holdMs);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(kHoldFlagArgument),
                          const_cast<char*>(name.c_str()), const_cast<char*>(ms.c_str()), nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return child;
}

int WaitChild(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts paint events of the widgets it is installed on.
class PaintCounter : public QObject {
public:
  int paints = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

class RegisterWrites : public WindowTest {
protected:
  RegisterWrites() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::Ok, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    sim_->SetResponder([this](const SimFrame& frame) { return Device(frame, readDelayMs.load()); });
  }

  // Starts in Registers mode with this description.
  void Start(const std::string& description) {
    WriteFileBytes("device.rst", description);
    StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
    ASSERT_EQ(csOK, form_->Channel->Status());
    ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
    ASSERT_NE(form_->RegistersAutomat, nullptr);
  }

  void SetNew(int row, const std::string& value) { form_->RegistersTable->Store()->SetNewValue(row, value); }

  // The data bytes of every WR request, in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> data;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kWR) data.push_back(Hex(f.Data()));
    return data;
  }
  std::vector<SimFrame> WriteFrames() const {
    std::vector<SimFrame> frames;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kWR) frames.push_back(f);
    return frames;
  }
  // Destination of a frame as "a.b.c".
  static std::string Dst(const SimFrame& f) {
    return std::to_string(f.Bytes[0]) + "." + std::to_string(f.Bytes[1]) + "." + std::to_string(f.Bytes[2]);
  }
  std::vector<std::string> ReadDestinations() const {
    std::vector<std::string> dst;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kRD) dst.push_back(Dst(f));
    return dst;
  }
  bool ButtonsEnabled() const {
    return form_->RegistersBtn1->isEnabled() && form_->RegistersBtn2->isEnabled() && form_->RegistersBtn3->isEnabled();
  }
  bool ButtonsDisabled() const {
    return !form_->RegistersBtn1->isEnabled() && !form_->RegistersBtn2->isEnabled() &&
           !form_->RegistersBtn3->isEnabled();
  }

  std::atomic<int> readDelayMs{0};  // read by the simulator's thread
};

// Every example as the device receives it: one write, rows in order, each row
// by its own template; rows without a new value are not written.
TEST_F(RegisterWrites, TemplatesReachTheDeviceAsWritten) {
  const std::string description =
      Names(9) +
      "<11.12.13.0A.0B.0C.08.01.03.00 - %1%> #1#\r\n"                 // BYTE words
      "<11.12.13.0A.0B.0C.08.27.09.00 - %2:27% 55> #2#\r\n"           // QWORD, then the next element
      "<11.12.13.0A.0B.0C.08.23.08.00 - %3:23%> #3#\r\n"              // BCD date-time
      "<11.12.13.0A.0B.0C.08.03.02.00 - %4:03%> #4#\r\n"              // ZSTRING
      "<01.02.03.00.00.01.08.05.03.00 - 05 %5:05%> #5#\r\n"           // WORD, the first example
      "<11.12.13.0A.0B.0C.08.01.03.00 - 01 02 03 04 05> #6#\r\n"      // a length shorter than the data
      "<11.12.13.0A.0B.0C.08.01.08.00 - AA BB CC DD EE FF 11 22> #7#\r\n"
      "<11.12.13.0A.0B.0C.08.23.08.00 - %8:23%> #8#\r\n"              // fewer fields after a full row
      "<11.12.13.0A.0B.0C.08.05.02.00 - %9:05%> #9#\r\n" +           // no new value: not written
      Timeouts(5, 5, 5);
  Start(description);
  SetNew(1, "1 2 255");
  SetNew(2, "-2");
  SetNew(3, "2024.05.01 12:30:45.123");
  SetNew(4, "AB");
  SetNew(5, " 1000 ");
  SetNew(6, "x");
  SetNew(7, "x");
  SetNew(8, "2024.05.01");

  form_->RegistersBtn2->click();

  EXPECT_EQ(Writes(), (std::vector<std::string>{
                          "01 02 FF",
                          "FE FF FF FF FF FF FF FF 55",
                          "24 05 01 12 30 45 12 30",
                          "41 42",
                          "05 E8 03",
                          "01 02 03",
                          "AA BB CC DD EE FF 11 22",
                          "24 05 01 00 00 00 00 00",
                      }));
  const std::vector<SimFrame> frames = WriteFrames();
  ASSERT_EQ(frames.size(), 8u);
  // The first example's whole request: WR to 01 02 03 from 00 00 01, type WORD.
  EXPECT_EQ(frames[4].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0, 0, 1}, kWR, 5, {0x05, 0xE8, 0x03}));
  // Before any address is chosen, writes keep their templates' destinations.
  EXPECT_EQ(Dst(frames[0]), "17.18.19");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(ButtonsEnabled());
  // The new values stay: a second press writes them again.
  EXPECT_EQ(form_->RegistersTable->Store()->NewValue(5), " 1000 ");
  // Every request and every ACK was logged.
  EXPECT_GE(form_->RawTerminalLines()->rowCount(), 16);
}

// Rows passed over: no new value, no template, an empty template, a template
// too short, with a length above 2048 or with data past the 2048-byte buffer;
// each time the next row is written.
TEST_F(RegisterWrites, RowsThatCannotBeWrittenArePassedOver) {
  const std::string description = Names(8) +
                                  "<11.12.13.0A.0B.0C.08.01.01.00 - %1%> #1#\r\n"         // no new value
                                  "<01.02.03.0A.0B.0C.08.01.01> #2#\r\n"                   // 18 characters
                                  "<11.12.13.0A.0B.0C.08.01.01.00 - 02> #3#\r\n"           // written
                                  "<11.12.13.0A.0B.0C.08.01.01.08 - 00> #4#\r\n"           // length 2049
                                  "<11.12.13.0A.0B.0C.08.01.01.00 - 05> #5#\r\n"           // written
                                  "<11.12.13.0A.0B.0C.08.01.00.08 - " + std::string(4096, '0') +
                                  " %6%> #6#\r\n"                                          // past the buffer
                                  "<> #7#\r\n" +                                           // empty template
                                  Timeouts(5, 5, 5);  // row 8 has no template at all
  Start(description);
  for (int row = 2; row <= 8; ++row) SetNew(row, "7");

  form_->RegistersBtn2->click();

  EXPECT_EQ(Writes(), (std::vector<std::string>{"02", "05"}));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(ButtonsEnabled());
}

// Values their types cannot carry, among good ones: the write sends nothing,
// neither holds the poller nor pauses, and one box names every such row with
// its text and what its type accepts; a current value that another row's
// template takes is named too. Mended, the same write goes out whole.
TEST_F(RegisterWrites, ValuesThatDoNotFitSendNothingAndAreNamedInOneBox) {
  const std::string description =
      Names(8) +
      "<11.12.13.0A.0B.0C.08.19.05.00 - 01 %1:19%> #1#\r\n"       // SINGLE
      "<11.12.13.0A.0B.0C.08.09.03.00 - 02 %2:09%> #2#\r\n"       // INTEGER
      "<11.12.13.0A.0B.0C.08.05.03.00 - 03 %3:05%> #3#\r\n"       // WORD
      "<11.12.13.0A.0B.0C.08.27.09.00 - 04 %4:27%> #4#\r\n"       // QWORD
      "<11.12.13.0A.0B.0C.08.09.03.00 - 05 %5:09%> #5#\r\n"       // INTEGER
      "<11.12.13.0A.0B.0C.08.0D.03.00 - 06 %6:0D%> #6#\r\n"       // L_SINGLE
      "<11.12.13.0A.0B.0C.08.05.05.00 - %7:05% %8:05%> #7#\r\n" +  // WORD, and row 8's value
      Timeouts(5, 5, 5);
  Start(description);
  SetNew(1, "1,5");
  SetNew(2, "-40000");
  SetNew(3, "70000");
  SetNew(4, "18446744073709551615");
  SetNew(5, "abc");
  SetNew(6, "-1,5");
  SetNew(7, "1");
  form_->RegistersTable->Store()->SetCurrentValue(8, "99999");
  bool heldAtBox = true;
  QString panelAtBox;
  onBox_ = [&] {
    heldAtBox = form_->RegistersAutomat->HoldAsked();
    panelAtBox = form_->StatusPanelText(2);
  };

  form_->RegistersBtn2->click();

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, mtWarning);
  EXPECT_EQ(boxes_[0].text.toStdString(),
            "В прибор ничего не передано: эти значения не подходят к своим типам.\n"
            "R2, строка 2: «-40000» — INTEGER: целое -32768..65535\n"
            "R3, строка 3: «70000» — WORD: целое -32768..65535\n"
            "R5, строка 5: «abc» — INTEGER: целое -32768..65535\n"
            "R6, строка 6: «-1,5» — L_SINGLE: число 0..9.99E31\n"
            "R8, строка 8, текущее значение: «99999» — WORD: целое -32768..65535");
  EXPECT_FALSE(heldAtBox);
  EXPECT_NE(panelAtBox, QString::fromUtf8("Операция выполняется..."));
  ProcessUntil([] { return false; }, 100ms);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form_->Flow.WriteRunning());

  boxes_.clear();
  SetNew(2, "-1");
  SetNew(3, "65535");
  SetNew(5, "$7FFF");
  SetNew(6, "1,5");
  form_->RegistersTable->Store()->SetCurrentValue(8, "-2");
  form_->RegistersBtn2->click();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"01 00 00 C0 3F", "02 FF FF", "03 FF FF",
                                                "04 FF FF FF FF FF FF FF FF", "05 FF 7F", "06 96 00",
                                                "01 00 FE FF 00"}));
}

// The good forms of values that used to reach the device as other numbers:
// a decimal comma, -1 in the width of its type, the largest unsigned values;
// the decoded list shows what was typed.
TEST_F(RegisterWrites, ValuesGoOutAsTyped) {
  const std::string description =
      Names(6) +
      "<11.12.13.0A.0B.0C.08.19.05.00 - 01 %1:19%> #1#\r\n"  // SINGLE
      "<11.12.13.0A.0B.0C.08.09.03.00 - 02 %2:09%> #2#\r\n"  // INTEGER
      "<11.12.13.0A.0B.0C.08.0B.05.00 - 03 %3:0B%> #3#\r\n"  // DWORD
      "<11.12.13.0A.0B.0C.08.27.09.00 - 04 %4:27%> #4#\r\n"  // QWORD
      "<11.12.13.0A.0B.0C.08.05.03.00 - 05 %5:05%> #5#\r\n"  // WORD
      "<11.12.13.0A.0B.0C.08.27.09.00 - 06 %6:27%> #6#\r\n" + // QWORD
      Timeouts(5, 5, 5);
  Start(description);
  SetNew(1, "1,5");
  SetNew(2, "-1");
  SetNew(3, "-1");
  SetNew(4, "18446744073709551615");
  SetNew(5, "65535");
  SetNew(6, "9223372036854775807");

  form_->RegistersBtn2->click();

  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"01 00 00 C0 3F", "02 FF FF", "03 FF FF FF FF",
                                                "04 FF FF FF FF FF FF FF FF", "05 FF FF",
                                                "06 FF FF FF FF FF FF FF 7F"}));
  std::vector<std::string> decoded;
  for (int i = 0; i < form_->DecodedTerminalLines()->rowCount(); ++i) {
    const std::string line = form_->DecodedTerminalLines()->Line(static_cast<std::size_t>(i));
    if (line.find(":=") != std::string::npos) decoded.push_back(line.substr(line.find("reg ")));
  }
  // The analyser shows a QWORD signed: all 64 bits set read back as -1.
  EXPECT_EQ(decoded, (std::vector<std::string>{"reg 01 := 1.500000E+0 ", "reg 02 := -1 ", "reg 03 := 4294967295 ",
                                               "reg 04 := -1 ", "reg 05 := 65535 ",
                                               "reg 06 := 9223372036854775807 "}));
}

// The chosen address and who takes it: before any choice both keep their
// texts' destinations; 255.255.255 sends writes to the broadcast address
// while reads keep theirs; 1.2.3 goes to both.
TEST_F(RegisterWrites, BusAddressForWritesAndReads) {
  const std::string description = Names(1) +
                                  "<11.12.13.0A.0B.0C.08.01.01.00 - 07> #1#\r\n"
                                  "<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n"
                                  "@@ONESTEPDELAY=20\r\n@@ONECYCLEDELAY=20\r\n" +
                                  Timeouts(5, 5, 5);
  Start(description);
  TRAVEXAddrForm dialog;
  form_->RAVEXAddrForm = &dialog;
  SetNew(1, "7");

  struct Case {
    const char* name;
    const char* chosen;  // nullptr: no address chosen yet
    const char* writes;
    const char* reads;
  };
  const Case cases[] = {
      {"before any address", nullptr, "17.18.19", "17.18.19"},
      {"broadcast", "255.255.255", "255.255.255", "17.18.19"},
      {"1.2.3", "1.2.3", "1.2.3", "1.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.chosen) {
      QTimer::singleShot(20, &dialog, [&dialog, &c] {
        const TAddressParts parts = ReadAddressParts(c.chosen);
        dialog.AddrEditA->SetText(QString::fromStdString(parts.A));
        dialog.AddrEditB->SetText(QString::fromStdString(parts.B));
        dialog.AddrEditC->SetText(QString::fromStdString(parts.C));
        dialog.OKBtn->click();
      });
      form_->RegistersBtn3->click();
      ASSERT_EQ(form_->DeviceAddress, c.chosen);
      // A step that read its request before the change has gone out by now.
      ProcessUntil([] { return false; }, 150ms);
    }
    sim_->Clear();
    form_->RegistersBtn2->click();
    ASSERT_TRUE(ProcessUntil([this] { return ReadDestinations().size() >= 2; }));
    const std::vector<SimFrame> writes = WriteFrames();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Dst(writes[0]), c.writes);
    for (const std::string& dst : ReadDestinations()) EXPECT_EQ(dst, c.reads);
  }
  EXPECT_TRUE(boxes_.empty());
}

// Texts typed into the address fields, each read on its own: reads and
// writes go to the address the dialog shows when it is opened again, whatever
// "." or however long a number was typed into one field.
TEST_F(RegisterWrites, ReadsAndWritesGoWhereTheDialogShows) {
  const std::string description = Names(1) +
                                  "<11.12.13.0A.0B.0C.08.01.01.00 - 07> #1#\r\n"
                                  "<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n"
                                  "@@ONESTEPDELAY=20\r\n@@ONECYCLEDELAY=20\r\n" +
                                  Timeouts(5, 5, 5);
  Start(description);
  TRAVEXAddrForm dialog;
  form_->RAVEXAddrForm = &dialog;
  SetNew(1, "7");

  struct Case {
    const char* name;
    QStringList typed;    // into the fields A, B and C
    const char* shown;    // the fields when the dialog is opened again
    const char* address;  // where reads and writes go
  };
  const Case cases[] = {
      {"dot in the first field", {"1.2", "3", "4"}, "255.3.4", "255.3.4"},
      {"two dots in the middle field", {"1", "2.3.4", "5"}, "1.255.5", "1.255.5"},
      {"huge numbers", {"-99999999999", "99999999999", "6"}, "0.255.6", "0.255.6"},
      {"hexadecimal", {"$0A", "0x10", "x"}, "$0A.0x10.255", "10.16.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTimer::singleShot(20, &dialog, [&dialog, &c] {
      dialog.AddrEditA->SetText(c.typed[0]);
      dialog.AddrEditB->SetText(c.typed[1]);
      dialog.AddrEditC->SetText(c.typed[2]);
      dialog.OKBtn->click();
    });
    form_->RegistersBtn3->click();
    QString shown;
    QTimer::singleShot(20, &dialog, [&dialog, &shown] {
      shown = dialog.AddrEditA->text() + "." + dialog.AddrEditB->text() + "." + dialog.AddrEditC->text();
      dialog.CacelBtn->click();
    });
    form_->RegistersBtn3->click();
    EXPECT_EQ(shown, QString::fromLatin1(c.shown));
    EXPECT_EQ(form_->DeviceAddress, c.shown);
    // A step that read its request before the change has gone out by now.
    ProcessUntil([] { return false; }, 150ms);
    sim_->Clear();
    form_->RegistersBtn2->click();
    ASSERT_TRUE(ProcessUntil([this] { return ReadDestinations().size() >= 2; }));
    const std::vector<SimFrame> writes = WriteFrames();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Dst(writes[0]), c.address);
    for (const std::string& dst : ReadDestinations()) EXPECT_EQ(dst, c.address);
  }
  EXPECT_TRUE(boxes_.empty());
}

// The dialog shows the current address; OK stores it in the window and hands
// it to the poller whole, Cancel changes nothing; outside Registers mode the
// command does nothing.
TEST_F(RegisterWrites, ChangeAddressOkAndCancel) {
  Start(Names(1) + "<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n@@ONECYCLEDELAY=20\r\n");
  TRAVEXAddrForm dialog;
  form_->RAVEXAddrForm = &dialog;
  EXPECT_EQ(form_->AddressDialog(), &dialog);

  // Shown with 255.255.255 before any choice; Cancel keeps the address empty.
  std::vector<QString> shown;
  const auto answer = [&](bool ok, const char* a) {
    QTimer::singleShot(20, &dialog, [&dialog, &shown, ok, a] {
      shown.push_back(dialog.AddrEditA->text() + "." + dialog.AddrEditB->text() + "." + dialog.AddrEditC->text());
      dialog.AddrEditA->SetText(QString::fromLatin1(a));
      (ok ? dialog.OKBtn : dialog.CacelBtn)->click();
    });
    form_->RegistersBtn3->click();
  };
  answer(false, "9");
  EXPECT_EQ(form_->DeviceAddress, "");
  EXPECT_EQ(form_->RegistersAutomat->DeviceAddress.Get(), "255.255.255");

  // OK: a typed 007 stays as typed, 300 becomes 255.
  QTimer::singleShot(20, &dialog, [&dialog, &shown] {
    shown.push_back(dialog.AddrEditA->text() + "." + dialog.AddrEditB->text() + "." + dialog.AddrEditC->text());
    dialog.AddrEditA->SetText(QStringLiteral("007"));
    dialog.AddrEditB->SetText(QStringLiteral("300"));
    dialog.AddrEditC->SetText(QStringLiteral("3"));
    dialog.OKBtn->click();
  });
  form_->RegistersBtn3->click();
  EXPECT_EQ(form_->DeviceAddress, "007.255.3");
  EXPECT_EQ(form_->RegistersAutomat->DeviceAddress.Get(), "007.255.3");
  EXPECT_TRUE(ButtonsEnabled());
  // The poller's next reads go to 7.255.3.
  sim_->Clear();
  ASSERT_TRUE(ProcessUntil([this] { return ReadDestinations().size() >= 2; }));
  EXPECT_EQ(ReadDestinations().back(), "7.255.3");

  // Shown again with the current address; Cancel leaves both as they are.
  answer(false, "1");
  EXPECT_EQ(form_->DeviceAddress, "007.255.3");
  EXPECT_EQ(form_->RegistersAutomat->DeviceAddress.Get(), "007.255.3");
  EXPECT_EQ(shown, (std::vector<QString>{"255.255.255", "255.255.255", "007.255.3"}));

  // Outside Registers mode: no dialog at all.
  form_->RequestedMode = omMaster;
  form_->DoOperation(TOperationCode::opSwitchMode);
  ASSERT_EQ(form_->Mode, omMaster);
  bool appeared = false;
  QTimer::singleShot(20, &dialog, [&dialog, &appeared] {
    appeared = dialog.isVisible();
    if (appeared) dialog.reject();
  });
  form_->DoOperation(TOperationCode::opChangeAddress);
  ProcessUntil([] { return false; }, 60ms);
  EXPECT_FALSE(appeared);
  EXPECT_EQ(form_->DeviceAddress, "007.255.3");
}

// A window without a handed dialog makes its own once and keeps it.
TEST_F(RegisterWrites, WindowWithoutAHandedDialogMakesOneOnce) {
  Start(Names(1));
  TRAVEXAddrForm* own = form_->AddressDialog();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(form_->AddressDialog(), own);
  QTimer::singleShot(20, own, [own] { own->OKBtn->click(); });
  form_->RegistersBtn3->click();
  EXPECT_EQ(form_->DeviceAddress, "255.255.255");
}

// The busy flag signalled by another process for more than two seconds: the
// message in panel 2 and in an information box, the buttons enabled again,
// nothing sent. Held for a moment only, the write waits and goes ahead.
TEST_F(RegisterWrites, BusyFlagOfAnotherProcessRefusesAfterTwoSeconds) {
  // No read steps: the poller never touches its flag, so only the child sets it.
  Start(Names(1) + "<11.12.13.0A.0B.0C.08.01.01.00 - 07> #1#\r\n" + Timeouts(5, 5, 5));
  SetNew(1, "7");
  const std::string name = form_->RegistersAutomat->BusyName();
  ASSERT_EQ(name, BusyEventName());

  const pid_t holder = StartFlagHolder(name, 2600);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(ProcessUntil([&] { return IsRegistersBusy(name); }));
  QString panelAtBox;
  bool disabledAtBox = false;
  onBox_ = [&] {
    panelAtBox = form_->StatusPanelText(2);
    disabledAtBox = ButtonsDisabled();
  };
  const auto started = Clock::now();
  form_->RegistersBtn2->click();
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, 2000ms);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Система занята. Попробуйте еще раз"));
  EXPECT_EQ(boxes_[0].type, mtInformation);
  EXPECT_EQ(panelAtBox, boxes_[0].text);
  EXPECT_TRUE(disabledAtBox);
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form_->RegistersAutomat->HoldAsked());  // the hold was let go
  ProcessUntil([] { return false; }, 50ms);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(WaitChild(holder), 0);
  EXPECT_FALSE(IsRegistersBusy(name));

  // Signalled for 300 ms only: the write waits for it and then goes out.
  boxes_.clear();
  const pid_t brief = StartFlagHolder(name, 300);
  ASSERT_GT(brief, 0);
  ASSERT_TRUE(ProcessUntil([&] { return IsRegistersBusy(name); }));
  form_->RegistersBtn2->click();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"07"}));
  EXPECT_EQ(WaitChild(brief), 0);
}

// The poller is held from before the first write to after the last: at the
// device no read comes between two writes, and reads go on afterwards.
TEST_F(RegisterWrites, PollerStepsNeverInterleaveWithWrites) {
  readDelayMs = 15;
  std::string description = Names(3) +
                            "<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n"
                            "<11.12.13.0A.0B.0C.06.05.01.00 - 02> [2]\r\n"
                            "@@ONESTEPDELAY=15\r\n@@ONECYCLEDELAY=15\r\n" +
                            Timeouts(20, 10, 10);
  for (int n = 1; n <= 3; ++n)
    description += "<11.12.13.0A.0B.0C.08.01.01.00 - %" + std::to_string(n) + "%> #" + std::to_string(n) + "#\r\n";
  Start(description);
  for (int row = 1; row <= 3; ++row) SetNew(row, std::to_string(row));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(ProcessUntil([this] { return ReadDestinations().size() >= 4; }));
    const std::size_t before = sim_->Requests().size();
    form_->RegistersBtn2->click();
    ASSERT_TRUE(boxes_.empty()) << boxes_[0].text.toStdString();
    // Reads resume after the write.
    const auto readsAfterWrites = [this] {
      int reads = 0;
      for (const SimFrame& f : sim_->Requests()) reads = f.Command() == kWR ? 0 : reads + 1;
      return reads;
    };
    ASSERT_TRUE(ProcessUntil([&] { return readsAfterWrites() >= 2; }));
    const std::vector<SimFrame> all = sim_->Requests();
    std::vector<std::uint8_t> commands;
    for (std::size_t i = before; i < all.size(); ++i) commands.push_back(all[i].Command());
    // Every frame valid; the three writes in a row, in row order.
    std::size_t first = 0;
    while (first < commands.size() && commands[first] != kWR) ++first;
    ASSERT_LE(first + 3, commands.size());
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(commands[first + i], kWR) << i;
      EXPECT_EQ(all[before + first + i].Data(), SimBytes{static_cast<unsigned char>(i + 1)});
    }
    for (std::size_t i = first + 3; i < commands.size(); ++i) EXPECT_EQ(commands[i], kRD);
    for (std::size_t i = before; i < all.size(); ++i) EXPECT_TRUE(all[i].Valid()) << i;
    sim_->Clear();
  }
}

// While a write waits through long pauses the window repaints, the terminal
// lists grow row by row, panel 2 keeps "Processing..." past a status
// refresh, and nothing else runs: a second write, a mode switch, another
// command. Afterwards the refresh shows the port state again.
TEST_F(RegisterWrites, WindowStaysAliveAndNothingElseRunsDuringAWrite) {
  Start(Names(2) + "<11.12.13.0A.0B.0C.08.01.01.00 - %1%> #1#\r\n<11.12.13.0A.0B.0C.08.01.01.00 - %2%> #2#\r\n" +
        Timeouts(300, 300, 300));
  form_->show();
  ASSERT_TRUE(ProcessUntil([this] { return form_->RegistersBtn2->isVisible(); }));
  SetNew(1, "1");
  SetNew(2, "2");
  ASSERT_TRUE(ProcessUntil([this] { return !form_->StatusPanelText(2).isEmpty(); }));
  const QString portState = form_->StatusPanelText(2);
  PaintCounter painted;
  form_->TerminalLB->viewport()->installEventFilter(&painted);
  form_->StatusPanels[2]->installEventFilter(&painted);

  struct Tick {
    int ms;
    int rawLines;
    int paints;
    QString panel;
    bool disabled;
  };
  std::vector<Tick> ticks;
  const auto started = Clock::now();
  QTimer probe;
  probe.setInterval(50);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    ticks.push_back({ms, form_->RawTerminalLines()->rowCount(), painted.paints, form_->StatusPanelText(2),
                     ButtonsDisabled()});
    if (ticks.size() == 4) {
      // What a timer might start meanwhile: none of it runs.
      form_->RegistersBtn2->click();
      form_->DoOperation(TOperationCode::opWriteRegisters);
      form_->RequestedMode = omMaster;
      form_->DoOperation(TOperationCode::opSwitchMode);
      form_->RequestedMode = omRegisters;
      form_->DoOperation(TOperationCode::opChangeAddress);
      form_->DoOperation(TOperationCode::opClearTerminal);
    }
  });
  probe.start();
  form_->RegistersBtn2->click();
  probe.stop();
  const int total =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());

  EXPECT_GE(total, 300 + 2 * 600);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(form_->Mode, omRegisters);
  EXPECT_TRUE(boxes_.empty());
  // Ticks all along the write, every ~50 ms.
  ASSERT_GE(ticks.size(), static_cast<std::size_t>(total / 50 / 2));
  // The lists grew while it ran: after the first row's line and before the end.
  bool grewMidway = false;
  for (const Tick& t : ticks)
    if (t.rawLines > 0 && t.ms < total - 400) grewMidway = true;
  EXPECT_TRUE(grewMidway);
  EXPECT_GT(ticks.back().rawLines, ticks.front().rawLines);
  EXPECT_GT(ticks.back().paints, ticks.front().paints);
  for (const Tick& t : ticks) {
    EXPECT_EQ(t.panel, QString::fromUtf8("Операция выполняется...")) << t.ms;
    EXPECT_TRUE(t.disabled) << t.ms;
  }
  EXPECT_GT(ticks.back().ms, 1100);  // a status refresh fell inside the write
  EXPECT_TRUE(ButtonsEnabled());
  // After the write the refresh puts the port state back.
  ASSERT_TRUE(ProcessUntil([&] { return form_->StatusPanelText(2) == portState; }, 3s));
  form_->TerminalLB->viewport()->removeEventFilter(&painted);
  form_->StatusPanels[2]->removeEventFilter(&painted);
}

// Clicks and keys given while a write waits are thrown away, not replayed
// when it ends: the write button pressed again, the Slave tab, the Master
// tab and its Send button, Enter on the focused write button. Exactly one
// write reaches the device, the mode and the tab stay, and nothing runs
// afterwards. The write's calls on the port share one helper thread.
TEST_F(RegisterWrites, InputDuringAWriteIsThrownAway) {
  std::string description = Names(3);
  for (int n = 1; n <= 3; ++n)
    description += "<11.12.13.0A.0B.0C.08.01.01.00 - 0" + std::to_string(n) + "> #" + std::to_string(n) + "#\r\n";
  Start(description + Timeouts(40, 40, 40));
  form_->show();
  for (int n = 1; n <= 3; ++n) SetNew(n, "x");
  // A Master packet that would reach the device if the Send click were replayed.
  form_->HdrTextLE->setText(QStringLiteral("11 12 13 0A 0B 0C 55 01 00 00"));
  ProcessFor(50);
  const int threadsBefore = ThreadCount();
  int mostThreads = 0;
  QTabBar* tabs = form_->ModePageControl->tabBar();

  int step = 0;
  QTimer clicker;
  clicker.setInterval(60);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    mostThreads = std::max(mostThreads, ThreadCount());
    switch (step++) {
      case 0: QTest::mouseClick(form_->RegistersBtn2, Qt::LeftButton); break;
      case 1: QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center()); break;
      case 2: QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center()); break;
      case 3: QTest::mouseClick(form_->SendBtn, Qt::LeftButton); break;
      case 4:
        form_->RegistersBtn2->setFocus();
        QTest::keyClick(form_->RegistersBtn2, Qt::Key_Space);
        QTest::keyClick(form_.get(), Qt::Key_Return);
        break;
      default: break;
    }
  });
  clicker.start();
  QTest::mouseClick(form_->RegistersBtn2, Qt::LeftButton);
  clicker.stop();
  ASSERT_GE(step, 5) << "the write ended before every click was given";

  ProcessFor(600);
  EXPECT_EQ(Writes().size(), 3u);
  EXPECT_EQ(form_->Mode, omRegisters);
  EXPECT_EQ(form_->ModePageControl->currentIndex(), 2);
  for (const SimFrame& f : sim_->Requests()) EXPECT_NE(f.Command(), 0x55) << "a Master send went out";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_LE(mostThreads, threadsBefore + 1);
}

// Polling without any pause: the busy flag is down only for an instant
// between two steps, yet the write asks for the hold first and goes out
// after the step under way.
TEST_F(RegisterWrites, WriteGoesOutUnderPollingWithoutPauses) {
  Start(Names(2) + "<11.12.13.0A.0B.0C.08.01.01.00 - 07> #1#\r\n"
        "<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n<11.12.13.0A.0B.0C.06.05.01.00 - 02> [2]\r\n"
        "@@ONESTEPDELAY=0\r\n@@ONECYCLEDELAY=0\r\n" + Timeouts(5, 5, 5));
  SetNew(1, "x");
  ASSERT_TRUE(ProcessUntil([this] { return ReadDestinations().size() >= 4; }));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    boxes_.clear();
    const std::size_t before = Writes().size();
    form_->RegistersBtn2->click();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Writes().size(), before + 1);
    // Polling goes on after each write.
    const std::size_t reads = ReadDestinations().size();
    ASSERT_TRUE(ProcessUntil([&] { return ReadDestinations().size() >= reads + 2; }));
  }
}

// Another device that talks on the bus every 30 ms (more often than a read
// time-out) neither stops polling nor makes a write find the poller busy.
TEST_F(RegisterWrites, AWriteGoesOutWhileAnotherDeviceTalks) {
  Start(Names(1) + "<11.12.13.0A.0B.0C.08.01.01.00 - 07> #1#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1]\r\n" +
        Timeouts(5, 5, 5));
  std::atomic<bool> talking{true};
  std::thread other([&] {
    const SimBytes frame = DeviceSimulator::BuildFrame({0x21, 0x22, 0x23}, {0x31, 0x32, 0x33}, 7, 5, {1, 2, 0});
    while (talking.load()) {
      sim_->WriteNow(frame);
      std::this_thread::sleep_for(30ms);
    }
  });
  const std::size_t reads = ReadDestinations().size();
  const bool polled = ProcessUntil([&] { return ReadDestinations().size() >= reads + 5; }, 20000ms);
  SetNew(1, "x");
  form_->RegistersBtn2->click();
  const std::vector<std::string> written = Writes();
  const std::size_t readsAfterWrite = ReadDestinations().size();
  const bool pollingGoesOn = ProcessUntil([&] { return ReadDestinations().size() >= readsAfterWrite + 3; }, 20000ms);
  talking = false;
  other.join();
  EXPECT_TRUE(polled);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
  EXPECT_EQ(written, std::vector<std::string>{"07"});
  EXPECT_TRUE(pollingGoesOn);
}

// A device that never answers keeps the poller's step under way for longer
// than two seconds (the answer's read waits out its whole time-out): the busy
// box shows, the hold is let go and nothing is written.
TEST_F(RegisterWrites, StepLongerThanTwoSecondsLeavesTheWriteBusy) {
  Start(Names(1) + "<11.12.13.0A.0B.0C.08.01.01.00 - 07> #1#\r\n<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n" +
        Timeouts(5, 5, 5));
  sim_->SetResponder(nullptr);
  SetNew(1, "x");
  const std::size_t reads = ReadDestinations().size();
  ASSERT_TRUE(ProcessUntil([&] { return ReadDestinations().size() > reads; }));
  const auto started = Clock::now();
  form_->RegistersBtn2->click();
  EXPECT_GE(Clock::now() - started, 1900ms);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Система занята. Попробуйте еще раз"));
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(ButtonsEnabled());
  ASSERT_NE(form_->RegistersAutomat, nullptr);
  EXPECT_FALSE(form_->RegistersAutomat->HoldAsked());
}

// An error other than a passed-over row (the terminal log cannot be written)
// ends the row loop after the packet that raised it; the poller is let go and
// the buttons are enabled before the dispatcher's box shows it.
// Nothing the wire brings stops a write: row 1's request, and the device's
// answer to it, hold an array slice whose bounds are no numbers; both are
// listed with the analyser's mark, no box shows and row 2 goes out.
TEST_F(RegisterWrites, FramesTheAnalyserCannotRenderLetEveryRowGo) {
  Start(Names(2) + "<11.12.13.0A.0B.0C.08.14.08.00 - 52 00 01 5A 00 31 00 05> #1#\r\n" +
        "<11.12.13.0A.0B.0C.08.01.01.00 - 02> #2#\r\n" + Timeouts(5, 5, 5));
  sim_->SetResponder([](const SimFrame& frame) -> std::optional<SimAnswer> {
    if (frame.Valid() && frame.Command() == kWR && frame.DataType() == 0x14)
      return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {0x11, 0x12, 0x13}, 7, 0x14,
                                                   {0x52, 0x00, 0x01, 0x5A, 0x00, 0x31, 0x00, 0x05}));
    return Device(frame, 0);
  });
  SetNew(1, "x");
  SetNew(2, "x");
  TRegistersAutomat* poller = form_->RegistersAutomat;

  form_->RegistersBtn2->click();

  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"52 00 01 5A 00 31 00 05", "02"}));
  ASSERT_EQ(form_->RegistersAutomat, poller);
  ASSERT_TRUE(ProcessUntil([poller] { return !poller->IsHeld(); }));
  const std::vector<std::string> decoded = form_->Transport->DecodedLog()->Lines();
  EXPECT_EQ(form_->Transport->RawLog()->Lines().size(), decoded.size());
  EXPECT_EQ(std::count_if(decoded.begin(), decoded.end(),
                          [](const std::string& l) { return l.find("<invalid slice bounds") != std::string::npos; }),
            2);
}

// A current value that the grid shows in hexadecimal goes back to the device
// as the grid shows it: a template of row 2 that takes row 1's current value
// (no new value typed there) reads "0100" as 256, not as 100. Floating and
// date-time types cannot tell such digits apart and refuse them by name.
TEST_F(RegisterWrites, ACurrentValueShownInHexadecimalIsWrittenBackAsShown) {
  struct Case {
    const char* name;
    SimBytes word;          // the WORD the device holds in register 1
    std::string type;       // the placeholder's type in row 2's template
    std::string length;     // the template's length field
    std::string written;    // what row 2's WR carries; empty: refused
  };
  const Case cases[] = {
      {"WORD 0100", {0x00, 0x01}, "05", "03", "02 00 01"},
      {"WORD 04D2", {0xD2, 0x04}, "05", "03", "02 D2 04"},
      {"as DWORD", {0xFF, 0xFF}, "0B", "05", "02 FF FF 00 00"},
      {"as BYTE words", {0x7F, 0x00}, "01", "02", "02 7F"},
      {"as SINGLE", {0x00, 0x01}, "19", "05", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_.reset();  // a window of its own for each case
    boxes_.clear();
    sim_->Clear();
    const SimBytes word = c.word;
    sim_->SetResponder([word](const SimFrame& frame) -> std::optional<SimAnswer> {
      if (frame.Valid() && frame.Command() == kRD)
        return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, 5, {1, word[0], word[1]}));
      return Device(frame, 0);
    });
    ASSERT_NO_FATAL_FAILURE(Start(Names(2) + "<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1]\r\n" +
                                  "<11.12.13.0A.0B.0C.08.05." + c.length + ".00 - 02 %1:" + c.type + "%> #2#\r\n" +
                                  Timeouts(5, 5, 5)));
    form_->DoOperation(static_cast<TOperationCode>(static_cast<int>(TOperationCode::opToggleHex) + 1));  // WORD
    const std::string shown = Hex({word[1], word[0]});
    const std::string expectedShown = shown.substr(0, 2) + shown.substr(3, 2);
    ASSERT_TRUE(ProcessUntil(
        [&] { return form_->RegistersTable->Store()->CurrentValue(1) == expectedShown; }, 5000ms));
    SetNew(2, "x");
    form_->RegistersBtn2->click();
    if (c.written.empty()) {
      EXPECT_TRUE(Writes().empty());
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_TRUE(boxes_[0].text.contains(QString::fromUtf8("R1, строка 1, текущее значение в шестнадцатеричном виде: «") +
                                          QString::fromStdString(expectedShown) + QString::fromUtf8("»")))
          << boxes_[0].text.toStdString();
    } else {
      EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
      EXPECT_EQ(Writes(), std::vector<std::string>{c.written});
    }
  }
}

// A worker that ends for a reason nobody foresaw (here a read step whose row
// list holds a word that is no number) is not silent: one box names the mode
// and the reason, the status bar says so, and both selecting the device and
// choosing the mode's tab again start a new poller.
TEST_F(RegisterWrites, APollerThatEndsByItselfIsToldAndStartsAnew) {
  Start(Names(2) + "<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1 ,2]\r\n" + Timeouts(5, 5, 5));
  ASSERT_TRUE(ProcessUntil([this] { return form_->RegistersAutomat == nullptr && !boxes_.empty(); }));
  ProcessFor(100ms);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Режим РЕГИСТРЫ остановлен: в описании прибора номер строки «1 » не число"));
  EXPECT_EQ(boxes_[0].type, mtError);
  EXPECT_EQ(form_->StatusPanelText(1), QString::fromUtf8("РЕГИСТРЫ — остановлен"));

  // The same mode's tab chosen again (by way of the Terminal tab) starts a
  // new poller, which meets the same row list.
  const std::size_t asked = sim_->Requests().size();
  form_->ModePageControl->setCurrentIndex(3);
  EXPECT_EQ(form_->RegistersAutomat, nullptr) << "the Terminal tab starts nothing";
  form_->ModePageControl->setCurrentIndex(2);
  ASSERT_TRUE(ProcessUntil([&] { return boxes_.size() == 2; }));
  EXPECT_GT(sim_->Requests().size(), asked);

  // The description mended and selected again: polling goes on.
  WriteFileBytes("device.rst", Names(2) + "<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1,2]\r\n" + Timeouts(5, 5, 5));
  form_->RegistersBtn1->click();
  ASSERT_NE(form_->RegistersAutomat, nullptr);
  EXPECT_EQ(form_->StatusPanelText(1), QString::fromUtf8("РЕГИСТРЫ"));
  ASSERT_TRUE(ProcessUntil([this] { return form_->RegistersTable->Store()->CurrentValue(2) == "102"; }));
  EXPECT_NE(form_->RegistersAutomat, nullptr);
  EXPECT_EQ(boxes_.size(), 2u);
}

// A log that cannot be written stops no write: every row goes out, and one
// box, once the write has ended, names the file; autosave is off after it.
TEST_F(RegisterWrites, AnUnwritableLogLetsEveryRowGoAndIsReportedAfterTheWrite) {
  Start(Names(2) + "<11.12.13.0A.0B.0C.08.01.01.00 - 01> #1#\r\n<11.12.13.0A.0B.0C.08.01.01.00 - 02> #2#\r\n" +
        Timeouts(5, 5, 5));
  SetNew(1, "x");
  SetNew(2, "x");
  ASSERT_TRUE(std::filesystem::create_directory("VQPTest.trm"));  // appending to it fails
  form_->DoOperation(TOperationCode::opToggleAutosave);
  ASSERT_TRUE(form_->Autosave);
  bool writingAtBox = true;
  onBox_ = [&] { writingAtBox = form_->Flow.WriteRunning(); };

  form_->RegistersBtn2->click();
  ASSERT_TRUE(ProcessUntil([this] { return !boxes_.empty(); }));
  ProcessFor(100ms);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"01", "02"}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Не удалось записать в файл VQPTest.trm : это папка"));
  EXPECT_FALSE(writingAtBox);
  EXPECT_FALSE(form_->Autosave);
  EXPECT_FALSE(form_->N21->isChecked());
  EXPECT_FALSE(form_->N23->isChecked());
  EXPECT_TRUE(ButtonsEnabled());
}
// The poller held by a write comes back to its steps; a poller that has
// ended leaves the hold out and the write still goes.
TEST_F(RegisterWrites, WriteWithoutACurrentPoller) {
  Start(Names(1) + "<11.12.13.0A.0B.0C.08.01.01.00 - 09> #1#\r\n" + Timeouts(5, 5, 5));
  SetNew(1, "x");
  form_->RegistersAutomat->Terminate();
  ASSERT_TRUE(ProcessUntil([this] { return form_->RegistersAutomat == nullptr; }));
  form_->RegistersBtn2->click();
  EXPECT_EQ(Writes(), (std::vector<std::string>{"09"}));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(ButtonsEnabled());
}

// Outside Registers mode the write does nothing.
TEST_F(RegisterWrites, OutsideRegistersModeNothingIsWritten) {
  Start(Names(1) + "<11.12.13.0A.0B.0C.08.01.01.00 - 09> #1#\r\n" + Timeouts(5, 5, 5));
  SetNew(1, "x");
  form_->RequestedMode = omMaster;
  form_->DoOperation(TOperationCode::opSwitchMode);
  ASSERT_EQ(form_->Mode, omMaster);
  form_->DoOperation(TOperationCode::opWriteRegisters);
  ProcessUntil([] { return false; }, 100ms);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(boxes_.empty());
}

// Runs the message loop, as the program's main block does, until the window
// ends it (at most limit); each tick runs every 10 ms inside it, in every
// local loop too. Answers the loop's code, -1 when the limit passed first.
int RunMessageLoop(const std::function<void()>& tick, std::chrono::milliseconds limit = 20s) {
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, tick);
  ticks.start(10);
  QTimer limitTimer;
  limitTimer.setSingleShot(true);
  QObject::connect(&limitTimer, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  limitTimer.start(limit);
  return QCoreApplication::exec();
}

// An end from outside the window (a termination signal) while a write runs:
// the row under way goes on to the end of its pauses, no further row is sent,
// and only then the window closes, without the save question, and the message
// loop ends.
TEST_F(RegisterWrites, AnEndFromOutsideLetsOnlyTheRowUnderWayFinish) {
  Start(Names(3) + "<11.12.13.0A.0B.0C.08.01.01.00 - %1%> #1#\r\n<11.12.13.0A.0B.0C.08.01.01.00 - %2%> #2#\r\n" +
        "<11.12.13.0A.0B.0C.08.01.01.00 - %3%> #3#\r\n" + Timeouts(5, 300, 5));
  form_->show();
  for (int row = 1; row <= 3; ++row) SetNew(row, std::to_string(row));
  bool asked = false;
  bool writeRunningWhenAsked = false;
  QTimer::singleShot(0, form_.get(), [this] { form_->RegistersBtn2->click(); });
  const int code = RunMessageLoop([&] {
    // Inside the first row's pause after its request.
    if (asked || Writes().empty()) return;
    asked = true;
    writeRunningWhenAsked = form_->Flow.WriteRunning();
    form_->EndWithoutSaveQuestion();
    EXPECT_TRUE(form_->isVisible());  // not before the write has ended
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(writeRunningWhenAsked);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"01"}));
  EXPECT_FALSE(form_->Flow.WriteRunning());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(boxes_.empty());  // the save question is not asked
  EXPECT_FALSE(std::filesystem::exists("vqpt.ini"));
}

// An end from outside while a dialog is open: the dialog ends as cancelled
// and the program's message loop ends.
TEST_F(RegisterWrites, AnEndFromOutsideCancelsAnOpenDialog) {
  Start(Names(1) + "<11.12.13.0A.0B.0C.06.05.01.00 - 01> [1]\r\n@@ONECYCLEDELAY=20\r\n");
  form_->show();
  bool asked = false;
  QTimer::singleShot(0, form_.get(), [this] { form_->RegistersBtn3->click(); });
  const int code = RunMessageLoop([&] {
    if (asked || QApplication::activeModalWidget() == nullptr) return;
    asked = true;
    form_->EndWithoutSaveQuestion();
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(asked);
  EXPECT_EQ(form_->DeviceAddress, "");  // OK would have stored 255.255.255
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(std::filesystem::exists("vqpt.ini"));
}

}  // namespace

// The second process of StartFlagHolder: holds the named busy flag for a while.
int AppTestChildMode(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != kHoldFlagArgument) return -1;
  if (!SetBusyEvent(argv[2])) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  return ResetBusyEvent(argv[2]) ? 0 : 3;
}
