// The terminal menus, the status bar and the terminal lists of the main window: twin check
// marks, item texts, status texts per channel status, saving the lists, autosave, clearing,
// the line limit through the view and loading a description table.
#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>

#include <functional>
#include <thread>

#include "COMPortChannel.h"
#include "StrayBytes.h"
#include "TerminalListModel.h"
#include "VQPPacket.h"
#include "VQPParser.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

// Windows-1251 bytes of "Привет".
const std::string kRussianLine = "<- \xCF\xF0\xE8\xE2\xE5\xF2";

// One switch shown by a twin pair of items.
struct TTwin {
  const char* name;
  QAction* TMainForm::*mainItem;
  QAction* TMainForm::*popupItem;
  int code;
  std::function<bool(TMainForm&)> value;
};

// Builds the table of every twin pair: five named switches, then fourteen hex switches. Each
// entry's code is the operation number passed to DoOperation, and its value lambda reads the
// switch from the transport or the parser.
std::vector<TTwin> Twins() {
  std::vector<TTwin> twins = {
      {"AutoScroll", &TMainForm::N7, &TMainForm::N9, 5, [](TMainForm& f) { return f.Transport->AutoScroll(); }},
      {"Autosave", &TMainForm::N21, &TMainForm::N23, 18,
       [](TMainForm& f) {
         // Each read of the Autosave switch also checks that the form's flag and the transport's
         // LogToFile agree, so every test that reads this twin checks both.
         EXPECT_EQ(f.Autosave, f.Transport->LogToFile());
         return f.Autosave;
       }},
      {"DecodeRequests", &TMainForm::N18, &TMainForm::N11, 14, [](TMainForm& f) { return f.Parser->DecodeRequests.load(); }},
      {"DecodeAnswers", &TMainForm::N19, &TMainForm::N12, 15, [](TMainForm& f) { return f.Parser->DecodeAnswers.load(); }},
      {"AlignElements", &TMainForm::N25, &TMainForm::N14, 16, [](TMainForm& f) { return f.Parser->AlignElements.load(); }},
  };
  // mainHex, popupHex and hexNames are parallel arrays: index i gives the main item, the pop-up
  // item and the name of the same ShowHex switch.
  QAction* TMainForm::*mainHex[14] = {&TMainForm::N101, &TMainForm::N102, &TMainForm::N103, &TMainForm::N104,
                                      &TMainForm::N105, &TMainForm::N106, &TMainForm::N107, &TMainForm::N108,
                                      &TMainForm::N109, &TMainForm::N110, &TMainForm::N111, &TMainForm::N112,
                                      &TMainForm::N113, &TMainForm::N114};
  QAction* TMainForm::*popupHex[14] = {&TMainForm::N201, &TMainForm::N202, &TMainForm::N203, &TMainForm::N204,
                                       &TMainForm::N205, &TMainForm::N206, &TMainForm::N207, &TMainForm::N208,
                                       &TMainForm::N209, &TMainForm::N210, &TMainForm::N211, &TMainForm::N212,
                                       &TMainForm::N213, &TMainForm::N214};
  static const char* const hexNames[14] = {"HexByte", "HexWord", "HexShortint", "HexInteger", "HexDword",
                                           "HexLSingle", "HexSSingle", "HexSingle", "HexMSingle", "HexLongDatetime",
                                           "HexRavexAddr", "HexBcdLongDatetime", "HexBcdByte", "HexQword"};
  // Hex codes continue from 22, so HexByte is code 22 and HexQword is code 22 + 13 = 35; the
  // lambda captures i by value so each entry reads its own ShowHex slot.
  for (int i = 0; i < 14; ++i)
    twins.push_back({hexNames[i], mainHex[i], popupHex[i], 22 + i,
                     [i](TMainForm& f) { return f.Parser->ShowHex[static_cast<std::size_t>(i)].load(); }});
  return twins;
}

using TerminalMenus = ShownWindowTest;

