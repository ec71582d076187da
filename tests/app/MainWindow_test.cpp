// The main window: start-up order and the settings file, the refused port, the
// dispatcher's error box, the command line, the tab change with its workers,
// and closing with and without saving.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "FileSizeLimit.h"
#include "VQPParser.h"
#include "VQPRegistersA.h"
#include "VQPSlaveAR.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;

const char* const kDefaultSettings =
    "PortNumber=COM1\r\nTransferRate=9600\r\nStopBits=1\r\nParity=NONE\r\n"
    "ReadIntervalTimeout=1\r\nWriteIntervalTimeout=0\r\n";

// Each test runs in its own current directory with COM1 on a pseudo-terminal
// and every message box answered by the hook; the test makes the window (a
// /REG start without a description opens the device-selection dialog: it is
// cancelled).
class MainWindowTest : public WindowTest {
protected:
  MainWindowTest() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::Yes}) {}

  // Lets the command-line timer fire.
  void RunCommandLine() {
    ASSERT_TRUE(ProcessUntil([this] { return !form_->ReconfigureTimer->isActive(); }));
  }

  QString SettingsPath() const { return Path(QStringLiteral("vqpt.ini")); }
};

TEST_F(MainWindowTest, StartWithoutSettingsFileOpensCom1WithDefaults) {
  TMainForm& form = StartWindow();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Varkon Quorel Protocol - Отладчик 1.1.90.0005"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), form.windowTitle());
  EXPECT_EQ(form.size(), QSize(797, 560));
  EXPECT_EQ(form.minimumSize(), QSize(797, 554));

  ASSERT_TRUE(form.Channel);
  EXPECT_EQ(form.Channel->Status(), csOK);
  EXPECT_EQ(form.Channel->PortName(), "COM1");
  EXPECT_EQ(form.Channel->Speed(), "9600");
  EXPECT_EQ(form.Channel->StopBits(), "1");
  EXPECT_EQ(form.Channel->Parity(), "NONE");
  EXPECT_EQ(form.Channel->ReadInterval(), 1);
  EXPECT_EQ(form.Channel->WriteInterval(), 0);
  EXPECT_FALSE(QFile::exists(SettingsPath()));  // loading writes nothing

  ASSERT_TRUE(form.Parser && form.Transport);
  EXPECT_TRUE(form.Parser->DecodeRequests);
  EXPECT_TRUE(form.Parser->DecodeAnswers);
  EXPECT_EQ(form.Transport->Channel(), form.Channel.get());
  EXPECT_EQ(form.Transport->Parser(), form.Parser.get());
  EXPECT_TRUE(form.Transport->AnalysePackets());
  EXPECT_FALSE(form.Transport->AutoScroll());
  EXPECT_FALSE(form.Transport->LogToFile());
  EXPECT_EQ(form.Transport->LogFileName(), "VQPTest.trm");
  EXPECT_EQ(form.Transport->DecodedLogFileName(), "dcd_VQPTest.trm");

  EXPECT_EQ(form.Mode, omMaster);
  EXPECT_EQ(form.RequestedMode, omMaster);
  EXPECT_EQ(form.ModePageControl->currentIndex(), 0);
  EXPECT_EQ(form.SlaveRepeater, nullptr);
  EXPECT_EQ(form.RegistersAutomat, nullptr);
  EXPECT_FALSE(form.Autosave);
  EXPECT_FALSE(form.CmdLineDevice);
  EXPECT_TRUE(form.CmdLineDeviceFile.isEmpty());
  EXPECT_TRUE(form.DeviceAddress.empty());
  EXPECT_EQ(form.Description.OneStepDelay, 0);
  EXPECT_EQ(form.Description.OneCycleDelay, 0);
  EXPECT_EQ(form.Description.RegSendTimeout1, 1000);
  EXPECT_EQ(form.Description.RegSendTimeout2, 300);
  EXPECT_EQ(form.Description.RegSendTimeout3, 1000);
  EXPECT_DOUBLE_EQ(form.TerminalSplit, 0.5);
  for (TParamList* list : {form.Description.RegNames.get(), form.Description.RegWriteTemplates.get(), form.Description.ReadRequests.get(),
                           form.Description.ReadTargets.get(), form.Description.ReadSaveCommands.get()}) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0);
  }
  EXPECT_TRUE(form.InfoTimer->isActive());
  EXPECT_EQ(form.InfoTimer->interval(), 1000);
  EXPECT_FALSE(form.AutoTimer->isActive());
  EXPECT_TRUE(form.ReconfigureTimer->isActive());
  EXPECT_EQ(form.ReconfigureTimer->interval(), 100);
}

