#include "VQPTmain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <exception>
#include <memory>

// The packet header comes before the channel's: <termios.h> defines macros
// (B0, ...) that clash with its parameter names.
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "COMPortSetupFile.h"
#include "Edition.h"
#include "Exceptions.h"
#include "FileErrorBox.h"
#include "HelperThread.h"
#include "LocalWait.h"
#include "MessageDlg.h"
#include "ParamList.h"
#include "PortRefusedBox.h"
#include "UiQueue.h"
#include "VQPParser.h"
#include "RegistersSteps.h"
#include "VQPRegistersA.h"
#include "VQPSlaveAR.h"
#include "WindowFonts.h"

namespace {

// The terminal log file; the decoded log is "dcd_" before its file-name part.
constexpr const char* kLogFileName = "VQPTest.trm";

// Outer size at start per edition, and the smallest size in both.
constexpr int kStartWidthRu = 797;
constexpr int kStartHeightRu = 560;
constexpr int kStartWidthEn = 1022;
constexpr int kStartHeightEn = 653;
constexpr int kMinWidth = 797;
constexpr int kMinHeight = 554;

// Tab indices of ModePageControl.
constexpr int kMasterTab = 0;
constexpr int kSlaveTab = 1;
constexpr int kRegistersTab = 2;

// The name of the decoded log: the directory part of the raw log's name, then
// "dcd_", then its file-name part.
std::string DecodedLogName(const std::string& logName) {
  const auto slash = logName.find_last_of('/');
  if (slash == std::string::npos) return "dcd_" + logName;
  return logName.substr(0, slash + 1) + "dcd_" + logName.substr(slash + 1);
}

// Command-line texts lose blanks and control characters at both ends.
QString TrimControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 32) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

// Upper-cases the letters a to z only.
QString UpperAscii(QString text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c >= u'a' && c <= u'z') text[i] = QChar(c - u'a' + u'A');
  }
  return text;
}

void SetChecked(QAction* item, bool checked) {
  if (item) item->setChecked(checked);
}

// What the command flow cannot see for itself: the local waits, and the
// dialogs, boxes and pop-ups of the program.
TCommandFlow::TProbes WindowProbes() {
  return TCommandFlow::TProbes{
      .Waiting = [] { return CommandWaiting(); },
      .DialogOpen =
          [] { return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr; },
      .Wake = [] { WakeLocalWaits(); }};
}

}  // namespace

QString MainFormCaption() {
  return Ed("Varkon Quorel Protocol - Отладчик 1.1.90.0005", "Varkon Quorel Protocol - Debugger 1.1.90.0004e");
}

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), Flow(WindowProbes()), PortReopener(std::make_unique<THelperThread>()) {
  CommandLine = QCoreApplication::arguments().mid(1);
  CreateControls();
  // Keys typed into a field during a command's wait reach it (see FieldsLive).
  FieldsLive = std::make_unique<TLiveInput>(
      std::initializer_list<QWidget*>{HdrTextLE, BodyTextLE, AllPacketTextLE, AutoIntervalEdit, SlaveTable, RegistersTable,
                                      SymbolTerminal, PortSetupF->ReadIntervalEd, PortSetupF->WriteIntervalEd});
  MenusLive = std::make_unique<TLiveInput>(std::initializer_list<QWidget*>{MainMenu, TerminalLB, DecodeTerminalLB},
                                           TLiveKind::Menus);
  FormCreate();
  // A close asked for while a command waits is carried out once it has ended.
  KeepCloseRequests(this, [this] { Flow.WishClose(); });
}

TMainForm::~TMainForm() {
  KeepCloseRequests(this, nullptr);
  // Calls still queued for this window find it gone.
  AliveToken.reset();
  // Workers use the transport and the channel: they end first, then a reopen
  // of the port still under way.
  // Once every worker is asked to end, none starts an exchange; the port's
  // close ends the one under way at once instead of after its read time-out.
  TWorkerThread::ShutdownAll([this] {
    if (Channel) Channel->Close();
  });
  SlaveRepeater = nullptr;
  RegistersAutomat = nullptr;
  PortReopener.reset();
  if (InfoTimer) InfoTimer->stop();
  if (AutoTimer) AutoTimer->stop();
  if (ReconfigureTimer) ReconfigureTimer->stop();
  Transport.reset();
  Channel.reset();
  Parser.reset();
}