// At start the two decoding pairs are ticked and nothing else is.
TEST_F(TerminalMenus, StartMarks) {
  TMainForm& f = *form_;
  for (const TTwin& twin : Twins()) {
    // Codes 14 and 15 are DecodeRequests and DecodeAnswers in the table above, the only switches
    // on at start.
    const bool ticked = twin.code == 14 || twin.code == 15;
    SCOPED_TRACE(twin.name);
    EXPECT_TRUE((f.*twin.mainItem)->isCheckable());
    EXPECT_TRUE((f.*twin.popupItem)->isCheckable());
    EXPECT_EQ((f.*twin.mainItem)->isChecked(), ticked);
    EXPECT_EQ((f.*twin.popupItem)->isChecked(), ticked);
    EXPECT_EQ(twin.value(f), ticked);
  }
}

// Clicking either item of a pair inverts its switch alone and sets both marks.
TEST_F(TerminalMenus, EveryTwinToggleSetsBothMarks) {
  TMainForm& f = *form_;
  const std::vector<TTwin> twins = Twins();
  for (std::size_t t = 0; t < twins.size(); ++t) {
    const TTwin& twin = twins[t];
    SCOPED_TRACE(twin.name);
    std::vector<bool> before;
    for (const TTwin& other : twins) before.push_back(other.value(f));
    // Four clicks, alternating the two items of the pair, each invert the switch, so after the
    // loop the switch is back where it started and both marks were checked after every click.
    for (QAction* TMainForm::*clicked : {twin.mainItem, twin.popupItem, twin.popupItem, twin.mainItem}) {
      const bool was = twin.value(f);
      (f.*clicked)->trigger();
      EXPECT_EQ(twin.value(f), !was);
      EXPECT_EQ((f.*twin.mainItem)->isChecked(), !was);
      EXPECT_EQ((f.*twin.popupItem)->isChecked(), !was);
    }
    // The dispatcher's code does the same as the items.
    f.DoOperation(static_cast<TOperationCode>(twin.code));
    // One dispatcher call inverts the switch relative to the value taken before the clicks, which
    // works because the four clicks left it unchanged.
    EXPECT_EQ(twin.value(f), !before[t]);
    EXPECT_EQ((f.*twin.mainItem)->isChecked(), !before[t]);
    EXPECT_EQ((f.*twin.popupItem)->isChecked(), !before[t]);
    f.DoOperation(static_cast<TOperationCode>(twin.code));
    // After the second call every switch, not only this one, must equal its recorded start value,
    // which proves no toggle touched another switch.
    for (std::size_t o = 0; o < twins.size(); ++o) EXPECT_EQ(twins[o].value(f), before[o]) << twins[o].name;
  }
  // boxes_ collects message boxes the fixture intercepted; toggling must raise none.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(TerminalMenus, RegistersModeTurnsAutoScrollOnWithBothMarks) {
  TMainForm& f = *form_;
  ASSERT_FALSE(f.Transport->AutoScroll());
  // Page 2 of ModePageControl is the registers mode, as the description-table test confirms
  // through f.Mode.
  f.ModePageControl->setCurrentIndex(2);
  ProcessFor(20);
  EXPECT_TRUE(f.Transport->AutoScroll());
  EXPECT_TRUE(f.N7->isChecked());
  EXPECT_TRUE(f.N9->isChecked());
}

