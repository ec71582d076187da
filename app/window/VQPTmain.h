#pragma once
// The main window: owns the channel, the transport, the analyser and the device
// description lists, and routes every command through DoOperation.
//
// The window is split across several source files; each marked section below
// is declared and defined by the file named in its opening comment. Controls are
// children of ClientArea (the central widget) and are placed by ArrangeControls
// with absolute geometry, never by Qt layouts.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "CommandFlow.h"
#include "Exceptions.h"
#include "FileErrorBox.h"
#include "OperationCode.h"
#include "RegistersGrid.h"
#include "VQPPacket.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QWidget;

class TCOMPortChannel;
struct TPortRefusal;
class TVQProtocolTransport;
class TVQPParser;
class TParamList;
class TPortSetupFrame;
class TSlaveAutoRepeater;
class TRegistersAutomat;
class TRAVEXAddrForm;
class THelperThread;
class TWorkerThread;

// Passes over one row of a register write; the row loop catches it and goes
// on with the next row.
class EBreakOperation : public Exception {
public:
  EBreakOperation() = default;
};

// The running mode of the window; only opSwitchMode changes TMainForm::Mode.
enum TOperatingMode : std::uint8_t { omMaster = 0, omSlave = 1, omRegisters = 2 };


class TMainForm : public QMainWindow {
public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Runs one command on the user-interface thread; shows the one error box
  // when an exception escapes it and never lets one out.
  void DoOperation(TOperationCode code);

  // The command line that ReconfigureTimerTimer reads (arguments after the
  // program name). Defaults to the process's own; tests may replace it before
  // the timer fires.
  void SetCommandLine(const QStringList& arguments) { CommandLine = arguments; }

  // ---- Fields (public so that the other window files and tests can reach them) ----
  std::unique_ptr<TCOMPortChannel> Channel;
  std::unique_ptr<TVQProtocolTransport> Transport;
  std::unique_ptr<TVQPParser> Parser;
  TOperatingMode Mode = omMaster;
  TOperatingMode RequestedMode = omMaster;
  TSlaveAutoRepeater* SlaveRepeater = nullptr;    // not owned: a worker releases itself
  TRegistersAutomat* RegistersAutomat = nullptr;  // not owned: a worker releases itself
  bool Autosave = false;
  bool CmdLineDevice = false;
  // The loaded device description: its five lists (RegNames, RegWriteTemplates,
  // ReadRequests, ReadTargets, ReadSaveCommands) and its settings
  // (OneStepDelay, OneCycleDelay, RegSendTimeout1..3). A poller gets a copy.
  TDeviceDescription Description;
  std::string DeviceAddress;     // "a.b.c", at most 255 characters; empty until first chosen
  // The bus-address dialog, made once by the program's main block and handed
  // over here; a window that was handed none makes its own on first use.
  QPointer<TRAVEXAddrForm> RAVEXAddrForm;
  // The flow of the commands: what may start now, what is kept for later
  // (wishes, held boxes, menu items chosen during a wait) and in which order
  // it runs once the command under way has ended. A register write counts
  // as running from its start to its end (the status refresh leaves panel
  // 2's progress text alone meanwhile).
  TCommandFlow Flow;
  QString CmdLineDeviceFile;     // at most 255 characters
  double TerminalSplit = 0.5;

  // ---- Controls created by this file ----
  QWidget* ClientArea = nullptr;  // the central widget: its size is the client width and height
  QTabWidget* ModePageControl = nullptr;
  QWidget* TabSheet1 = nullptr;  // Master
  QWidget* TabSheet2 = nullptr;  // Slave
  QWidget* TabSheet3 = nullptr;  // Registers
  QWidget* TabSheet4 = nullptr;  // Terminal
  QPlainTextEdit* SymbolTerminal = nullptr;
  // Slave tab: the grid shows the Slave table store, which the responder reads.
  QTableView* SlaveTable = nullptr;
  std::shared_ptr<class TSlaveTable> SlaveTableStore;
  class TSlaveTableModel* SlaveTableModel = nullptr;
  QPushButton* SlaveBtn1 = nullptr;
  QPushButton* SlaveBtn2 = nullptr;
  QPushButton* SlaveBtn3 = nullptr;
  QPushButton* SlaveBtn4 = nullptr;
  // Registers tab
  // A view over the grid's store (RegistersTable->Store()), which the poller fills.
  TRegistersGrid* RegistersTable = nullptr;
  QPushButton* RegistersBtn1 = nullptr;
  QPushButton* RegistersBtn2 = nullptr;
  QPushButton* RegistersBtn3 = nullptr;
  // Port settings
  QFrame* PortSetupPanel = nullptr;
  TPortSetupFrame* PortSetupF = nullptr;
  // Timers. InfoTimer's tick is connected by the terminal file, AutoTimer's by
  // the Master file. The paced send keeps time on the channel's own clock, a
  // thread that no read on this thread can hold up.
  QTimer* InfoTimer = nullptr;
  QTimer* AutoTimer = nullptr;
  QTimer* ReconfigureTimer = nullptr;