TEST_F(MainWindowTest, SettingsFileIsLoadedBeforeThePortOpens) {
  PtyPair com2("COM2", *pty_);
  WriteBytes(SettingsPath(),
            "PortNumber=com2\r\nTransferRate=19200\r\nStopBits=2\r\nparity=none\r\n"
            "ReadIntervalTimeout=5\r\nWriteIntervalTimeout=3\r\n");
  TMainForm& form = StartWindow();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(form.Channel->Status(), csOK);
  EXPECT_EQ(form.Channel->PortName(), "COM2");
  EXPECT_EQ(form.Channel->Speed(), "19200");
  EXPECT_EQ(form.Channel->StopBits(), "2");
  EXPECT_EQ(form.Channel->Parity(), "NONE");  // a pseudo-terminal keeps no parity
  EXPECT_EQ(form.Channel->ReadInterval(), 5);
  EXPECT_EQ(form.Channel->WriteInterval(), 3);
}

// A FIFO named vqpt.ini has no writer: opening it as a file would wait for one
// forever, before any window shows. It counts as a missing settings file. Should
// the start-up wait, a watchdog opens the FIFO's other end to end the test.
TEST_F(MainWindowTest, SettingsFileThatIsAFifoCountsAsMissing) {
  const std::string fifo = SettingsPath().toStdString();
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!started) {
      if (std::chrono::steady_clock::now() > deadline) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        released = true;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  TMainForm& form = StartWindow();
  started = true;
  watchdog.join();
  EXPECT_FALSE(released) << "the start-up waited on the FIFO";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(form.Channel->Status(), csOK);
  EXPECT_EQ(form.Channel->PortName(), "COM1");
  EXPECT_EQ(form.Channel->Speed(), "9600");
}