// Item texts and order of both menus in the Russian edition.
TEST_F(TerminalMenus, RussianTextsAndOrder) {
  TMainForm& f = *form_;
  // The menu bar holds exactly two menus: N1 (terminal) and N15 (packet analysis).
  ASSERT_EQ(f.MainMenu->actions().size(), 2);
  EXPECT_EQ(f.N1->title(), QStringLiteral("Терминал"));
  EXPECT_EQ(f.N15->title(), QStringLiteral("Анализ пакетов"));
  EXPECT_EQ(f.N1->actions(), (QList<QAction*>{f.N4, f.N5, f.N21, f.N20, f.N6, f.N7, f.N2, f.N3}));
  // Separators are spread over all three menus; each of these must be a separator action rather
  // than a command.
  for (QAction* separator : {f.N5, f.N20, f.N2, f.N24, f.N17, f.N22, f.N10, f.N13, f.N16})
    EXPECT_TRUE(separator->isSeparator());
  const std::pair<QAction*, const char*> texts[] = {
      {f.N4, "Сохранить в файле"},
      {f.N21, "Автозапись терминала"},
      {f.N6, "Очистить окно"},
      {f.N7, "Автоскроллинг"},
      {f.N3, "Выход"},
      {f.N18, "Анализировать запросы ведущего"},
      {f.N19, "Анализировать ответы ведомого"},
      {f.N25, "Выравнивать элементы массива"},
      {f.N101, "BYTE (1) - отображать как hex"},
      {f.N102, "WORD (5) - отображать как hex"},
      {f.N103, "SHORTINT (7) - отображать как hex"},
      {f.N104, "INTEGER (9) - отображать как hex"},
      {f.N105, "DWORD (11) - отображать как hex"},
      {f.N106, "L_SINGLE (13) - отображать как hex"},
      {f.N107, "S_SINGLE (15) - отображать как hex"},
      {f.N108, "SINGLE IEEE-754 (25) - отображать как hex"},
      {f.N109, "M_SINGLE (27) - отображать как hex"},
      {f.N110, "LONG_DATETIME (31) - отображать как hex"},
      {f.N111, "Ravex_ADDR (33) - отображать как hex"},
      {f.N112, "BCD_LONG_DATETIME (35) - отображать как hex"},
      {f.N113, "BCD_BYTE (37) - отображать как hex"},
      {f.N114, "QWORD (39) - отображать как hex"},
      {f.N23, "Автозапись терминала"},
      {f.N8, "Очистить окно терминала"},
      {f.N9, "Автоскроллинг"},
      {f.N11, "Анализировать исходящие пакеты"},
      {f.N12, "Анализировать входящие пакеты"},
      {f.N14, "Выравнивать элементы массива"},
      {f.N201, "BYTE (1)- отображать как hex"},
      {f.N202, "WORD (5) - отображать как hex"},
      {f.N211, "Ravex_ADDR (33) - отображать как hex"},
      {f.N214, "QWORD (39) - отображать как hex"},
  };
  // The expected texts are UTF-8 literals, so they are decoded with fromUtf8 before comparing with
  // the item's QString.
  for (const auto& [item, text] : texts) EXPECT_EQ(item->text(), QString::fromUtf8(text));
  QList<QAction*> analysis{f.N18, f.N19, f.N24, f.N25, f.N17,  f.N101, f.N102, f.N103, f.N104,
                           f.N105, f.N106, f.N107, f.N108, f.N109, f.N110, f.N111, f.N112, f.N113, f.N114};
  EXPECT_EQ(f.N15->actions(), analysis);
  QList<QAction*> popup{f.N23,  f.N22,  f.N8,   f.N9,   f.N10,  f.N11,  f.N12,  f.N13,  f.N14,  f.N16,
                        f.N201, f.N202, f.N203, f.N204, f.N205, f.N206, f.N207, f.N208, f.N209, f.N210,
                        f.N211, f.N212, f.N213, f.N214};
  // The pop-up menu repeats the switches with its own items in the N2xx and N8–N16 range, which is
  // why every switch has a twin.
  EXPECT_EQ(f.TerminalPopupMenu->actions(), popup);
}