  // ---- Handlers of this file ----
  void FormCreate();
  void FormResize();
  void FormClose();
  void OnChangePortSettings();
  void ModePageControlChange();
  void ReconfigureTimerTimer();
  void SlaveRepeaterTerminated(TWorkerThread* worker);
  void RegistersAutomatTerminated(TWorkerThread* worker);
  // True while the running mode's worker has ended by itself (a fault): the
  // status bar says so until a new worker runs. Choosing that mode's tab
  // again, or (in Registers mode) selecting a device, starts a new one.
  bool WorkerStopped = false;
  void opConfigurePort();
  void opSwitchMode();
  void opExit();
  // True while a reopen of the port after a settings change runs beside the
  // window (the port counts as closed until it has succeeded).
  bool PortReopenRunning() const;
  // A command on the port (a Master send or receive, a register write) given
  // during a reopen waits for it in a local wait, so that it runs on the port
  // the new settings open instead of meeting a closed one.
  void WaitForPortReopen();

  // Ends the program as closing the window does, but without the question
  // whether to save the configuration ("vqpt.ini" stays as it is): for a
  // request to end from outside the window, such as a termination signal. An
  // open dialog counts as cancelled; a register write under way sends no
  // further row and ends first.
  void EndWithoutSaveQuestion();

  // The Slave table (window/VQPTmainSlave.cpp) and the Registers tab with its
  // device descriptions, register writes and bus-address dialog
  // (window/VQPTmainRegisters.cpp).
  void CreateSlaveControls();
  // The file dialogs of the Slave table (open, or save when Save) and of the
  // device descriptions, made for one use (dialogs/FileDialogs.h): the chosen
  // file's full name, empty when cancelled.
  QString ChooseSlaveTableFile(bool Save);
  QString ChooseDeviceDescriptionFile();
  void SlaveBtn1Click();
  void SlaveBtn2Click();
  // row: the data row, 0 for the first.
  void SlaveTableSetEditText(int column, int row, const QString& text);
  void opLoadSlaveTable();
  void opSaveSlaveTable();
  // Reads or writes a Slave table file (name in the file system's encoding).
  // A failed load or save leaves the table or the old file as it was; Error
  // then says why.
  bool LoadSlaveTable(const std::string& fileName);
  bool LoadSlaveTable(const std::string& fileName, int& error);
  bool SaveSlaveTable(const std::string& fileName);
  bool SaveSlaveTable(const std::string& fileName, int& error);
  void CreateRegistersControls();
  void RegistersTableClick();
  // Reads a device description into Description; False when the file is
  // missing (nothing changes) or could not be read to its end.
  bool LoadDeviceDescription(const QString& fileName);
  // The same, all or nothing: False, with Description as it was and Error
  // saying why, when the file is missing or could not be read to its end.
  bool LoadDeviceDescription(const QString& fileName, int& error);
  // Hands a poller after its Init the transport, the grid, a copy of the
  // description, the two delays (unless -1) and the address (unless empty).
  void SetUpRegistersAutomat(TRegistersAutomat* poller);
  void opSelectDevice();
  void opWriteRegisters();
  void opChangeAddress();
  // Fills Packet from a write template with the values of the Registers grid
  // (row 0: the header captions; a row: its new value, else its current one;
  // beyond the grid: what the store keeps there). False when the template
  // cannot be built or a value does not fit its type; the row is then passed
  // over.
  bool BuildWriteRequest(const std::string& Template, TVQPPacket& Packet);
  // A pause of a register write; it ends early once the program is to end.
  void PauseUnlessEnding(std::int32_t ms);
  // The value a write template's placeholder takes from a grid row, as above.
  std::function<std::string(std::int32_t)> WriteRowValues();
  // Whether that value is a current value shown in hexadecimal, read back so.
  std::function<bool(std::int32_t)> WriteRowShownHex();
  // Every value a write would send, read by its type before anything is sent.
  // False when one does not fit; a box has then named each of them.
  bool WriteValuesFit();
  // Enables or disables RegistersBtn1..3 together.
  void SetRegistersButtonsEnabled(bool enabled);
  // The bus-address dialog (RAVEXAddrForm, or the window's own).
  TRAVEXAddrForm* AddressDialog();

