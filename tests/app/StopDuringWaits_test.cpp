// A command that waits (a Master exchange with a device that never answers, a
// register write with long pauses) never takes the user's wish to stop away:
// unticking the auto-repeat, a mode tab, a change of the port settings and a
// close of the window given during a Master exchange take effect by the end
// of that exchange; a close during a register write lets only the row under
// way finish and then asks the save question; an end from outside (SIGTERM)
// ends the program within a few seconds, whatever pauses a description sets.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
// Clicks take the window system's road: to the window, which picks the widget.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest/QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "DeviceFrames.h"
#include "LocalWait.h"
#include "RegistersStore.h"
#include "SignalWatcher.h"
#include "WindowFixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildArgument = "--stop-scenario";
constexpr std::uint8_t kWR = 8;

const QString kSaveQuestion = QString::fromUtf8("Сохранить конфигурацию?");

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The auto-repeat's request: RD of register 1, one BYTE of data.
void StartAutoRepeat(TMainForm& form, const QString& interval) {
  form.HdrTextLE->setText(QStringLiteral("010203 0A0B0C 06 05 0100"));
  form.BodyTextLE->setText(QStringLiteral("01"));
  form.AutoIntervalEdit->setText(interval);
  form.AutoCB->setChecked(true);
}

// Three registers, each with a write template, no read step (the poller only
// idles, so a write is never refused as busy), and the write's three pauses.
std::string WriteDescription(int t1, int t2, int t3) {
  std::string text;
  for (int n = 1; n <= 3; ++n) text += "{R" + std::to_string(n) + "} #" + std::to_string(n) + "#\r\n";
  for (int n = 1; n <= 3; ++n)
    text += "<11.12.13.0A.0B.0C.08.01.01.00 - %" + std::to_string(n) + "%> #" + std::to_string(n) + "#\r\n";
  return text + "@@REGSENDTIMEOUT1=" + std::to_string(t1) + "\r\n@@REGSENDTIMEOUT2=" + std::to_string(t2) +
         "\r\n@@REGSENDTIMEOUT3=" + std::to_string(t3) + "\r\n";
}

// The window system's request to close the window, as a click on its close
// box gives it: to the window, which hands it to the widget.
void WindowSystemClose(QWidget* widget) {
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  QCoreApplication::sendEvent(widget->windowHandle(), &close);
}

// ---- Master exchanges against a silent device ----

enum class TStop { Untick, SlaveTab, Close, SpeedChange };

struct TStopCase {
  const char* name;
  TStop stop;
};

void PrintTo(const TStopCase& c, std::ostream* out) { *out << c.name; }

class StopDuringMasterExchange : public WindowTest, public ::testing::WithParamInterface<TStopCase> {
protected:
  StopDuringMasterExchange()
      : WindowTest({.Show = true, .SettleMs = 30, .BoxAnswer = QMessageBox::No, .Device = true}) {}

  std::size_t Requests() const { return sim_->Requests().size(); }
  int Questions() const {
    int n = 0;
    for (const TBoxSeen& box : boxes_)
      if (box.text == kSaveQuestion) ++n;
    return n;
  }
};

