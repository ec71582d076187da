// Terminal lists, menus and status bar of the main window.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>

#include <QEvent>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The packet header comes before the channel's: <termios.h> defines macros
// (B0, ...) that clash with its parameter names.
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"
#include "CommandHold.h"
#include "Edition.h"
#include "Exceptions.h"
#include "FileDialogs.h"
#include "RegularFile.h"
#include "TerminalListModel.h"
#include "TerminalListView.h"
#include "VQPParser.h"
#include "VQPSlaveAR.h"
#include "VQPTmain.h"
#include "WindowFonts.h"
#include "WorkerThread.h"

namespace {

// The number of hex display switches. The same index picks the type name below, the main menu item
// N101..N114, the pop-up item N201..N214 and the Parser->ShowHex flag.
constexpr int kHexSwitches = 14;

// Type names of the hexadecimal items, in switch order, with their codes.
constexpr std::array<const char*, kHexSwitches> kHexItemTypes = {
    "BYTE (1)",          "WORD (5)",          "SHORTINT (7)",  "INTEGER (9)",        "DWORD (11)",
    "L_SINGLE (13)",     "S_SINGLE (15)",     "SINGLE IEEE-754 (25)", "M_SINGLE (27)", "LONG_DATETIME (31)",
    "Ravex_ADDR (33)",   "BCD_LONG_DATETIME (35)", "BCD_BYTE (37)", "QWORD (39)"};

// Builds a switch caption from the type name, a separator and the shared caption text. For index 1
// it gives "WORD (5) - " and then that text. For index 0 in the pop-up it gives "BYTE (1)- " and
// then the text.
QString HexItemCaption(int index, bool popup) {
  // The pop-up twin of the BYTE item has no blank before its dash.
  const QString separator = (popup && index == 0) ? QStringLiteral("- ") : QStringLiteral(" - ");
  // The index must lie in [0, kHexSwitches), because std::array's [] does no bounds check. Both
  // callers pass their loop counter 0..13.
  return QString::fromLatin1(kHexItemTypes[static_cast<std::size_t>(index)]) + separator +
         Ed("отображать как hex", "show as hex");
}

// Each channel status maps to one fixed text. A value outside the three cases falls through to the
// empty string below.
QString ChannelStatusText(TChannelStatus status) {
  switch (status) {
    case csOK: return Ed("Настройки порта OK", "Port settings OK");
    case csClosed: return Ed("Недопустимые парамеры COM-порта! Работа невозможна!", "Invalid port settings!");
    case csFailed: return Ed("Последняя операция обмена завершилась ошибкой!", "Last operation FAILED!");
  }
  return QString();
}

// The locale's long time format without its time-zone field: the time of day as a desktop
// shows it in its clock.
QString LongTimeFormat() {
  // Copies the format but drops each unquoted 't', the Qt time-zone field. Quote characters are
  // kept, so quoted literal text passes through whole. Example: "HH:mm:ss t" becomes "HH:mm:ss ",
  // and after trimming "HH:mm:ss".
  const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    result += c;
  }
  result = result.trimmed();
  // A format left empty after stripping falls back to a fixed 24-hour pattern.
  return result.isEmpty() ? QStringLiteral("HH:mm:ss") : result;
}

// Adds a captioned action and returns it, so the caller can store it in its member and connect it.
QAction* AddItem(QMenu* menu, const QString& caption, bool checkable) {
  QAction* item = menu->addAction(caption);
  item->setCheckable(checkable);
  return item;
}

// The saved lists' base name: the chosen name without the extension of its file-name part.
QString WithoutExtension(const QString& fileName) {
  // Only a dot after the last '/' counts as an extension. "/tmp/log.dmp" gives "/tmp/log".
  // "/tmp/a.b/log" stays unchanged, since its dot comes before the slash. With no dot at all, -1
  // is not greater than the slash position, so the name stays unchanged.
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? fileName.left(dot) : fileName;
}

// The lines, each followed by CR LF.
std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  // Adds up each line plus two bytes for CR LF, so the reserve below makes one allocation. An
  // empty vector gives an empty string.
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Runs a function when the mouse button is let go over the watched widget: the end of a
// drag of the splitter's bar.
class TDragEndFilter : public QObject {
public:
  // The parent owns the filter, so it is deleted together with the splitter.
  TDragEndFilter(QObject* parent, std::function<void()> onDragEnd)
      : QObject(parent), onDragEnd_(std::move(onDragEnd)) {}

protected:
  // Fires on any button release over the watched handle, including a plain click with no drag. It
  // returns the base result, so the release still reaches the handle and the drag ends normally.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) onDragEnd_();
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> onDragEnd_;
};