  // ==== Master mode (owned by window/VQPTmainMaster.cpp) ====
  QFrame* OutboxPanel = nullptr;
  QLabel* HdrTextLELabel = nullptr;
  QLineEdit* HdrTextLE = nullptr;
  QLabel* HdrCSPanel = nullptr;
  QLabel* BodyTextLELabel = nullptr;
  QLineEdit* BodyTextLE = nullptr;
  QLabel* BodyCSPanel = nullptr;
  QLabel* AllPacketTextLELabel = nullptr;
  QLineEdit* AllPacketTextLE = nullptr;
  QPushButton* SendBtn = nullptr;
  QPushButton* ReceiveBtn = nullptr;
  QCheckBox* AutoCB = nullptr;
  QLabel* AutoIntervalEditLabel = nullptr;
  QLineEdit* AutoIntervalEdit = nullptr;
  // Creates the Master tab's controls on TabSheet1 and connects their handlers
  // and AutoTimer's tick.
  void CreateMasterControls();
  void opSend();
  void opReceive();
  void opHeaderChanged();
  void opBodyChanged();
  // Handlers of the Master controls and of AutoTimer.
  void SendBtnClick();
  void ReceiveBtnClick();
  void HdrTextLEChange();
  void BodyTextLEChange();
  void AllPacketTextLEChange();
  void AutoCBClick();
  void AutoIntervalEditChange();
  void AutoTimerTimer();
  // While a Master exchange waits, the user can still untick the
  // auto-repeat, choose a mode tab and change the port settings: each acts
  // (or is carried out) by the end of the exchange.
  class TLiveInput MasterLiveInput();
  // The fields that only hold text (the Master fields, the interval, the
  // Slave table, the Registers grid, the Terminal tab's memo, the port
  // settings' two interval fields) take the user's keys during every wait,
  // for as long as the window lives; their changes start no command (a
  // register write takes its values once, when it starts; a settings change
  // is carried out once the command has ended).
  std::unique_ptr<class TLiveInput> FieldsLive;
  // Requests to open a menu (a click on the menu bar, a right click or the
  // menu key on a terminal list) pass every wait for the window's whole life:
  // an item chosen meanwhile is met by Flow.
  std::unique_ptr<class TLiveInput> MenusLive;

  // The largest frame: a longer whole-packet text is refused (MasterTexts reads the fields).
  static constexpr std::int32_t kSendBufferSize = 2066;
  // ==== end Master mode ====