// The window definition: every control with its initial settings. Positions
// and sizes that depend on the window are set by ArrangeControls.
void TMainForm::CreateControls() {
  setFont(DialogFont(11));

  if (kEnglishEdition)
    resize(kStartWidthEn, kStartHeightEn);
  else
    resize(kStartWidthRu, kStartHeightRu);
  setMinimumSize(kMinWidth, kMinHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }

  ClientArea = new QWidget(this);
  ClientArea->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(ClientArea);

  ModePageControl = new QTabWidget(ClientArea);
  ModePageControl->setObjectName(QStringLiteral("ModePageControl"));
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  TabSheet3 = new QWidget;
  TabSheet4 = new QWidget;
  ModePageControl->addTab(TabSheet1, Ed("Мастер", "Master"));
  ModePageControl->addTab(TabSheet2, Ed("Ведомый", "Slave"));
  ModePageControl->addTab(TabSheet3, Ed("Регистры", "Registers"));
  ModePageControl->addTab(TabSheet4, Ed("Терминал", "Terminal"));
  ModePageControl->setGeometry(0, 0, kMinWidth, 130);
  SymbolTerminal = new QPlainTextEdit(TabSheet4);
  SymbolTerminal->setObjectName(QStringLiteral("SymbolTerminal"));

  InfoTimer = new QTimer(this);
  InfoTimer->setInterval(1000);
  AutoTimer = new QTimer(this);
  // A coarse timer may fire up to 5 % early: the pause between two exchanges
  // of the auto-repeat is never shorter than the interval the field shows.
  AutoTimer->setTimerType(Qt::PreciseTimer);
  AutoTimer->setInterval(1000);
  ReconfigureTimer = new QTimer(this);
  ReconfigureTimer->setInterval(100);
  connect(ReconfigureTimer, &QTimer::timeout, this, [this] { ReconfigureTimerTimer(); });

  CreateMasterControls();
  CreateSlaveControls();
  CreateRegistersControls();
  CreateTerminalControls();
  CreateMenus();

  PortSetupPanel = new QFrame(ClientArea);
  PortSetupPanel->setObjectName(QStringLiteral("PortSetupPanel"));
  PortSetupPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PortSetupPanel->setLineWidth(1);
  PortSetupF = new TPortSetupFrame(PortSetupPanel);
  PortSetupF->setObjectName(QStringLiteral("PortSetupF"));
  PortSetupF->move(1, 1);
  PortSetupPanel->setGeometry(0, 0, kMinWidth, PortSetupF->height() + 2);

  connect(ModePageControl, &QTabWidget::currentChanged, this, [this](int) { ModePageControlChange(); });
}