// The two dialogs, asked for per use: their kinds, titles, filters and extensions.
TEST_F(TerminalMenus, DialogTexts) {
  TMainForm& f = *form_;
  // Both commands only ask for a file name here; the fixture records each dialog request in
  // fileDialogs_ in call order, so index 0 is the save and index 1 the table load.
  f.DoOperation(TOperationCode::opSaveTerminal);
  f.DoOperation(TOperationCode::opLoadParseTable);
  ASSERT_EQ(fileDialogs_.size(), 2u);
  EXPECT_TRUE(fileDialogs_[0].Save);
  EXPECT_EQ(fileDialogs_[0].Caption, QStringLiteral("Сохранить терминальные данные в файле"));
  EXPECT_EQ(fileDialogs_[0].Filters,
            (QStringList{QStringLiteral("файлы терминала (*.dmp)"), QStringLiteral("все файлы (*)")}));
  EXPECT_EQ(fileDialogs_[0].DefaultSuffix, QStringLiteral("dmp"));
  EXPECT_FALSE(fileDialogs_[1].Save);
  EXPECT_EQ(fileDialogs_[1].Filters, (QStringList{QStringLiteral("Файлы таблиц (*.rtb) (*.rtb)"),
                                                  QStringLiteral("Все файлы (*.*) (*)")}));
  EXPECT_EQ(fileDialogs_[1].DefaultSuffix, QStringLiteral("rtb"));
  EXPECT_TRUE(boxes_.empty());
}