// The auto-repeat at 1 ms on a device that never answers keeps the window
// inside an exchange's wait nearly all the time. Each stop is given by the
// window system's own input while a receive waits out its time-out (about two
// seconds), and takes effect by the end of that exchange.
TEST_P(StopDuringMasterExchange, TakesEffectByTheEndOfTheExchange) {
  const TStopCase& c = GetParam();
  const std::string speedBefore = form_->Channel->Speed();
  StartAutoRepeat(*form_, QStringLiteral("1"));

  // Given from inside the wait: a timer is all that runs there.
  Clock::time_point given{};
  std::size_t requestsWhenGiven = 0;
  QTimer giver;
  giver.setInterval(20);
  QObject::connect(&giver, &QTimer::timeout, [&] {
    if (!CommandWaiting() || Requests() < 2) return;
    giver.stop();
    requestsWhenGiven = Requests();
    given = Clock::now();
    switch (c.stop) {
      case TStop::Untick: QTest::mouseClick(form_->AutoCB, Qt::LeftButton); break;
      case TStop::SlaveTab: {
        QTabBar* tabs = form_->ModePageControl->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        break;
      }
      case TStop::Close: WindowSystemClose(form_.get()); break;
      case TStop::SpeedChange:
        form_->PortSetupF->SpeedCBox->setFocus();
        QTest::keyClick(form_->PortSetupF->SpeedCBox, Qt::Key_Down);
        break;
    }
  });
  giver.start();

  const auto done = [&] {
    switch (c.stop) {
      case TStop::Untick: return !form_->AutoCB->isChecked() && !CommandWaiting() && !form_->AutoTimer->isActive();
      case TStop::SlaveTab: return form_->Mode == omSlave;
      case TStop::Close: return Questions() == 1 && !form_->isVisible();
      case TStop::SpeedChange:
        return form_->Channel->Speed() != speedBefore && form_->Channel->Status() == csOK;
    }
    return false;
  };
  ASSERT_TRUE(ProcessUntil([&] { return given != Clock::time_point{}; }, 20s)) << "no exchange waited";
  // One exchange: the send, then a read of at most its time-out.
  const bool tookEffect = ProcessUntil(done, 6s);
  const long long took = MsSince(given);
  std::printf("[ %s ] took effect %lld ms after it was given\n", c.name, took);
  ASSERT_TRUE(tookEffect);
  // No later than the end of the exchange under way: at most one more request.
  EXPECT_LE(Requests(), requestsWhenGiven + 1);

  if (c.stop == TStop::SpeedChange) {
    // Not a stop: the repetition goes on at the new speed.
    EXPECT_TRUE(form_->AutoCB->isChecked());
    const std::size_t now = Requests();
    EXPECT_TRUE(ProcessUntil([&] { return Requests() > now; }, 6s));
    return;
  }
  // Nothing more goes out.
  const std::size_t after = Requests();
  ProcessFor(2500ms);
  EXPECT_EQ(Requests(), after);
  EXPECT_EQ(Questions(), c.stop == TStop::Close ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringMasterExchange,
                         ::testing::Values(TStopCase{"Untick", TStop::Untick}, TStopCase{"SlaveTab", TStop::SlaveTab},
                                           TStopCase{"Close", TStop::Close},
                                           TStopCase{"SpeedChange", TStop::SpeedChange}),
                         [](const ::testing::TestParamInfo<TStopCase>& testInfo) { return std::string(testInfo.param.name); });

// The Send and Receive buttons are not among the live controls: a click
// during the exchange does nothing, now or afterwards. The header field only
// holds text: the keys typed into it meanwhile reach it.
TEST_F(StopDuringMasterExchange, ClicksDuringTheExchangeStartNothing) {
  form_->HdrTextLE->setText(QStringLiteral("010203 0A0B0C 06 05 0100"));
  form_->BodyTextLE->setText(QStringLiteral("01"));
  const QString header = form_->HdrTextLE->text();
  bool given = false;
  QTimer::singleShot(200, [&] {
    given = CommandWaiting();
    QTest::mouseClick(form_->SendBtn, Qt::LeftButton);
    QTest::mouseClick(form_->ReceiveBtn, Qt::LeftButton);
    form_->HdrTextLE->setFocus();
    form_->HdrTextLE->end(false);
    QTest::keyClicks(form_->HdrTextLE, QStringLiteral("FF"));
  });
  QTest::mouseClick(form_->ReceiveBtn, Qt::LeftButton);
  EXPECT_TRUE(given);
  ProcessFor(300ms);
  EXPECT_FALSE(CommandWaiting());
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_EQ(form_->HdrTextLE->text(), header + QStringLiteral("FF"));
}

// ---- Register writes ----

class StopDuringWrite : public WindowTest {
protected:
  StopDuringWrite() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::No, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    // Every write is acknowledged at once.
    sim_->SetResponder(AcknowledgeWrites);
  }

  std::size_t WriteFrames() const {
    std::size_t n = 0;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid() && f.Command() == kWR) ++n;
    return n;
  }
};

// A close of the window given just after the first row went out: that row
// finishes, no further row is sent, and the window then closes as it would
// have, with the save question asked once.
TEST_F(StopDuringWrite, CloseLetsTheRowUnderWayFinishThenAsks) {
  WriteFileBytes("device.rst", WriteDescription(200, 600, 600));
  StartWindow({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  form_->show();
  ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
  for (int row = 1; row <= 3; ++row) form_->RegistersTable->Store()->SetNewValue(row, std::to_string(row));

  Clock::time_point closed{};
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (WriteFrames() < 1) return;
    closer.stop();
    closed = Clock::now();
    WindowSystemClose(form_.get());
  });
  closer.start();
  form_->DoOperation(TOperationCode::opWriteRegisters);
  ASSERT_NE(closed, Clock::time_point{}) << "the write ended before the close was given";
  EXPECT_FALSE(form_->Flow.WriteRunning());
  // The question comes once the write has ended, and its answer is followed.
  const bool asked = ProcessUntil([&] { return !form_->isVisible(); }, 8s);
  std::printf("[ close ] window closed %lld ms after the close was given\n", MsSince(closed));
  ASSERT_TRUE(asked);
  EXPECT_EQ(WriteFrames(), 1u);
  int questions = 0;
  for (const TBoxSeen& box : boxes_)
    if (box.text == kSaveQuestion) ++questions;
  EXPECT_EQ(questions, 1);
  EXPECT_FALSE(QFile::exists(QStringLiteral("vqpt.ini")));
}