void TMainForm::FormCreate() {
  // The title of the application and of the window.
  QGuiApplication::setApplicationDisplayName(MainFormCaption());
  setWindowTitle(MainFormCaption());

  // The channel; its paced send runs on the channel's own clock.
  Channel = std::make_unique<TCOMPortChannel>();

  // The port settings: defaults, the change event, then the settings file,
  // whose end opens the port once (and shows the refusal before the window).
  PortSetupF->FillDefaults();
  PortSetupF->OnChange = [this](QObject*) { OnChangePortSettings(); };
  PortSetupF->LoadFromFile(kPortSettingsFileName);
  // Lines of the file that could not be taken are named once, before a Yes on
  // exit saves what stands in their place.
  if (!PortSetupF->LinesNotTaken().empty())
    MessageDlg(PortSetupF->LinesNotTakenText(), mtWarning, QMessageBox::Yes, nullptr);

  // The analyser, decoding both directions, with the edition's BYTE rule.
  Parser = std::make_unique<TVQPParser>(kEnglishEdition ? TVQPInnerByteItems::PerRendering
                                                        : TVQPInnerByteItems::PerValue);
  Parser->DecodeRequests = true;
  Parser->DecodeAnswers = true;

  // The transport on the channel, logging to both lists; autoscroll follows
  // its menu item, which starts unticked.
  Transport = std::make_unique<TVQProtocolTransport>(Channel.get());
  AttachTerminalLogs();
  Transport->SetAutoScroll(N7 ? N7->isChecked() : false);
  Transport->SetParser(Parser.get());
  Transport->SetAnalysePackets(true);
  Transport->SetLogFileName(kLogFileName);
  Transport->SetDecodedLogFileName(DecodedLogName(kLogFileName));
  Transport->SetLogToFile(false);
  // A log file that fails reaches the window from whichever thread logged:
  // through the queue to this thread, and only while this window lives.
  Transport->SetLogFileFailureHandler(
      [this, alive = std::weak_ptr<void>(AliveToken)](const std::string& fileName, int error) {
        TUiQueue::Post(0, [this, alive, fileName, error] {
          if (alive.lock()) LogFileFailed(fileName, error);
        });
      });

  // No description yet: five empty lists, and the register write pauses
  // 1000, 300 and 1000 ms until a description sets its own.
  Description = TDeviceDescription();
  Description.RegSendTimeout1 = 1000;
  Description.RegSendTimeout2 = 300;
  Description.RegSendTimeout3 = 1000;

  // The menu items show the switches as they start.
  SetChecked(N18, Parser->DecodeRequests);
  SetChecked(N11, Parser->DecodeRequests);
  SetChecked(N19, Parser->DecodeAnswers);
  SetChecked(N12, Parser->DecodeAnswers);
  SetChecked(N7, Transport->AutoScroll());
  SetChecked(N9, Transport->AutoScroll());

  // Auto-repeat off at 1000 ms (the field's change handler sets the interval).
  AutoTimer->stop();
  if (AutoIntervalEdit) AutoIntervalEdit->setText(QStringLiteral("1000"));

  // Autosave off.
  Autosave = false;
  SetChecked(N21, false);
  SetChecked(N23, false);

  // The Master tab, without the tab-change event: the mode is Master already.
  {
    const QSignalBlocker quiet(ModePageControl);
    ModePageControl->setCurrentIndex(kMasterTab);
  }

  // The terminal lists share the width equally; no device named on the command line yet.
  TerminalSplit = 0.5;
  CmdLineDevice = false;
  CmdLineDeviceFile.clear();

  // The command line is read once the message loop runs.
  ReconfigureTimer->start();

  // The status refresh starts once everything it reads exists.
  InfoTimer->start();
  // From here on a settings change reopens the port beside the window.
  Created = true;
}