// Both lists show the pop-up menu on a right click.
TEST_F(TerminalMenus, ListsUseThePopupMenu) {
  TMainForm& f = *form_;
  for (QListView* list : {f.TerminalLB, f.DecodeTerminalLB}) {
    // The timer closes the menu 50 ms later, and ProcessFor(80) lets it fire, so the second list
    // starts with the menu hidden and its own check means something.
    QTimer::singleShot(50, [&f] { f.TerminalPopupMenu->close(); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
    // The context-menu event is delivered straight to the viewport, which is where a list view
    // receives mouse events.
    QApplication::sendEvent(list->viewport(), &event);
    EXPECT_TRUE(f.TerminalPopupMenu->isVisible());
    ProcessFor(80);
  }
}

struct TStatusCase {
  TChannelStatus status;
  const char* text;
};

// Panel 2 follows the channel's status at each refresh; panel 1 names the running mode,
// also on the Terminal tab.
TEST_F(TerminalMenus, StatusBarTexts) {
  TMainForm& f = *form_;
  // Fixed sizes: a 19-pixel bar and panels of 80, 100 and 400 pixels; the last panel may only grow
  // past 50.
  EXPECT_EQ(f.MainStatusBar->height(), 19);
  EXPECT_EQ(f.StatusPanels[0]->width(), 80);
  EXPECT_EQ(f.StatusPanels[1]->width(), 100);
  EXPECT_EQ(f.StatusPanels[2]->width(), 400);
  EXPECT_GE(f.StatusPanels[3]->width(), 50);
  EXPECT_TRUE(f.StatusPanels[0]->font().bold());
  EXPECT_EQ(f.StatusPanels[0]->font().pixelSize(), 12);

  // The fixture opens the channel, so the first refresh must report the good-port text.
  ASSERT_EQ(f.Channel->Status(), csOK);
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Настройки порта OK"));
  EXPECT_EQ(f.StatusPanelText(1), QStringLiteral("МАСТЕР"));
  EXPECT_FALSE(f.StatusPanelText(0).isEmpty());
  EXPECT_TRUE(f.StatusPanelText(0).contains(QLatin1Char(':')));

  f.Channel->Close();
  ASSERT_EQ(f.Channel->Status(), csClosed);
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Недопустимые парамеры COM-порта! Работа невозможна!"));

  // Writing to the closed channel fails and moves its status to csFailed, the third status to
  // check.
  std::int32_t count = 1;
  const char byte = 0;
  EXPECT_FALSE(f.Channel->Write(&byte, count));
  ASSERT_EQ(f.Channel->Status(), csFailed);
  // Panel 2 is overwritten on purpose: the refresh must replace any text another command left
  // there with the status text.
  f.SetStatusPanelText(2, QStringLiteral("written by another command"));
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Последняя операция обмена завершилась ошибкой!"));

  f.DoOperation(TOperationCode::opConfigurePort);
  // Reconfiguring reopens the port in the background; the test waits until PortReopenRunning turns
  // false before reading the status.
  ASSERT_TRUE(ProcessUntil([&] { return !f.PortReopenRunning(); }));
  ASSERT_EQ(f.Channel->Status(), csOK);
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(2), QStringLiteral("Настройки порта OK"));

  // The refresh comes from the one-second timer by itself.
  f.SetStatusPanelText(1, QString());
  // Page 1 selects slave mode; moving on to page 3 must keep panel 1 naming that mode.
  f.ModePageControl->setCurrentIndex(1);
  ProcessFor(20);
  f.ModePageControl->setCurrentIndex(3);
  ASSERT_TRUE(ProcessUntil([&] { return !f.StatusPanelText(1).isEmpty(); }, 3000));
  EXPECT_EQ(f.StatusPanelText(1), QStringLiteral("ВЕДОМЫЙ"));
  // Mode is set directly, without a tab change, so a plain refresh must still pick the registers
  // text; it is put back to slave afterwards.
  f.Mode = omRegisters;
  f.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(f.StatusPanelText(1), QStringLiteral("РЕГИСТРЫ"));
  f.Mode = omSlave;
}

// ---- Saving the lists ----

struct TSaveCase {
  const char* name;
  const char* folder;  // made inside the test directory first ("" for none)
  const char* chosen;  // the name typed in the dialog, relative to the test directory
  const char* base;    // where the .tr1 and .tr2 files must appear
};

// Combines the window fixture with a parameter so that every name case runs against a fresh shown
// window.
class TerminalSave : public ShownWindowTest, public ::testing::WithParamInterface<TSaveCase> {};

TEST_P(TerminalSave, WritesBothListsWithCrLf) {
  const TSaveCase c = GetParam();
  TMainForm& f = *form_;
  // An empty folder string means the case needs no folder made.
  if (*c.folder) {
    ASSERT_TRUE(QDir(Path()).mkpath(QString::fromUtf8(c.folder)));
  }
  f.Transport->LogRaw("-> 010203.0A0B0C.06.01.0100 - 05 ");
  f.Transport->LogRaw(kRussianLine);
  f.Transport->LogDecoded("-> decoded");
  // A line that a worker logged just before the save goes with it.
  std::thread worker([&f] { f.Transport->LogDecoded("<- from the worker"); });
  worker.join();
  AnswerFileDialog(Path(QString::fromUtf8(c.chosen)));
  f.DoOperation(TOperationCode::opSaveTerminal);
  EXPECT_TRUE(boxes_.empty());
  const QString base = Path(QString::fromUtf8(c.base));
  // Raw bytes are written unchanged, including the Windows-1251 line, each followed by CR LF.
  EXPECT_EQ(ReadBytes(base + ".tr1"), "-> 010203.0A0B0C.06.01.0100 - 05 \r\n" + kRussianLine + "\r\n");
  EXPECT_EQ(ReadBytes(base + ".tr2"), "-> decoded\r\n<- from the worker\r\n");
  // The chosen name itself is not written.
  EXPECT_FALSE(QFile::exists(Path(QString::fromUtf8(c.chosen))));
}

// Only the last extension is replaced: "run.x.dmp" gives "run.x", and a dot inside a folder name
// such as "a.b" is not taken as an extension.
INSTANTIATE_TEST_SUITE_P(
    Names, TerminalSave,
    ::testing::Values(TSaveCase{"WithExtension", "", "run.dmp", "run"},
                      TSaveCase{"WithoutExtension", "", "run", "run"},
                      TSaveCase{"OtherExtension", "", "run.txt", "run"},
                      TSaveCase{"TwoExtensions", "", "run.x.dmp", "run.x"},
                      TSaveCase{"DottedFolder", "a.b", "a.b/run", "a.b/run"},
                      TSaveCase{"DottedFolderAndExtension", "a.b", "a.b/run.dmp", "a.b/run"},
                      TSaveCase{"CyrillicName", "", "журнал.dmp", "журнал"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TerminalMenus, SavingEmptyListsWritesEmptyFilesAndOverwrites) {
  TMainForm& f = *form_;
  {
    // An old run.tr1 is made first to show that saving truncates it rather than appending.
    QFile old(Path("run.tr1"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
  }
  AnswerFileDialog(Path("run.dmp"));
  f.DoOperation(TOperationCode::opSaveTerminal);
  ASSERT_TRUE(QFile::exists(Path("run.tr1")));
  ASSERT_TRUE(QFile::exists(Path("run.tr2")));
  // Empty lists give empty files, not absent ones.
  EXPECT_EQ(ReadBytes(Path("run.tr1")), "");
  EXPECT_EQ(ReadBytes(Path("run.tr2")), "");
}

TEST_F(TerminalMenus, CancelledSaveWritesNothing) {
  TMainForm& f = *form_;
  f.Transport->LogRaw("line");
  // An empty answer stands for a cancelled dialog: no file of either kind may appear and no box is
  // shown.
  AnswerFileDialog(QString());
  f.DoOperation(TOperationCode::opSaveTerminal);
  EXPECT_TRUE(QDir(Path()).entryList({"*.tr1", "*.tr2"}, QDir::Files).isEmpty());
  EXPECT_TRUE(boxes_.empty());
}

// A ".tr2" that cannot be written: one box naming it and the reason; ".tr1"
// stays written.
TEST_F(TerminalMenus, FailedSaveNamesTheFileAndTheReason) {
  TMainForm& f = *form_;
  f.Transport->LogRaw("raw");
  f.Transport->LogDecoded("decoded");
  // A folder named run.tr2 blocks opening that file, while run.tr1 can still be written.
  ASSERT_TRUE(QDir(Path()).mkdir("run.tr2"));  // a folder where the file should go
  AnswerFileDialog(Path("run.dmp"));
  f.DoOperation(TOperationCode::opSaveTerminal);
  EXPECT_EQ(ReadBytes(Path("run.tr1")), "raw\r\n");
  ASSERT_EQ(boxes_.size(), 1u);
  // The box text is the message prefix, then the full path, then the reason after " : ".
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Не удалось сохранить файл ") + Path("run.tr2") + QStringLiteral(" : это папка"));
  EXPECT_EQ(boxes_[0].type, mtError);
}
// A read of 2066 bytes that are no frame: its dump line, over 6000 characters, takes one row
// of the list's one height and is saved whole.
TEST_F(TerminalMenus, LongDumpLineShowsInOneRowAndSavesWhole) {
  TMainForm& f = *form_;
  ASSERT_TRUE(f.Channel->Opened());
  // StrayBytes gives 2066 bytes that form no frame; MissingFormatLine builds the dump line the
  // transport is expected to log for them.
  const std::vector<unsigned char> stray = StrayBytes(2066);
  const std::string dump = MissingFormatLine(stray);
  // The bytes go into the master side of the pseudo-terminal so the channel reads them on the next
  // receive.
  pty_->WriteMaster(stray);
  f.Transport->LogRaw("-> before");
  f.DoOperation(TOperationCode::opReceive);
  f.Transport->LogRaw("-> after");
  ProcessFor(30);
  EXPECT_TRUE(boxes_.empty());
  TTerminalListModel& raw = *f.RawTerminalLines();
  // Three raw rows: the line before, the single dump line and the line after, in that order.
  ASSERT_EQ(raw.rowCount(), 3);
  EXPECT_EQ(raw.Line(1), dump);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(f.TerminalLB->visualRect(raw.index(row)).height(), 14) << "row " << row;
  AnswerFileDialog(Path("flood.dmp"));
  f.DoOperation(TOperationCode::opSaveTerminal);
  EXPECT_EQ(ReadBytes(Path("flood.tr1")), "-> before\r\n" + dump + "\r\n-> after\r\n");
  // The decoded list gets one line for the unframed read.
  EXPECT_EQ(ReadBytes(Path("flood.tr2")), "<- Missing format\r\n");
}

// ---- Lists ----

TEST_F(TerminalMenus, ClearEmptiesBothListsButNotTheLogFiles) {
  TMainForm& f = *form_;
  // N21 toggles autosave on, after which the transport writes lines to its log files.
  f.N21->trigger();  // autosave on
  ASSERT_TRUE(f.Transport->LogToFile());
  TVQPPacket packet;
  ASSERT_TRUE(TextToPacket("010203.0A0B0C.06.01.0100 - 05 ", packet));
  ASSERT_TRUE(f.Transport->Send(packet));
  std::thread worker([&f] { f.Transport->LogRaw("queued by a worker"); });
  worker.join();
  // Count includes the worker's queued line, so the raw list counts the sent line plus the queued
  // one.
  EXPECT_EQ(f.RawTerminalLines()->Count(), 2u);
  EXPECT_EQ(f.DecodedTerminalLines()->Count(), 1u);
  f.N8->trigger();
  // Clearing empties both lists at once.
  EXPECT_EQ(f.RawTerminalLines()->rowCount(), 0);
  EXPECT_EQ(f.DecodedTerminalLines()->rowCount(), 0);
  ProcessFor(50);
  // After events run, the line the worker queued before the clear does not come back.
  EXPECT_EQ(f.RawTerminalLines()->Count(), 0u);
  // The log file keeps what was written before the clear; clearing the window does not touch it.
  EXPECT_EQ(ReadBytes(Path("VQPTest.trm")), "-> 010203.0A0B0C.06.01.0100 - 05 \r\n");
  EXPECT_FALSE(ReadBytes(Path("dcd_VQPTest.trm")).empty());

  // Autosave off: nothing more reaches the files.
  f.N23->trigger();
  ASSERT_FALSE(f.Transport->LogToFile());
  ASSERT_TRUE(f.Transport->Send(packet));
  EXPECT_EQ(ReadBytes(Path("VQPTest.trm")), "-> 010203.0A0B0C.06.01.0100 - 05 \r\n");
  // N6 is the main-menu clear, the twin of the pop-up's N8.
  f.N6->trigger();
  EXPECT_EQ(f.RawTerminalLines()->rowCount(), 0);
}

// The line limit through the transport and the view: 8097 lines at most, oldest dropped.
TEST_F(TerminalMenus, ListsKeepTheNewest8097Lines) {
  TMainForm& f = *form_;
  // Lines logged on the user-interface thread appear at once, so rowCount is exact right after the
  // loop.
  for (int i = 0; i < 8097; ++i) f.Transport->LogRaw("ui " + std::to_string(i));
  EXPECT_EQ(f.RawTerminalLines()->rowCount(), 8097);
  // The 8098th line pushes out "ui 0", so row 0 becomes "ui 1" and row 8096 holds the new line.
  f.Transport->LogRaw("ui 8097");
  ASSERT_EQ(f.RawTerminalLines()->rowCount(), 8097);
  EXPECT_EQ(f.RawTerminalLines()->Line(0), "ui 1");
  EXPECT_EQ(f.RawTerminalLines()->Line(8096), "ui 8097");
  // The view's model must show the same rows as the transport's list.
  EXPECT_EQ(f.TerminalLB->model()->rowCount(), 8097);
  EXPECT_EQ(f.TerminalLB->model()->index(0, 0).data().toString(), QStringLiteral("ui 1"));

  std::thread worker([&f] {
    for (int i = 0; i < 20000; ++i) f.Transport->LogDecoded("worker " + std::to_string(i));
  });
  worker.join();
  ASSERT_TRUE(ProcessUntil([&] { return f.DecodedTerminalLines()->PendingCount() == 0; }));
  ASSERT_EQ(f.DecodedTerminalLines()->rowCount(), 8097);
  // Of 20000 worker lines only the newest 8097 stay, so the first kept is 20000 − 8097 = 11903 and
  // the last is 19999.
  EXPECT_EQ(f.DecodedTerminalLines()->Line(0), "worker " + std::to_string(20000 - 8097));
  EXPECT_EQ(f.DecodedTerminalLines()->Line(8096), "worker 19999");
}

TEST_F(TerminalMenus, ListsShowWindows1251Lines) {
  TMainForm& f = *form_;
  f.Transport->LogRaw(kRussianLine);
  // The Windows-1251 bytes are shown converted to Unicode text.
  EXPECT_EQ(f.TerminalLB->model()->index(0, 0).data().toString(), QStringLiteral("<- Привет"));
}

// ---- Description tables ----

TEST_F(TerminalMenus, ParseTableLoadsOnlyOutsideRegistersMode) {
  TMainForm& f = *form_;
  {
    QFile table(Path("first.rtb"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // A one-rule table that loads; broken.rtb has a fractional RANK and is expected to fail;
    // second.rtb holds only a braced comment and still loads.
    table.write("COMMAND=7; REG=3; SUBIDX=2; RANK=10; MASK=hex\r\n");
  }
  {
    QFile table(Path("broken.rtb"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("RANK=1.5\r\n");
  }
  {
    QFile table(Path("second.rtb"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("{ only a comment }\r\n");
  }
  // Panel 3 starts empty before any table is read.
  EXPECT_TRUE(f.StatusPanelText(3).isEmpty());

  // Master mode: read, and its name shown in panel 3.
  AnswerFileDialog(Path("first.rtb"));
  f.N13Click();
  // The parser keeps the bare file name, without the folder, and panel 3 shows the same name.
  EXPECT_EQ(f.Parser->TableFileName(), "first.rtb");
  EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("first.rtb"));

  // A table that fails keeps the last good name, with no message.
  AnswerFileDialog(Path("broken.rtb"));
  f.N16Click();
  // After the broken table the panel still shows first.rtb and no box appears.
  EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("first.rtb"));
  EXPECT_TRUE(boxes_.empty());

  // Cancelled: nothing happens.
  f.SetStatusPanelText(3, QStringLiteral("device.rst"));
  AnswerFileDialog(QString());
  f.DoOperation(TOperationCode::opLoadParseTable);
  EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("device.rst"));

  // Slave mode: read while the responder is held.
  f.ModePageControl->setCurrentIndex(1);
  // Page 1 switches the form to slave mode, checked through f.Mode before loading.
  ProcessFor(20);
  ASSERT_EQ(f.Mode, omSlave);
  AnswerFileDialog(Path("second.rtb"));
  f.DoOperation(TOperationCode::opLoadParseTable);
  EXPECT_EQ(f.Parser->TableFileName(), "second.rtb");
  EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("second.rtb"));

  // Registers mode: nothing is read; panel 3 shows the analyser's name again.
  f.ModePageControl->setCurrentIndex(2);
  ProcessFor(20);
  ASSERT_EQ(f.Mode, omRegisters);
  // In registers mode the load is skipped: the parser keeps second.rtb and panel 3 is reset from
  // the marker to the parser's table name.
  f.SetStatusPanelText(3, QStringLiteral("device.rst"));
  AnswerFileDialog(Path("first.rtb"));
  f.DoOperation(TOperationCode::opLoadParseTable);
  EXPECT_EQ(f.Parser->TableFileName(), "second.rtb");
  EXPECT_EQ(f.StatusPanelText(3), QStringLiteral("second.rtb"));
}

// No menu item runs the description-table command.
TEST_F(TerminalMenus, NoItemLoadsADescriptionTable) {
  TMainForm& f = *form_;
  // Each separator of the three menus is triggered.
  for (QAction* item : f.TerminalPopupMenu->actions())
    if (item->isSeparator()) item->trigger();
  for (QAction* item : f.N15->actions())
    if (item->isSeparator()) item->trigger();
  for (QAction* item : f.N1->actions())
    if (item->isSeparator()) item->trigger();
  ProcessFor(20);
  // No file dialog may have been asked for by these triggers.
  EXPECT_TRUE(fileDialogs_.empty());
}

}  // namespace