TEST_F(MainWindowTest, PacedSendKeepsItsPaceWhileTheWindowReads) {
  WriteBytes(SettingsPath(), "WriteIntervalTimeout=2\r\n");
  TMainForm& form = StartWindow();
  ASSERT_EQ(form.Channel->Status(), csOK);
  ASSERT_EQ(form.Channel->WriteInterval(), 2);
  const std::vector<unsigned char> bytes{0x01, 0x02, 0x03, 0x04, 0x05};

  std::int32_t count = static_cast<std::int32_t>(bytes.size());
  ASSERT_TRUE(form.Channel->Write(bytes.data(), count));
  // The window's thread now waits in a read of about 100 ms without running
  // its event loop, as a Master exchange does after its send: the bytes, due
  // within about 12 ms, have all left by the time it returns.
  std::vector<unsigned char> buf(100);
  std::uint32_t got = 0;
  EXPECT_TRUE(form.Channel->Read(buf.data(), static_cast<std::int32_t>(buf.size()), got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(pty_->ReadMaster(bytes.size(), 0), bytes);
  EXPECT_EQ(form.Channel->SendCount(), 0);
  EXPECT_EQ(form.Channel->Status(), csOK);
}

TEST_F(MainWindowTest, RefusedPortIsReportedBeforeTheWindowShows) {
  pty_->AddLink("COM9", Path(QStringLiteral("no-such-device")).toStdString());
  WriteBytes(SettingsPath(), "PortNumber=COM9\r\n");
  TMainForm& form = StartWindow();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Недопустимые парамеры COM-порта! Работа невозможна!\nПорт COM9 не "
                                           "существует: нет устройства ") +
                                Path(QStringLiteral("no-such-device")) + QStringLiteral("."));
  EXPECT_EQ(boxes_[0].type, mtError);
  EXPECT_EQ(boxes_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
  EXPECT_FALSE(boxes_[0].windowShown);
  EXPECT_EQ(form.Channel->Status(), csClosed);
  EXPECT_EQ(form.Mode, omMaster);
  EXPECT_EQ(form.ModePageControl->currentIndex(), 0);
  ASSERT_TRUE(form.Transport);  // the start-up went on after the box

  // A later change of the settings opens the port again, beside the window.
  form.PortSetupF->PortNumCBox->setCurrentIndex(0);
  ASSERT_TRUE(ProcessUntil([&] { return !form.PortReopenRunning(); }));
  EXPECT_EQ(form.Channel->Status(), csOK);
  EXPECT_EQ(boxes_.size(), 1u);
}

// A change of the port settings reopens the port beside the window: the
// event loop goes on during the drain, the port counts as closed until the
// open has succeeded (a write meanwhile is refused and nothing goes out; the
// commands that write wait for the reopen, PortReopen_test), and changes that
// come while it runs are folded into one more open with the settings that
// stand last.
TEST_F(MainWindowTest, SettingsChangesReopenBesideTheWindowAndFold) {
  TMainForm& form = StartWindow();
  form.show();
  form.DoOperation(TOperationCode::opSend);  // nothing to send: only the helper thread is made
  form.HdrTextLE->setText(QStringLiteral("01 02 03 0A 0B 0C 06 01 00 00"));
  ASSERT_EQ(form.Channel->Status(), csOK);
  std::set<std::string> speedsSeen;
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    speedsSeen.insert(form.Channel->Speed());
  });
  ticker.start();

  form.PortSetupF->SpeedCBox->setCurrentIndex(16);  // 115200
  ASSERT_TRUE(form.PortReopenRunning());
  EXPECT_EQ(form.Channel->Status(), csClosed);
  std::int32_t count = 1;
  const char byte = 0;
  EXPECT_FALSE(form.Channel->Write(&byte, count));
  // Three more changes while the first open has not been reported ended.
  ASSERT_TRUE(form.PortReopenRunning());
  for (int index : {13, 14, 15}) form.PortSetupF->SpeedCBox->setCurrentIndex(index);
  ASSERT_TRUE(ProcessUntil([&] { return !form.PortReopenRunning(); }));
  ticker.stop();

  EXPECT_EQ(form.Channel->Status(), csOK);
  EXPECT_EQ(form.Channel->Speed(), "57600");
  // The first open and one more: the settings between them were never opened.
  EXPECT_EQ(speedsSeen.count("115200"), 1u);
  EXPECT_EQ(speedsSeen.count("19200"), 0u);
  EXPECT_EQ(speedsSeen.count("38400"), 0u);
  EXPECT_GE(ticks, 40);  // the loop ran all along the two drains
  EXPECT_TRUE(pty_->ReadMaster(1, 50).empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowTest, DispatcherShowsOneErrorBoxAndGoesOn) {
  TMainForm& form = StartWindow();
  // A transfer rate that is no number makes the channel raise a conversion error.
  form.PortSetupF->SpeedCBox->addItem(QStringLiteral("fast"));
  form.PortSetupF->SpeedCBox->setCurrentIndex(form.PortSetupF->SpeedCBox->count() - 1);
  ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Ошибочное действие : "))) << boxes_[0].text.toStdString();
  EXPECT_EQ(boxes_[0].type, mtError);
  EXPECT_EQ(boxes_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes));

  // Codes without a command do nothing, and nothing escapes.
  boxes_.clear();
  for (int code : {1, 6, 37, 100, 255}) form.DoOperation(static_cast<TOperationCode>(code));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(form.Mode, omMaster);
}

TEST_F(MainWindowTest, ErrorBoxOnScreenHasTheErrorIconAndOneYesButton) {
  TMainForm& form = StartWindow();
  SetMessageDlgHook(nullptr);
  QString shownText;
  QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
  int buttonCount = 0;
  bool sawYes = false;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shownText = box->text();
    shownIcon = box->icon();
    buttonCount = static_cast<int>(box->buttons().size());
    QAbstractButton* yes = box->button(QMessageBox::Yes);
    sawYes = yes != nullptr;
    if (yes) yes->click();
    else box->reject();
  });
  closer.start();
  form.PortSetupF->SpeedCBox->addItem(QStringLiteral("fast"));
  form.PortSetupF->SpeedCBox->setCurrentIndex(form.PortSetupF->SpeedCBox->count() - 1);
  ProcessUntil([&] { return !shownText.isEmpty(); });
  closer.stop();
  EXPECT_TRUE(shownText.startsWith(QStringLiteral("Ошибочное действие : ")));
  EXPECT_EQ(shownIcon, QMessageBox::Critical);
  EXPECT_EQ(buttonCount, 1);
  EXPECT_TRUE(sawYes);
}