void TMainForm::FormResize() { ArrangeControls(); }

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMainForm::FormClose() {
  if (!Flow.CloseBegins()) return;
  // No auto-repeat exchange under the question: its wait would take the
  // clicks meant for the question's buttons.
  if (AutoTimer) AutoTimer->stop();
  EndCurrentWorker();
  if (Flow.EndingWithoutQuestion()) return;
  const auto answer =
      MessageDlg(Ed("Сохранить конфигурацию?", "Save configuration?"), mtConfirmation,
                 QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
  // An end from outside while the question was open saves nothing either.
  if (answer == QMessageBox::Yes && !Flow.EndingWithoutQuestion()) {
    int error = 0;
    // The program ends all the same; the box says that the old settings stay.
    if (!PortSetupF->SaveToFile(kPortSettingsFileName, error))
      ShowFileError(TFileAction::Save, QFile::decodeName(kPortSettingsFileName), error);
  }
}

void TMainForm::EndWithoutSaveQuestion() {
  Flow.WishEnd();
  // A command that waits in local loops would have them cut short by leaving
  // every loop, and its calls on the port would run on without their waits:
  // the command ends first, after its exchange under way (a register write
  // skips its remaining pauses and rows), and the end follows from
  // RunWishes, as a close by the window does. A dialog, the write's "busy"
  // box included, is left at once.
  if (Flow.Busy() && QApplication::activeModalWidget() == nullptr) return;
  close();
  // Leaves every running event loop, those of open dialogs too (they return
  // as cancelled), and the message loop, whose end takes the program down.
  QCoreApplication::exit(0);
}

void TMainForm::OnChangePortSettings() { DoOperation(TOperationCode::opConfigurePort); }

void TMainForm::ModePageControlChange() {
  switch (ModePageControl->currentIndex()) {
    case kMasterTab: RequestedMode = omMaster; break;
    case kSlaveTab: RequestedMode = omSlave; break;
    case kRegistersTab: RequestedMode = omRegisters; break;
    default: break;  // the Terminal tab leaves the mode as it is
  }
  // A tab chosen while a Master exchange waits: the mode changes as soon as
  // that exchange has ended, never beside it.
  if (Flow.Busy()) {
    Flow.WishModeSwitch();
    return;
  }
  DoOperation(TOperationCode::opSwitchMode);
  ArrangeControls();
}

void TMainForm::PostWishes() {
  if (!Flow.HasKept()) return;
  QMetaObject::invokeMethod(this, [this] { RunWishes(); }, Qt::QueuedConnection);
}

void TMainForm::RunWishes() {
  // Flow gives nothing while a command runs or waits, a held box shows or
  // the window closes: the end of that posts this again.
  for (;;) {
    TCommandFlow::TNext next = Flow.TakeNext();
    switch (next.What) {
      case TCommandFlow::TNext::None:
        return;
      case TCommandFlow::TNext::EndWithoutQuestion:
        EndWithoutSaveQuestion();
        return;
      case TCommandFlow::TNext::PortChange:
        DoOperation(TOperationCode::opConfigurePort);
        break;
      case TCommandFlow::TNext::ModeSwitch:
        DoOperation(TOperationCode::opSwitchMode);
        ArrangeControls();
        break;
      case TCommandFlow::TNext::Box: {
        // The auto-repeat starts nothing until it has been answered, and a
        // box given meanwhile waits its turn.
        struct TShown {
          TCommandFlow& flow;
          ~TShown() { flow.HeldBoxShown(); }
        } shown{Flow};
        next.Show();
        break;
      }
      case TCommandFlow::TNext::MenuItem:
        DoOperation(next.Code);
        break;
      case TCommandFlow::TNext::Close:
        // Asks the question and ends the program, as the close would have done.
        close();
        return;
    }
  }
}

void TMainForm::ReconfigureTimerTimer() {
  // A command waiting in its local loop: the timer stays on and the command
  // line is read once the command has ended.
  if (Flow.Busy()) return;
  ReconfigureTimer->stop();
  const QString first = UpperAscii(TrimControls(CommandLine.value(0)));
  if (first.isEmpty()) return;

  if (first == QLatin1String("/REG") || first == QLatin1String("/REGSIMPLE")) {
    const QString second = TrimControls(CommandLine.value(1));
    RequestedMode = omRegisters;
    {
      const QSignalBlocker quiet(ModePageControl);
      ModePageControl->setCurrentIndex(kRegistersTab);
    }
    DoOperation(TOperationCode::opSwitchMode);
    ArrangeControls();
    // Only a regular file that reads to its end counts: a pipe or a device
    // is never waited on. A name that is there but cannot be read is said so
    // before the dialog opens in its place, as it opens for a name that is
    // not there.
    int error = ENOENT;
    if (!second.isEmpty()) {
      TDeviceDescription trial;
      ::LoadDeviceDescription(QFile::encodeName(second).toStdString(), trial, error);
    }
    if (error == 0) {
      CmdLineDevice = true;
      CmdLineDeviceFile = second.left(255);
    } else {
      CmdLineDevice = false;
      CmdLineDeviceFile.clear();
      if (error != ENOENT) ShowFileError(TFileAction::Load, second, error);
    }
    DoOperation(TOperationCode::opSelectDevice);
    if (first == QLatin1String("/REGSIMPLE")) {
      RegistersBtn1->setEnabled(false);
      RegistersBtn1->setVisible(false);
    }
  } else if (first == QLatin1String("/SLAVE")) {
    RequestedMode = omSlave;
    {
      const QSignalBlocker quiet(ModePageControl);
      ModePageControl->setCurrentIndex(kSlaveTab);
    }
    DoOperation(TOperationCode::opSwitchMode);
    ArrangeControls();
  }
}

void TMainForm::DoOperation(TOperationCode code) {
  // A command that waits keeps the window alive, so timer ticks, workers'
  // posted calls and some of the user's input still arrive: Flow says which
  // commands start inside it, which are kept for its end, and which are
  // thrown away.
  if (Flow.Admit(code) != TCommandFlow::TAdmission::Run) return;
  Flow.CommandBegins();
  struct TDepth {
    TMainForm* form;
    ~TDepth() {
      if (form->Flow.CommandEnds()) form->PostWishes();
    }
  } depth{this};
  try {
    switch (code) {
      case TOperationCode::opConfigurePort: opConfigurePort(); break;
      case TOperationCode::opSend: opSend(); break;
      case TOperationCode::opReceive: opReceive(); break;
      case TOperationCode::opSaveTerminal: opSaveTerminal(); break;
      case TOperationCode::opToggleAutoScroll: opToggleAutoScroll(); break;
      case TOperationCode::opPacketTextChanged: break;
      case TOperationCode::opHeaderChanged: opHeaderChanged(); break;
      case TOperationCode::opBodyChanged: opBodyChanged(); break;
      case TOperationCode::opRefreshStatus: opRefreshStatus(); break;
      case TOperationCode::opClearTerminal: opClearTerminal(); break;
      case TOperationCode::opSwitchMode: opSwitchMode(); break;
      case TOperationCode::opLoadSlaveTable: opLoadSlaveTable(); break;
      case TOperationCode::opSaveSlaveTable: opSaveSlaveTable(); break;
      case TOperationCode::opToggleDecodeRequests: opToggleDecodeRequests(); break;
      case TOperationCode::opToggleDecodeAnswers: opToggleDecodeAnswers(); break;
      case TOperationCode::opToggleAlignElements: opToggleAlignElements(); break;
      case TOperationCode::opLoadParseTable: opLoadParseTable(); break;
      case TOperationCode::opToggleAutosave: opToggleAutosave(); break;
      case TOperationCode::opSelectDevice: opSelectDevice(); break;
      case TOperationCode::opWriteRegisters: opWriteRegisters(); break;
      case TOperationCode::opChangeAddress: opChangeAddress(); break;
      case TOperationCode::opExit: opExit(); break;
      default: {
        const auto value = static_cast<std::uint8_t>(code);
        if (value >= static_cast<std::uint8_t>(TOperationCode::opToggleHex) &&
            value <= static_cast<std::uint8_t>(TOperationCode::opToggleHexLast))
          opToggleHex(code);
        // Code 1 and codes above 36 do nothing.
        break;
      }
    }
  } catch (...) {
    ShowOperationError(ExceptionMessage(std::current_exception()));
  }
}

QString TMainForm::ExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return ToQ(e.Message());
  } catch (const std::exception& e) {
    return ToQ(e.what());
  } catch (...) {
    return QString();
  }
}