// Keeps a main menu item and its pop-up twin showing the same check state.
void SetBoth(QAction* mainItem, QAction* popupItem, bool checked) {
  mainItem->setChecked(checked);
  popupItem->setChecked(checked);
}

}  // namespace

QString ModeName(TOperatingMode mode) {
  switch (mode) {
    case omMaster: return Ed("МАСТЕР", "MASTER");
    case omSlave: return Ed("ВЕДОМЫЙ", "SLAVE");
    case omRegisters: return Ed("РЕГИСТРЫ", "REGISTERS");
  }
  return QString();
}

void TMainForm::CreateTerminalControls() {
  TerminalPanel = new QWidget(ClientArea);
  TerminalPanel->setObjectName(QStringLiteral("TerminalPanel"));
  TerminalSplitter = new QSplitter(Qt::Horizontal, TerminalPanel);
  TerminalSplitter->setObjectName(QStringLiteral("TerminalSplitter"));
  TerminalSplitter->setHandleWidth(4);
  TerminalSplitter->setChildrenCollapsible(false);
  TerminalSplitter->setOpaqueResize(true);
  // The lists are created without a parent; addWidget below reparents them into the splitter.
  auto* raw = new TTerminalListBox;
  raw->setObjectName(QStringLiteral("TerminalLB"));
  auto* decoded = new TTerminalListBox;
  decoded->setObjectName(QStringLiteral("DecodeTerminalLB"));
  TerminalSplitter->addWidget(raw);
  TerminalSplitter->addWidget(decoded);
  // RawTerminalLines and DecodedTerminalLines static_cast these members back to TTerminalListBox,
  // so they must keep holding that type.
  TerminalLB = raw;
  DecodeTerminalLB = decoded;
  // The end of a drag of the bar between the lists.
  TerminalSplitter->handle(1)->installEventFilter(
      new TDragEndFilter(TerminalSplitter, [this] { TerminalSplitterMoved(); }));

  // One pop-up menu serves both lists; it is attached to each list below.
  TerminalPopupMenu = new QMenu(this);
  TerminalPopupMenu->setObjectName(QStringLiteral("TerminalPopupMenu"));
  // Mirrors the main menu's N21, and toggles the same autosave command.
  N23 = AddItem(TerminalPopupMenu, Ed("Автозапись терминала", "Terminal autosave"), true);
  N22 = TerminalPopupMenu->addSeparator();
  N8 = AddItem(TerminalPopupMenu, Ed("Очистить окно терминала", "Clear terminal window"), false);
  N9 = AddItem(TerminalPopupMenu, Ed("Автоскроллинг", "Autoscrolling"), true);
  N10 = TerminalPopupMenu->addSeparator();
  N11 = AddItem(TerminalPopupMenu, Ed("Анализировать исходящие пакеты", "Analize master packets"), true);
  N12 = AddItem(TerminalPopupMenu, Ed("Анализировать входящие пакеты", "Analize slave packets"), true);
  N13 = TerminalPopupMenu->addSeparator();
  N14 = AddItem(TerminalPopupMenu, Ed("Выравнивать элементы массива", "Array data align"), true);
  N16 = TerminalPopupMenu->addSeparator();
  // Pointers to the members, so the loop can fill N201..N214 in switch order.
  QAction** popupHex[kHexSwitches] = {&N201, &N202, &N203, &N204, &N205, &N206, &N207,
                                      &N208, &N209, &N210, &N211, &N212, &N213, &N214};
  for (int i = 0; i < kHexSwitches; ++i) {
    *popupHex[i] = AddItem(TerminalPopupMenu, HexItemCaption(i, true), true);
    // i is captured by value, so each item passes its own switch index.
    connect(*popupHex[i], &QAction::triggered, this, [this, i] { N201Click(i); });
  }
  connect(N23, &QAction::triggered, this, [this] { N23Click(); });
  connect(N8, &QAction::triggered, this, [this] { N8Click(); });
  connect(N9, &QAction::triggered, this, [this] { N9Click(); });
  connect(N11, &QAction::triggered, this, [this] { N11Click(); });
  connect(N12, &QAction::triggered, this, [this] { N12Click(); });
  connect(N14, &QAction::triggered, this, [this] { N14Click(); });
  raw->SetPopupMenu(TerminalPopupMenu);
  decoded->SetPopupMenu(TerminalPopupMenu);

  MainStatusBar = new QStatusBar(ClientArea);
  MainStatusBar->setObjectName(QStringLiteral("MainStatusBar"));
  MainStatusBar->setFixedHeight(19);
  const QFont statusFont = DialogFont(12, true);
  MainStatusBar->setFont(statusFont);
  // The first three widths are fixed. The fourth is only a minimum, because that panel stretches.
  constexpr int kPanelWidths[4] = {80, 100, 400, 50};
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(MainStatusBar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFont(statusFont);
    // The first two panels (time and mode) are centred. The port-state and table-name panels are
    // left-aligned.
    panel->setAlignment((i < 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    if (i < 3) {
      panel->setFixedWidth(kPanelWidths[i]);
      MainStatusBar->addWidget(panel);
    } else {
      // The last panel reaches to the right edge.
      panel->setMinimumWidth(kPanelWidths[i]);
      MainStatusBar->addWidget(panel, 1);
    }
    // Panel indices used elsewhere: 0 is the time, 1 the mode, 2 the port state and 3 the parse
    // table file name.
    StatusPanels[i] = panel;
  }

  // InfoTimer must already exist here. Each timeout goes through DoOperation to opRefreshStatus.
  connect(InfoTimer, &QTimer::timeout, this, [this] { InfoTimerTimer(); });
}

void TMainForm::CreateMenus() {
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  // The window takes the menu bar as its own.
  setMenuBar(MainMenu);
  const QStyle* style = QApplication::style();

  N1 = MainMenu->addMenu(Ed("Терминал", "Terminal"));
  N1->setObjectName(QStringLiteral("N1"));
  N4 = AddItem(N1, Ed("Сохранить в файле", "Save to file"), false);
  N4->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
  N5 = N1->addSeparator();
  N21 = AddItem(N1, Ed("Автозапись терминала", "Terminal autosave"), true);
  N20 = N1->addSeparator();
  N6 = AddItem(N1, Ed("Очистить окно", "Clear window"), false);
  N6->setIcon(style->standardIcon(QStyle::SP_DialogResetButton));
  N7 = AddItem(N1, Ed("Автоскроллинг", "Autoscroll"), true);
  N2 = N1->addSeparator();
  N3 = AddItem(N1, Ed("Выход", "Quit"), false);
  N3->setIcon(style->standardIcon(QStyle::SP_DialogCloseButton));

  N15 = MainMenu->addMenu(Ed("Анализ пакетов", "Analysis packet"));
  N15->setObjectName(QStringLiteral("N15"));
  N18 = AddItem(N15, Ed("Анализировать запросы ведущего", "Analize master packets"), true);
  N19 = AddItem(N15, Ed("Анализировать ответы ведомого", "Analize slave packets"), true);
  N24 = N15->addSeparator();
  N25 = AddItem(N15, Ed("Выравнивать элементы массива", "Array data align"), true);
  N17 = N15->addSeparator();
  // Same order as the pop-up's switches, so N101+i and N201+i toggle the same flag.
  QAction** mainHex[kHexSwitches] = {&N101, &N102, &N103, &N104, &N105, &N106, &N107,
                                     &N108, &N109, &N110, &N111, &N112, &N113, &N114};
  for (int i = 0; i < kHexSwitches; ++i) {
    *mainHex[i] = AddItem(N15, HexItemCaption(i, false), true);
    connect(*mainHex[i], &QAction::triggered, this, [this, i] { N101Click(i); });
  }

  connect(N4, &QAction::triggered, this, [this] { N4Click(); });
  connect(N21, &QAction::triggered, this, [this] { N21Click(); });
  connect(N6, &QAction::triggered, this, [this] { N6Click(); });
  connect(N7, &QAction::triggered, this, [this] { N7Click(); });
  connect(N3, &QAction::triggered, this, [this] { N3Click(); });
  connect(N18, &QAction::triggered, this, [this] { N18Click(); });
  connect(N19, &QAction::triggered, this, [this] { N19Click(); });
  connect(N25, &QAction::triggered, this, [this] { N25Click(); });
}

// Hands the transport the two list models it writes into. TerminalLB and DecodeTerminalLB are
// dereferenced, so CreateTerminalControls must have run first.
void TMainForm::AttachTerminalLogs() {
  Transport->SetRawLog(RawTerminalLines());
  Transport->SetDecodedLog(DecodedTerminalLines());
}

TTerminalListModel* TMainForm::RawTerminalLines() const {
  return static_cast<TTerminalListBox*>(TerminalLB)->List();
}

TTerminalListModel* TMainForm::DecodedTerminalLines() const {
  return static_cast<TTerminalListBox*>(DecodeTerminalLB)->List();
}

// An index outside 0..3, or a panel not yet created, is ignored.
void TMainForm::SetStatusPanelText(int panel, const QString& text) {
  if (panel >= 0 && panel < 4 && StatusPanels[panel]) StatusPanels[panel]->setText(text);
}

// Gives an empty string for an index outside 0..3 or a missing panel.
QString TMainForm::StatusPanelText(int panel) const {
  return (panel >= 0 && panel < 4 && StatusPanels[panel]) ? StatusPanels[panel]->text() : QString();
}

// ---- Handlers ----

void TMainForm::N3Click() { DoOperation(TOperationCode::opExit); }
// Main menu items and their pop-up twins lead to the same operation codes, so every toggle goes
// through one command.
void TMainForm::N4Click() { DoOperation(TOperationCode::opSaveTerminal); }
void TMainForm::N6Click() { DoOperation(TOperationCode::opClearTerminal); }
void TMainForm::N7Click() { DoOperation(TOperationCode::opToggleAutoScroll); }
void TMainForm::N8Click() { DoOperation(TOperationCode::opClearTerminal); }
void TMainForm::N9Click() { DoOperation(TOperationCode::opToggleAutoScroll); }
void TMainForm::N11Click() { DoOperation(TOperationCode::opToggleDecodeRequests); }
void TMainForm::N12Click() { DoOperation(TOperationCode::opToggleDecodeAnswers); }
void TMainForm::N13Click() { DoOperation(TOperationCode::opLoadParseTable); }
void TMainForm::N14Click() { DoOperation(TOperationCode::opToggleAlignElements); }
void TMainForm::N16Click() { DoOperation(TOperationCode::opLoadParseTable); }
void TMainForm::N18Click() { DoOperation(TOperationCode::opToggleDecodeRequests); }
void TMainForm::N19Click() { DoOperation(TOperationCode::opToggleDecodeAnswers); }
void TMainForm::N21Click() { DoOperation(TOperationCode::opToggleAutosave); }
void TMainForm::N23Click() { DoOperation(TOperationCode::opToggleAutosave); }
void TMainForm::N25Click() { DoOperation(TOperationCode::opToggleAlignElements); }

// Maps a switch index to the code at that offset after opToggleHex. Index 3 gives opToggleHex+3,
// which opToggleHex turns back into index 3, the INTEGER (9) switch.
void TMainForm::N101Click(int index) {
  DoOperation(static_cast<TOperationCode>(static_cast<int>(TOperationCode::opToggleHex) + index));
}

void TMainForm::N201Click(int index) {
  DoOperation(static_cast<TOperationCode>(static_cast<int>(TOperationCode::opToggleHex) + index));
}

void TMainForm::InfoTimerTimer() { DoOperation(TOperationCode::opRefreshStatus); }

// ---- Commands ----

void TMainForm::opSaveTerminal() {
  // The chosen .dmp name only supplies the base. "/tmp/log.dmp" writes "/tmp/log.tr1" with the raw
  // lines and "/tmp/log.tr2" with the decoded lines.
  const QString chosen =
      ChooseSaveFile(this, Ed("Сохранить терминальные данные в файле", "Save terminal data to file"),
                     {Ed("файлы терминала (*.dmp)", "terminal files (*.dmp)"), Ed("все файлы (*)", "all files (*)")},
                     QStringLiteral("dmp"));
  if (chosen.isEmpty()) return;
  const QString base = WithoutExtension(chosen);
  // Each file is replaced whole or left as it was, like the program's other
  // saves; a name that stands for a FIFO or a device is refused, never opened
  // (an open for writing would wait for a reader for good). The second file
  // is not tried once the first has failed.
  const std::pair<QString, std::vector<std::string>> files[] = {
      {base + QStringLiteral(".tr1"), RawTerminalLines()->Lines()},
      {base + QStringLiteral(".tr2"), DecodedTerminalLines()->Lines()}};
  for (const auto& [fileName, lines] : files) {
    int error = 0;
    // The name is passed in the file system's own encoding. On failure the error code from
    // ReplaceFileWhole reaches the message.
    if (!ReplaceFileWhole(QFile::encodeName(fileName).toStdString(), LinesText(lines), error)) {
      ShowFileError(TFileAction::Save, fileName, error);
      return;
    }
  }
}

// The state lives in the transport; both menu items follow the new value.
void TMainForm::opToggleAutoScroll() {
  const bool on = !Transport->AutoScroll();
  Transport->SetAutoScroll(on);
  SetBoth(N7, N9, on);
}

void TMainForm::opRefreshStatus() {
  // Panel 0 shows the current time in the system locale, without a zone.
  SetStatusPanelText(0, QLocale::system().toString(QTime::currentTime(), LongTimeFormat()));
  // A worker that ended by itself leaves its mode standing without it.
  SetStatusPanelText(1, WorkerStopped ? ModeName(Mode) + Ed(" — остановлен", " — stopped") : ModeName(Mode));
  // A register write's progress text stays until the write has ended.
  if (!Flow.WriteRunning()) SetStatusPanelText(2, PortStateText());
}

// The reopen check comes first, because during a reopen the channel status does not reflect the
// real state.
QString TMainForm::PortStateText() const {
  // The channel counts as closed during a reopen, and a request tried then
  // turns it to failed: neither is what stands, the port is being opened.
  if (PortReopenRunning()) return Ed("Открытие COM-порта...", "Opening port...");
  const TChannelStatus status = Channel->Status();
  // After a refused open every exchange fails, and a refused write turns the
  // channel to failed; what is wrong is still the settings.
  if (PortRefused && status != csOK) return ChannelStatusText(csClosed);
  return ChannelStatusText(status);
}

void TMainForm::opClearTerminal() {
  // Both lists are cleared together, so the raw and decoded lines stay paired.
  RawTerminalLines()->Clear();
  DecodedTerminalLines()->Clear();
}

// The new state is the negation of the stored flag. The parser reads the flag, and both menu items
// follow it.
void TMainForm::opToggleDecodeRequests() {
  const bool on = !Parser->DecodeRequests.load();
  Parser->DecodeRequests.store(on);
  SetBoth(N18, N11, on);
}

void TMainForm::opToggleDecodeAnswers() {
  const bool on = !Parser->DecodeAnswers.load();
  Parser->DecodeAnswers.store(on);
  SetBoth(N19, N12, on);
}

void TMainForm::opToggleAlignElements() {
  const bool on = !Parser->AlignElements.load();
  Parser->AlignElements.store(on);
  SetBoth(N25, N14, on);
}

// The form keeps its own Autosave copy; it is pushed to the transport and shown on both items.
void TMainForm::opToggleAutosave() {
  Autosave = !Autosave;
  Transport->SetLogToFile(Autosave);
  SetBoth(N21, N23, Autosave);
}

void TMainForm::LogFileFailed(const std::string& fileName, int error) {
  // The transport switched logging off when the line failed; a click on the
  // item since then may have switched it on again, which stands.
  Autosave = Transport->LogToFile();
  SetBoth(N21, N23, Autosave);
  // decodeName reverses the encodeName used when the name was passed down.
  ShowFileErrorLater(TFileAction::Write, QFile::decodeName(QByteArray::fromStdString(fileName)), error);
}

void TMainForm::opToggleHex(TOperationCode code) {
  // Recovers the switch index from the code's offset. An offset outside 0..13 is ignored.
  const int index = static_cast<int>(code) - static_cast<int>(TOperationCode::opToggleHex);
  if (index < 0 || index >= kHexSwitches) return;
  QAction* const mainItems[kHexSwitches] = {N101, N102, N103, N104, N105, N106, N107,
                                            N108, N109, N110, N111, N112, N113, N114};
  QAction* const popupItems[kHexSwitches] = {N201, N202, N203, N204, N205, N206, N207,
                                             N208, N209, N210, N211, N212, N213, N214};
  // The same index selects the parser flag and both menu items, which keeps them in step.
  std::atomic<bool>& show = Parser->ShowHex[static_cast<std::size_t>(index)];
  const bool on = !show.load();
  show.store(on);
  SetBoth(mainItems[index], popupItems[index], on);
}

void TMainForm::opLoadParseTable() {
  const QString chosen = ChooseOpenFile(this, QString(),
                                        {Ed("Файлы таблиц (*.rtb) (*.rtb)", "Table files (*.rtb) (*.rtb)"),
                                         Ed("Все файлы (*.*) (*)", "All files (*.*) (*)")},
                                        QStringLiteral("rtb"));
  if (chosen.isEmpty()) return;
  // File names reach the analyser in the file system's own encoding.
  const std::string fileName = QFile::encodeName(chosen).toStdString();
  // In omRegisters mode no table is loaded. Panel 3 still shows whatever table the parser already
  // holds.
  if (Mode == omMaster) {
    Parser->LoadTable(fileName);
  } else if (Mode == omSlave) {
    // The responder waits between two passes while the tables are replaced.
    TCommandHold hold([this]() -> TWorkerThread* { return SlaveRepeater; });
    Parser->LoadTable(fileName);
  }
  // The panel shows the parser's own record of its table file, not the chosen name, so a failed
  // load leaves the old name showing.
  const std::string shown = Parser->TableFileName();
  SetStatusPanelText(3, QFile::decodeName(QByteArray::fromStdString(shown)));
}