// Command lines that the window handles on its own, by the mode and tab they lead to.
struct TCommandLineCase {
  QStringList arguments;
  TOperatingMode mode;
  int tab;
};

class MainWindowCommandLineTest : public MainWindowTest, public ::testing::WithParamInterface<TCommandLineCase> {};

TEST_P(MainWindowCommandLineTest, IsReadOnceAfterStart) {
  const TCommandLineCase& c = GetParam();
  TMainForm& form = StartWindow(c.arguments);
  EXPECT_EQ(form.Mode, omMaster);  // nothing happens before the timer fires
  RunCommandLine();
  EXPECT_EQ(form.Mode, c.mode);
  EXPECT_EQ(form.RequestedMode, c.mode);
  EXPECT_EQ(form.ModePageControl->currentIndex(), c.tab);
  EXPECT_EQ(form.SlaveRepeater != nullptr, c.mode == omSlave);
  EXPECT_EQ(form.RegistersAutomat != nullptr, c.mode == omRegisters);
  EXPECT_TRUE(boxes_.empty());
  // Registers mode always runs with autoscroll, both check marks set.
  EXPECT_EQ(form.Transport->AutoScroll(), c.mode == omRegisters);
  EXPECT_EQ(form.N7->isChecked(), c.mode == omRegisters);
  EXPECT_EQ(form.N9->isChecked(), c.mode == omRegisters);
  // Once: a later tick never comes.
  ProcessFor(250ms);
  EXPECT_FALSE(form.ReconfigureTimer->isActive());
  EXPECT_EQ(form.Mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, MainWindowCommandLineTest,
    ::testing::Values(TCommandLineCase{{}, omMaster, 0}, TCommandLineCase{{QStringLiteral("")}, omMaster, 0},
                      TCommandLineCase{{QStringLiteral("/SLAVE")}, omSlave, 1},
                      TCommandLineCase{{QStringLiteral(" \t/sLaVe  "), QStringLiteral("ignored")}, omSlave, 1},
                      TCommandLineCase{{QStringLiteral("/SLAV")}, omMaster, 0},
                      TCommandLineCase{{QStringLiteral("SLAVE")}, omMaster, 0},
                      TCommandLineCase{{QStringLiteral("/REGS")}, omMaster, 0},
                      TCommandLineCase{{QStringLiteral("/reg")}, omRegisters, 2},
                      TCommandLineCase{{QStringLiteral(" /RegSimple ")}, omRegisters, 2}));

TEST_F(MainWindowTest, RegWithAnExistingFileRemembersIt) {
  const QString description = Path(QStringLiteral("device.rst"));
  WriteBytes(description, "");
  struct TCase {
    QString first;
    QString second;
    bool device;
    bool selectHidden;
  };
  const TCase cases[] = {
      {QStringLiteral("/REG"), QStringLiteral(" ") + description + QStringLiteral(" "), true, false},
      {QStringLiteral("/Reg"), Path(QStringLiteral("missing.rst")), false, false},
      {QStringLiteral("/REG"), Path(), false, false},  // a folder is no file
      {QStringLiteral("/REG"), QString(), false, false},
      {QStringLiteral("/regsimple"), description, true, true},
      {QStringLiteral("/REGSIMPLE"), QString(), false, true},
  };
  for (const TCase& c : cases) {
    QStringList arguments{c.first};
    if (!c.second.isNull()) arguments << c.second;
    TMainForm& form = StartWindow(arguments);
    RunCommandLine();
    SCOPED_TRACE(arguments.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(form.Mode, omRegisters);
    EXPECT_EQ(form.CmdLineDevice, c.device);
    EXPECT_EQ(form.CmdLineDeviceFile, c.device ? description : QString());
    EXPECT_EQ(form.RegistersBtn1->isHidden(), c.selectHidden);
    EXPECT_EQ(form.RegistersBtn1->isEnabled(), !c.selectHidden);
  }
}

TEST_F(MainWindowTest, TabChangeSwitchesModesAndWorkers) {
  TMainForm& form = StartWindow();
  RunCommandLine();

  form.ModePageControl->setCurrentIndex(1);
  EXPECT_EQ(form.Mode, omSlave);
  TSlaveAutoRepeater* responder = form.SlaveRepeater;
  ASSERT_NE(responder, nullptr);
  EXPECT_EQ(responder->Transport, form.Transport.get());

  // The Terminal tab leaves the mode and its worker alone.
  form.ModePageControl->setCurrentIndex(3);
  EXPECT_EQ(form.Mode, omSlave);
  EXPECT_EQ(form.RequestedMode, omSlave);
  EXPECT_EQ(form.SlaveRepeater, responder);
  EXPECT_FALSE(responder->Terminated());

  // Registers: the responder is asked to end, a poller starts with its own lists.
  form.Description.OneStepDelay = 25;
  form.Description.OneCycleDelay = -1;
  form.DeviceAddress = "1.2.3";
  form.Description.RegNames->AddText("reg");
  form.ModePageControl->setCurrentIndex(2);
  EXPECT_EQ(form.Mode, omRegisters);
  EXPECT_TRUE(responder->Terminated());
  TRegistersAutomat* poller = form.RegistersAutomat;
  ASSERT_NE(poller, nullptr);
  EXPECT_EQ(poller->StepDelay, 25);
  EXPECT_EQ(poller->CycleDelay, 0);  // -1 keeps the poller's own value
  EXPECT_EQ(poller->DeviceAddress, "1.2.3");
  ASSERT_TRUE(poller->Description.RegNames);
  EXPECT_NE(poller->Description.RegNames.get(), form.Description.RegNames.get());
  EXPECT_EQ(poller->Description.RegNames->Count(), 1);
  ASSERT_TRUE(ProcessUntil([&] { return form.SlaveRepeater == nullptr; }));

  // Registers, Master, Registers in quick succession: the first poller's end
  // touches only its own lists.
  form.ModePageControl->setCurrentIndex(0);
  EXPECT_EQ(form.Mode, omMaster);
  form.ModePageControl->setCurrentIndex(2);
  TRegistersAutomat* second = form.RegistersAutomat;
  ASSERT_NE(second, poller);
  ASSERT_TRUE(ProcessUntil([&] { return TWorkerThread::LiveCount() == 1; }));
  EXPECT_EQ(form.RegistersAutomat, second);
  EXPECT_TRUE(second->Description.RegNames && second->Description.ReadRequests && second->Description.ReadTargets && second->Description.ReadSaveCommands);
  EXPECT_EQ(second->Transport, form.Transport.get());
  EXPECT_FALSE(second->Terminated());
  EXPECT_EQ(form.Description.RegNames->Count(), 1);

  form.ModePageControl->setCurrentIndex(0);
  ASSERT_TRUE(ProcessUntil([&] { return form.RegistersAutomat == nullptr && TWorkerThread::LiveCount() == 0; }));
  EXPECT_EQ(form.Mode, omMaster);

  // Entering Registers mode with autoscroll on leaves it on; off turns it on.
  for (bool before : {true, false}) {
    if (form.Transport->AutoScroll() != before) form.DoOperation(TOperationCode::opToggleAutoScroll);
    form.ModePageControl->setCurrentIndex(2);
    EXPECT_TRUE(form.Transport->AutoScroll());
    EXPECT_TRUE(form.N7->isChecked() && form.N9->isChecked());
    form.ModePageControl->setCurrentIndex(0);
    EXPECT_TRUE(form.Transport->AutoScroll());  // leaving does not switch it back
  }
}

TEST_F(MainWindowTest, WorkerEndingByItselfKeepsTheModeUntilAnotherTabIsChosen) {
  TMainForm& form = StartWindow();
  RunCommandLine();
  form.ModePageControl->setCurrentIndex(1);
  ASSERT_NE(form.SlaveRepeater, nullptr);
  // The window did not ask: to it this worker ends by itself.
  form.SlaveRepeater->Terminate();
  ASSERT_TRUE(ProcessUntil([&] { return form.SlaveRepeater == nullptr; }));
  EXPECT_EQ(form.Mode, omSlave);
  EXPECT_EQ(form.ModePageControl->currentIndex(), 1);

  // Terminal, then Slave again: the mode is unchanged, so no new worker.
  form.ModePageControl->setCurrentIndex(3);
  form.ModePageControl->setCurrentIndex(1);
  EXPECT_EQ(form.SlaveRepeater, nullptr);
  EXPECT_TRUE(boxes_.empty());

  // Another mode's tab and back starts a new one.
  form.ModePageControl->setCurrentIndex(0);
  form.ModePageControl->setCurrentIndex(1);
  EXPECT_NE(form.SlaveRepeater, nullptr);
}

TEST_F(MainWindowTest, ClosingAsksAndSavesOnYesOnly) {
  struct TCase {
    QMessageBox::StandardButton answer;
    bool byExitCommand;
    bool savedBefore;
  };
  const TCase cases[] = {
      {QMessageBox::Yes, false, false},
      {QMessageBox::Yes, true, true},
      {QMessageBox::No, false, true},
      {QMessageBox::No, true, false},
      {QMessageBox::NoButton, false, true},  // the box closed without a choice
  };
  const std::string earlier = "PortNumber=COM1\r\nTransferRate=115200\r\n";
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    SCOPED_TRACE(c.byExitCommand);
    QFile::remove(SettingsPath());
    if (c.savedBefore) WriteBytes(SettingsPath(), earlier);
    TMainForm& form = StartWindow();
    RunCommandLine();
    form.show();
    form.ModePageControl->setCurrentIndex(1);  // a running responder is asked to end
    TSlaveAutoRepeater* responder = form.SlaveRepeater;
    ASSERT_NE(responder, nullptr);
    // After loading, pick a setting that differs from the file's.
    form.PortSetupF->SpeedCBox->setCurrentIndex(11);  // 9600
    boxes_.clear();
    boxAnswer_ = c.answer;
    if (c.byExitCommand)
      form.DoOperation(TOperationCode::opExit);
    else
      form.close();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Сохранить конфигурацию?"));
    EXPECT_EQ(boxes_[0].type, mtConfirmation);
    EXPECT_EQ(boxes_[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(responder->Terminated());
    EXPECT_FALSE(form.isVisible());  // the close is never cancelled
    if (c.answer == QMessageBox::Yes)
      EXPECT_EQ(ReadBytes(SettingsPath()), kDefaultSettings);
    else if (c.savedBefore)
      EXPECT_EQ(ReadBytes(SettingsPath()), earlier);
    else
      EXPECT_FALSE(QFile::exists(SettingsPath()));
    form_.reset();
  }
}

// A save of the settings that fails on exit is reported, the program ends all
// the same, and the settings saved before are still there for the next start.
TEST_F(MainWindowTest, FailedSettingsSaveOnExitIsReportedAndKeepsTheOldFile) {
  const std::string earlier = "PortNumber=COM1\r\nTransferRate=115200\r\n";
  WriteBytes(SettingsPath(), earlier);
  TMainForm& form = StartWindow();
  RunCommandLine();
  form.show();
  form.PortSetupF->SpeedCBox->setCurrentIndex(11);  // 9600, unlike the file
  boxes_.clear();
  boxAnswer_ = QMessageBox::Yes;
  {
    // The disk fills up after a few bytes of the new file.
    TFileSizeLimit limit(16);
    ASSERT_TRUE(limit.Active());
    form.close();
  }
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Сохранить конфигурацию?"));
  EXPECT_EQ(boxes_[1].text, QStringLiteral("Не удалось сохранить файл vqpt.ini : файл слишком велик"));
  EXPECT_EQ(boxes_[1].type, mtError);
  EXPECT_EQ(boxes_[1].buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ReadBytes(SettingsPath()), earlier);
  EXPECT_EQ(QDir(Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vqpt.ini")});
}

}  // namespace