  // ==== Terminal, menus, status bar (owned by window/VQPTmainTerminal.cpp) ====
  QWidget* TerminalPanel = nullptr;
  QListView* TerminalLB = nullptr;
  QSplitter* TerminalSplitter = nullptr;
  QListView* DecodeTerminalLB = nullptr;
  QMenu* TerminalPopupMenu = nullptr;
  QStatusBar* MainStatusBar = nullptr;
  QMenuBar* MainMenu = nullptr;
  QMenu* N1 = nullptr;   // "Терминал" submenu
  QMenu* N15 = nullptr;  // "Анализ пакетов" submenu
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;
  QAction* N4 = nullptr;
  QAction* N5 = nullptr;
  QAction* N6 = nullptr;
  QAction* N7 = nullptr;
  QAction* N8 = nullptr;
  QAction* N9 = nullptr;
  QAction* N10 = nullptr;
  QAction* N11 = nullptr;
  QAction* N12 = nullptr;
  QAction* N13 = nullptr;
  QAction* N14 = nullptr;
  QAction* N16 = nullptr;
  QAction* N17 = nullptr;
  QAction* N18 = nullptr;
  QAction* N19 = nullptr;
  QAction* N20 = nullptr;
  QAction* N21 = nullptr;
  QAction* N22 = nullptr;
  QAction* N23 = nullptr;
  QAction* N24 = nullptr;
  QAction* N25 = nullptr;
  QAction* N101 = nullptr;
  QAction* N102 = nullptr;
  QAction* N103 = nullptr;
  QAction* N104 = nullptr;
  QAction* N105 = nullptr;
  QAction* N106 = nullptr;
  QAction* N107 = nullptr;
  QAction* N108 = nullptr;
  QAction* N109 = nullptr;
  QAction* N110 = nullptr;
  QAction* N111 = nullptr;
  QAction* N112 = nullptr;
  QAction* N113 = nullptr;
  QAction* N114 = nullptr;
  QAction* N201 = nullptr;
  QAction* N202 = nullptr;
  QAction* N203 = nullptr;
  QAction* N204 = nullptr;
  QAction* N205 = nullptr;
  QAction* N206 = nullptr;
  QAction* N207 = nullptr;
  QAction* N208 = nullptr;
  QAction* N209 = nullptr;
  QAction* N210 = nullptr;
  QAction* N211 = nullptr;
  QAction* N212 = nullptr;
  QAction* N213 = nullptr;
  QAction* N214 = nullptr;
  // Creates TerminalPanel with both lists and the splitter, the pop-up menu
  // and the status bar; connects InfoTimer's tick.
  void CreateTerminalControls();
  // Creates MainMenu with every item and its handler.
  void CreateMenus();
  // Hands the transport the raw and decoded terminal lists (called right after
  // Transport is created).
  void AttachTerminalLogs();
  void opSaveTerminal();
  void opToggleAutoScroll();
  void opRefreshStatus();
  void opClearTerminal();
  void opToggleDecodeRequests();
  void opToggleDecodeAnswers();
  void opToggleAlignElements();
  void opLoadParseTable();
  void opToggleAutosave();
  // A line could not be appended to a terminal log file: the transport has
  // switched autosave off, the menu follows, and the one box names the file.
  void LogFileFailed(const std::string& fileName, int error);
  void opToggleHex(TOperationCode code);
  // The four panels of MainStatusBar: 0 time, 1 mode name, 2 port state (also the
  // register write's progress), 3 the loaded device description or description table.
  QLabel* StatusPanels[4] = {};
  // Panel 2's text for the port: an open under way, settings refused, or the
  // channel's status.
  QString PortStateText() const;
  void SetStatusPanelText(int panel, const QString& text);
  QString StatusPanelText(int panel) const;
  // The line stores behind TerminalLB and DecodeTerminalLB (what the transport logs to).
  class TTerminalListModel* RawTerminalLines() const;
  class TTerminalListModel* DecodedTerminalLines() const;
  // Menu item and timer handlers: each runs its command through DoOperation.
  void N3Click();
  void N4Click();
  void N6Click();
  void N7Click();
  void N8Click();
  void N9Click();
  void N11Click();
  void N12Click();
  void N13Click();  // wired to no item (N13 is a separator)
  void N14Click();
  void N16Click();  // wired to no item (N16 is a separator)
  void N18Click();
  void N19Click();
  void N21Click();
  void N23Click();
  void N25Click();
  // N101Click..N114Click and N201Click..N214Click: the hexadecimal items, index 0..13.
  void N101Click(int index);
  void N201Click(int index);
  void InfoTimerTimer();
  // ==== end Terminal, menus, status bar ====

  // ==== Layout (owned by window/VQPTmainLayout.cpp) ====
  void ArrangeControls();
  void TerminalSplitterMoved();
  // ==== end Layout ====

protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void CreateControls();
  // Starts an open of the port with the frame's settings on PortReopener.
  void StartPortReopen();
  void ShowPortRefused(const TPortRefusal& refusal);
  // Shows a box now, or (held back by Flow) once no command waits.
  void ShowWhenNoCommandWaits(std::function<void()> show);
  static QString ExceptionMessage(std::exception_ptr error);
  void StartSlaveRepeater();
  void StartRegistersAutomat();
  // The current worker of mode ended by itself with error: the one box that
  // names the mode and the reason, and the status bar.
  void WorkerEndedByItself(TOperatingMode mode, std::exception_ptr error);
  static QString WorkerEndReason(std::exception_ptr error);
  // A worker of the running mode runs (again).
  void NoteWorkerRuns();
  void EndCurrentWorker();
  void ShowOperationError(const QString& message);
  // The error box of a file that could not be loaded, saved or written: its
  // name as the user knows it and the system's reason for the errno.
  void ShowFileError(TFileAction action, const QString& fileName, int error);
  // The same box, shown from the event loop once no command waits: for a
  // failure that a worker or the transport reports through a posted call.
  void ShowFileErrorLater(TFileAction action, const QString& fileName, int error);
  // A box for news that a posted call brings (a worker's failure or end):
  // shown from the event loop, once no command waits.
  void ShowBoxLater(std::function<void()> show);
  // Lives as long as the window: calls posted from other threads look at it
  // before they touch the window.
  std::shared_ptr<void> AliveToken = std::make_shared<int>(0);

  // Carries out, in Flow's order, what was kept while a command ran, once none runs.
  void RunWishes();
  // Queues RunWishes when something is kept.
  void PostWishes();

  QStringList CommandLine;
  // FormCreate has run: settings changes from here on reopen the port beside the window.
  bool Created = false;
  // The thread that reopens the port.
  std::unique_ptr<THelperThread> PortReopener;
  // The last open that ended was refused (or raised); one that succeeds clears it.
  bool PortRefused = false;
};

// The window's caption in the build's edition.
QString MainFormCaption();
// A mode's name as the status bar shows it.
QString ModeName(TOperatingMode mode);