// ---- The end from outside, on a program of its own ----

struct TEndCase {
  const char* name;
  const char* scenario;
};

void PrintTo(const TEndCase& c, std::ostream* out) { *out << c.name; }

class EndFromOutside : public ::testing::TestWithParam<TEndCase> {};

// The program (this test program started again as a window program, see
// AppTestChildMode) runs the scenario; SIGTERM comes once its first frame has
// reached the line. It ends within a few seconds by its ordinary road: the
// exchange under way finishes, the write's 15 s pauses are cut.
TEST_P(EndFromOutside, SigtermDuringACommandEndsTheProgramSoon) {
  const TEndCase& c = GetParam();
  const TempFolder temp("vqpt-stop");
  ASSERT_TRUE(temp.Valid());
  WriteFileBytes(temp.File("device.rst"), WriteDescription(100, 15000, 15000));
  PtyPair pty("COM1");

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(temp.Path().c_str()) != 0) ::_exit(126);
    const char* argv[] = {self.c_str(), kChildArgument, c.scenario, nullptr};
    ::execve(self.c_str(), const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The first request (a write, or the auto-repeat's read) is on the line.
  const std::vector<unsigned char> first = pty.ReadMaster(10, 30000);
  if (first.size() < 10) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    FAIL() << "the program sent nothing";
  }
  // Well inside the command: the write's long pause, the auto-repeat's read.
  std::this_thread::sleep_for(300ms);
  ::kill(child, SIGTERM);
  const auto sent = Clock::now();
  int status = 0;
  bool ended = false;
  while (MsSince(sent) < 30000) {
    pty.DrainMaster();
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  const long long took = MsSince(sent);
  std::printf("[ %s ] ended %lld ms after SIGTERM\n", c.name, took);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the program was still running 30 s after SIGTERM";
  // Ended by its own road, after the signal's call had run.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 100 + SIGTERM);
  EXPECT_LT(took, 10000);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EndFromOutside,
                         ::testing::Values(TEndCase{"AutoRepeatOnASilentDevice", "auto"},
                                           TEndCase{"WriteWithLongPauses", "write"}),
                         [](const ::testing::TestParamInfo<TEndCase>& testInfo) { return std::string(testInfo.param.name); });

}  // namespace

// The second process of EndFromOutside: the window as the program makes it,
// with the end signals watched as the program watches them, running the
// scenario "auto" (the auto-repeat at 1 ms) or "write" (a three-row write of
// the description in the current folder). Exits with 100 + the signal that
// ended it, or 1 when none did.
int AppTestChildMode(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != kChildArgument) return -1;
  const std::string scenario = argv[2];
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // A box would wait for a click nobody gives: it is answered at once.
  SetMessageDlgHook([](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
    std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
    return QMessageBox::No;
  });
  int received = 0;
  {
    TMainForm form;
    if (scenario == "write") form.SetCommandLine({QStringLiteral("/REG"), QStringLiteral("device.rst")});
    TSignalWatcher endSignals([&form](int) { form.EndWithoutSaveQuestion(); });
    form.show();
    QTimer starter;
    starter.setInterval(20);
    QObject::connect(&starter, &QTimer::timeout, [&] {
      if (scenario == "auto") {
        starter.stop();
        StartAutoRepeat(form, QStringLiteral("1"));
      } else if (form.RegistersTable->Store()->RowCount() == 4 && !CommandWaiting()) {
        // The description is loaded and its load has ended.
        starter.stop();
        for (int row = 1; row <= 3; ++row) form.RegistersTable->Store()->SetNewValue(row, std::to_string(row));
        form.DoOperation(TOperationCode::opWriteRegisters);
      }
    });
    starter.start();
    QApplication::exec();
    received = endSignals.Received();
  }
  SetMessageDlgHook(nullptr);
  return received != 0 ? 100 + received : 1;
}