void TMainForm::ShowOperationError(const QString& message) {
  try {
    // A failing auto-repeat exchange is switched off before its box shows: the
    // next exchange would otherwise bring its box the moment this one closes,
    // and the user could never reach the check box.
    if (Flow.ErrorBoxInAutoExchange() && AutoCB && AutoCB->isChecked()) AutoCB->setChecked(false);
    MessageDlg(Ed("Ошибочное действие : ", "Operation error : ") + message, mtError, QMessageBox::Yes,
               isVisible() ? this : nullptr);
  } catch (...) {
    // Nothing may leave the dispatcher.
  }
}

void TMainForm::ShowFileError(TFileAction action, const QString& fileName, int error) {
  ShowFileErrorBox(action, fileName, error, isVisible() ? this : nullptr);
}

void TMainForm::ShowFileErrorLater(TFileAction action, const QString& fileName, int error) {
  ShowBoxLater([this, action, fileName, error] { ShowFileError(action, fileName, error); });
}

void TMainForm::ShowBoxLater(std::function<void()> show) {
  // Never from the posted call that brings the news (a box there would
  // deliver later calls inside it), and never inside a command's wait.
  QTimer::singleShot(0, this, [this, show = std::move(show)]() mutable { ShowWhenNoCommandWaits(std::move(show)); });
}

namespace {

// One open of the port: the frame's settings, read when it starts, and its outcome.
struct TPortOpen {
  std::string port, speed, stopBits, parity;
  std::int32_t readInterval = 0;
  std::int32_t writeInterval = 0;
  bool opened = false;
  TPortRefusal refusal;
  std::exception_ptr error;

  void Run(TCOMPortChannel& channel) {
    opened = channel.Open(port, speed, stopBits, parity, std::string(), std::string(), readInterval, writeInterval);
    if (!opened) refusal = channel.Refusal();
  }
};

TPortOpen PortOpenOf(const TPortSetupFrame& frame) {
  TPortOpen open;
  open.port = frame.PortNumber();
  open.speed = frame.Speed();
  open.stopBits = frame.StopBit();
  open.parity = frame.Parity();
  open.readInterval = frame.ReadInterval();
  open.writeInterval = frame.WriteInterval();
  return open;
}

}  // namespace

void TMainForm::opConfigurePort() {
  if (!Created) {
    // At start-up the window is not shown yet: the open runs here, so that a
    // refusal is reported before the window appears.
    TPortOpen open = PortOpenOf(*PortSetupF);
    PortRefused = true;  // and so it stays when the open raises
    open.Run(*Channel);
    PortRefused = !open.opened;
    if (!open.opened) ShowPortRefused(open.refusal);
    return;
  }
  // The open with its drain runs beside the window. Changes that come while
  // it runs are folded into one more open, with the settings that stand when
  // it ends.
  if (PortReopener->Busy()) {
    Flow.WishReopen();
    return;
  }
  StartPortReopen();
}

bool TMainForm::PortReopenRunning() const { return PortReopener && PortReopener->Busy(); }

void TMainForm::WaitForPortReopen() {
  // The reopen's end reaches this thread as a posted call, which ends the wait
  // (or starts the one more open that changes made meanwhile asked for).
  if (PortReopenRunning()) WaitWithoutInputUntil([this] { return !PortReopenRunning(); });
}

void TMainForm::StartPortReopen() {
  // A change folded in while the last open ran is this open.
  Flow.TakeReopenWish();
  auto open = std::make_shared<TPortOpen>(PortOpenOf(*PortSetupF));
  TCOMPortChannel* channel = Channel.get();
  // The open's first step, here and now: from this moment the port counts as
  // closed, so whatever this thread tries next meets a closed port. It ends a
  // read or write under way at once and waits for nothing else.
  channel->Close();
  PortReopener->Start(
      [channel, open] {
        try {
          open->Run(*channel);
        } catch (...) {
          open->error = std::current_exception();
        }
      },
      [this, open] {
        if (Flow.TakeReopenWish()) {
          StartPortReopen();
          return;
        }
        // Only the open that stands last is reported; the status bar first,
        // before a box can hold this thread.
        PortRefused = !open->opened;
        DoOperation(TOperationCode::opRefreshStatus);
        if (open->error) {
          const QString message = ExceptionMessage(open->error);
          ShowWhenNoCommandWaits([this, message] { ShowOperationError(message); });
        } else if (!open->opened) {
          ShowWhenNoCommandWaits([this, refusal = open->refusal] { ShowPortRefused(refusal); });
        }
      });
  // The status bar says at once that the port is being opened.
  DoOperation(TOperationCode::opRefreshStatus);
}

void TMainForm::ShowPortRefused(const TPortRefusal& refusal) {
  MessageDlg(PortRefusedText(refusal), mtError, QMessageBox::Yes, isVisible() ? this : nullptr);
}

void TMainForm::ShowWhenNoCommandWaits(std::function<void()> show) {
  // A box inside a command's wait would hold the command up (and under the
  // auto-repeat the next exchange's wait would follow it at once): it is kept
  // and shown by RunWishes the moment the command has ended. Boxes kept
  // earlier come first.
  if (Flow.BoxMustWait()) {
    Flow.KeepBox(std::move(show));
    PostWishes();
    return;
  }
  show();
}

void TMainForm::EndCurrentWorker() {
  if (Mode == omSlave && SlaveRepeater) SlaveRepeater->Terminate();
  if (Mode == omRegisters && RegistersAutomat) RegistersAutomat->Terminate();
}

void TMainForm::opSwitchMode() {
  if (Mode == RequestedMode) {
    // The mode's tab chosen again after its worker ended by itself: a new
    // one starts (the Terminal tab leaves it as it is).
    const int modeTab = Mode == omSlave ? kSlaveTab : Mode == omRegisters ? kRegistersTab : kMasterTab;
    if (WorkerStopped && ModePageControl->currentIndex() == modeTab) {
      if (Mode == omSlave && !SlaveRepeater) StartSlaveRepeater();
      if (Mode == omRegisters && !RegistersAutomat) StartRegistersAutomat();
    }
    return;
  }
  EndCurrentWorker();
  WorkerStopped = false;
  switch (RequestedMode) {
    case omMaster:
      Mode = omMaster;
      break;
    case omSlave:
      StartSlaveRepeater();
      Mode = omSlave;
      break;
    case omRegisters:
      StartRegistersAutomat();
      if (!Transport->AutoScroll()) DoOperation(TOperationCode::opToggleAutoScroll);
      Mode = omRegisters;
      break;
  }
}

void TMainForm::StartSlaveRepeater() {
  auto worker = std::make_unique<TSlaveAutoRepeater>();
  worker->SetOnTerminate(this, [this](TWorkerThread* ended) { SlaveRepeaterTerminated(ended); });
  worker->Transport = Transport.get();
  worker->SetTables(SlaveTableStore);
  worker->Start();
  // A worker that did not start is released here; one that runs releases itself.
  SlaveRepeater = worker.release();
  NoteWorkerRuns();
}

void TMainForm::StartRegistersAutomat() {
  auto worker = std::make_unique<TRegistersAutomat>();
  worker->Init();
  worker->SetOnTerminate(this, [this](TWorkerThread* ended) { RegistersAutomatTerminated(ended); });
  worker->OnValueFileFailed = [this](const std::string& fileName, int error) {
    ShowFileErrorLater(TFileAction::Write, QFile::decodeName(QByteArray::fromStdString(fileName)), error);
  };
  // The poller gets copies of its own, never shared with a poller that is ending.
  SetUpRegistersAutomat(worker.get());
  worker->Start();
  RegistersAutomat = worker.release();
  NoteWorkerRuns();
}

void TMainForm::SlaveRepeaterTerminated(TWorkerThread* worker) {
  if (worker != SlaveRepeater) return;
  SlaveRepeater = nullptr;
  if (worker->EndError() && !worker->Terminated()) WorkerEndedByItself(omSlave, worker->EndError());
}

void TMainForm::RegistersAutomatTerminated(TWorkerThread* worker) {
  auto* poller = static_cast<TRegistersAutomat*>(worker);
  poller->FreeLists();
  poller->Transport = nullptr;
  poller->SetColumns(nullptr);
  if (poller != RegistersAutomat) return;
  RegistersAutomat = nullptr;
  if (worker->EndError() && !worker->Terminated()) WorkerEndedByItself(omRegisters, worker->EndError());
}

void TMainForm::NoteWorkerRuns() {
  if (!WorkerStopped) return;
  WorkerStopped = false;
  // The status bar stops saying so at once, not at the next second.
  opRefreshStatus();
}

QString TMainForm::WorkerEndReason(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ERegistersTargetError& e) {
    return Ed("в описании прибора номер строки «%1» не число", "the device description's row number \"%1\" is no number")
        .arg(ToQ(e.Item));
  } catch (...) {
  }
  const QString message = ExceptionMessage(error);
  return message.isEmpty() ? Ed("непредвиденная ошибка", "unexpected error") : message;
}

void TMainForm::WorkerEndedByItself(TOperatingMode mode, std::exception_ptr error) {
  // Only the running mode's own worker: one that ended after a mode change
  // has been replaced and is of no concern to the user.
  if (mode != Mode) return;
  WorkerStopped = true;
  DoOperation(TOperationCode::opRefreshStatus);
  const QString text = Ed("Режим %1 остановлен: %2", "%1 mode stopped: %2").arg(ModeName(mode), WorkerEndReason(error));
  ShowBoxLater([this, text] { MessageDlg(text, mtError, QMessageBox::Ok, isVisible() ? this : nullptr); });
}

void TMainForm::opExit() { close(); }
