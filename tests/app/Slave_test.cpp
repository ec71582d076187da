// Slave mode end to end: a table loaded from a file through the Load command,
// the responder started by the mode switch, and a simulated bus master on a
// pseudo-terminal mapped as COM1 sending requests and reading the answers; the
// grid's editing rules through its buttons and model; the file round trip
// through the window's commands.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QWindow>
// Clicks and keys take the window system's road: to the window, which gives
// a click to the widget under it and a key to its focus widget.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceFrames.h"
#include "FileErrorBox.h"
#include "FileSizeLimit.h"
#include "SlaveTable.h"
#include "SlaveTableModel.h"
#include "TerminalList.h"
#include "VQPSlaveAR.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"
#include "WorkerThread.h"

namespace {

using namespace std::chrono_literals;

const std::string kReq = "010203.0A0B0C.06.01.0100 - 05 ";
const std::string kAns = "0A0B0C.010203.07.01.0200 - 05 2A ";
const std::string kReq2 = "010203.0A0B0C.06.01.0100 - 06 ";
const std::string kAns2 = "0A0B0C.010203.07.01.0200 - 06 11 ";
const std::string kAns5 = "0A0B0C.010203.07.01.0200 - 05 55 ";

using TRows = std::vector<std::pair<std::string, std::string>>;

std::string SmtText(const TRows& rows) {
  std::string text;
  for (const auto& [request, answer] : rows) text += "<" + request + "> [" + answer + "]\r\n";
  return text;
}

class SlaveTest : public WindowTest {
protected:
  SlaveTest() : WindowTest({.Device = true}) {}

  // Loads the table through the command, its file chosen in the dialog.
  void Load(const TRows& rows) {
    WriteFileBytes(File("table.smt"), SmtText(rows));
    AnswerFileDialog(Path("table.smt"));
    form_->DoOperation(TOperationCode::opLoadSlaveTable);
  }

  void ToSlave() {
    form_->ModePageControl->setCurrentIndex(1);
    ASSERT_EQ(omSlave, form_->Mode);
    ASSERT_NE(nullptr, form_->SlaveRepeater);
    ASSERT_TRUE(Listening());
  }

  // Waits until the responder has dropped what waited on the line at its
  // start: a request written from then on is answered.
  bool Listening() {
    return ProcessUntil([&] { return form_->SlaveRepeater != nullptr && form_->SlaveRepeater->Listening(); });
  }

  // Sends the request and waits for `answers` frames in all from the program.
  void Ask(const std::string& request, std::size_t answers) {
    ASSERT_TRUE(sim_->WriteNow(Frame(request)));
    EXPECT_TRUE(sim_->WaitForRequests(answers, 3000)) << request;
  }

  // Sends the request and makes sure no answer comes.
  void AskUnanswered(const std::string& request) {
    const std::size_t before = sim_->Requests().size();
    ASSERT_TRUE(sim_->WriteNow(Frame(request)));
    ProcessFor(250ms);
    EXPECT_EQ(before, sim_->Requests().size()) << request;
  }

  std::vector<std::string> Raw() const { return form_->Transport->RawLog()->Lines(); }
  std::vector<std::string> Decoded() const { return form_->Transport->DecodedLog()->Lines(); }

  TRows Grid() const {
    TRows rows;
    for (const TSlaveRow& row : form_->SlaveTableStore->Rows()) rows.emplace_back(row.Request, row.Answer);
    return rows;
  }

  // The window shown on the Slave tab, in Slave mode.
  void ShowSlaveTab() {
    form_->show();
    ASSERT_NO_FATAL_FAILURE(ToSlave());
    ASSERT_TRUE(ProcessUntil([&] { return form_->SlaveTable->isVisible(); }));
  }

  // A click on a cell of the grid (row and column from 0).
  void Click(int row, int column) {
    QTableView* grid = form_->SlaveTable;
    const QRect cell = grid->visualRect(form_->SlaveTableModel->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }

  // Keys as the engineer types them: to the window, whose focus widget takes them.
  void Keys(const QString& text) {
    for (const QChar c : text)
      QTest::sendKeyEvent(QTest::Click, form_->windowHandle(), static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form_->windowHandle(), key, modifiers);
  }

  // A cell editor has the keys.
  bool Editing() const {
    QWidget* focus = form_->focusWidget();
    return qobject_cast<QLineEdit*>(focus) != nullptr && form_->SlaveTable->isAncestorOf(focus);
  }

  // The frames the program sent (its answers) that equal this packet text's.
  std::size_t AnswersLike(const std::string& text) const {
    std::size_t n = 0;
    for (const SimFrame& f : sim_->Requests())
      if (f.Bytes == Frame(text)) ++n;
    return n;
  }
};

}  // namespace

// A write of an array slice whose bounds are no numbers: the analyser cannot
// render it in full. To this device (a row answers it) and to another one.
const std::string kUnrenderableWr = "010203.0A0B0C.08.14.0800 - 52 00 01 5A 00 31 00 05 ";
const std::string kUnrenderableWrElsewhere = "111213.0A0B0C.08.14.0800 - 52 00 01 5A 00 31 00 05 ";

// Nothing a master or another device sends ends the responder: it answers
// such a frame when a row asks for it, lists it in both lists, and answers
// every request after it.
TEST_F(SlaveTest, FramesTheAnalyserCannotRenderEndNothing) {
  Load({{kReq, kAns}, {kUnrenderableWr, kAns2}});
  ToSlave();
  Ask(kUnrenderableWr, 1);
  ASSERT_TRUE(sim_->WriteNow(Frame(kUnrenderableWrElsewhere)));
  ProcessFor(100ms);
  for (std::size_t i = 0; i < 3; ++i) Ask(kReq, i + 2);
  ASSERT_TRUE(ProcessUntil([&] { return Decoded().size() >= 9; }));
  EXPECT_NE(nullptr, form_->SlaveRepeater);
  const std::vector<std::string> decoded = Decoded();
  ASSERT_EQ(Raw().size(), decoded.size());
  EXPECT_NE(decoded[0].find("WR type 14 : reg \"R\" := arr of 01 <invalid slice bounds \"5A\" \"31\">"),
            std::string::npos)
      << decoded[0];
  EXPECT_NE(decoded[2].find("<invalid slice bounds"), std::string::npos) << decoded[2];
}

TEST_F(SlaveTest, AnswersFromALoadedTableAndLogsBothWays) {
  Load({{kReq, kAns}, {kReq2, kAns2}});
  EXPECT_EQ(Grid(), (TRows{{kReq, kAns}, {kReq2, kAns2}}));
  ToSlave();
  Ask(kReq2, 1);
  Ask(kReq, 2);
  const auto answers = sim_->Requests();
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(Frame(kAns2), answers[0].Bytes);
  EXPECT_EQ(Frame(kAns), answers[1].Bytes);
  EXPECT_TRUE(answers[1].Valid());
  // Each packet's decoded line follows its raw line.
  ASSERT_TRUE(ProcessUntil([&] { return Raw().size() >= 4 && Decoded().size() >= 4; }));
  EXPECT_EQ((std::vector<std::string>{"<- " + kReq2, "-> " + kAns2, "<- " + kReq, "-> " + kAns}), Raw());
  const auto decoded = Decoded();
  ASSERT_EQ(4u, decoded.size());
  EXPECT_EQ(0u, decoded[0].rfind("<- ", 0));
  EXPECT_EQ(0u, decoded[1].rfind("-> ", 0));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SlaveTest, FirstMatchWinsAndExactMatchesOnly) {
  const std::string otherSource = "010203.0A0B0D.06.01.0100 - 05 ";
  Load({{"", ""}, {kReq, kAns}, {"not a packet", kAns2}, {kReq2, "no answer text"}, {kReq, kAns5}});
  ToSlave();
  Ask(kReq, 1);
  ASSERT_EQ(1u, sim_->Requests().size());
  EXPECT_EQ(Frame(kAns), sim_->Requests()[0].Bytes);
  AskUnanswered(otherSource);
  // An empty row never matches the all-zero packet.
  AskUnanswered("000000.000000.00.00.0000 - ");
  // The row's answer is not a packet text: no answer, and the next is still answered.
  AskUnanswered(kReq2);
  Ask(kReq, 2);
  EXPECT_EQ(Frame(kAns), sim_->Requests()[1].Bytes);
}

TEST_F(SlaveTest, LargestBlockAnsweredWhole) {
  std::string block;
  for (int i = 0; i < 2048; ++i) {
    static const char* digits = "0123456789ABCDEF";
    block += digits[(i >> 4) & 15];
    block += digits[i & 15];
    block += ' ';
  }
  const std::string answer = "0A0B0C.010203.07.01.0008 - " + block;
  Load({{kReq, answer}});
  ToSlave();
  Ask(kReq, 1);
  ASSERT_EQ(1u, sim_->Requests().size());
  EXPECT_EQ(Frame(answer), sim_->Requests()[0].Bytes);
  EXPECT_EQ(2048u + 18u, sim_->Requests()[0].Bytes.size());
  EXPECT_TRUE(sim_->Requests()[0].Valid());
}

TEST_F(SlaveTest, CellEditedWhileRunningCountsFromTheNextPacket) {
  Load({{kReq, kAns}});
  ToSlave();
  Ask(kReq, 1);
  EXPECT_EQ(Frame(kAns), sim_->Requests()[0].Bytes);
  // Through the model, as the cell editor hands over the text.
  form_->SlaveTableModel->setData(form_->SlaveTableModel->index(0, 1), QString::fromStdString(kAns5));
  Ask(kReq, 2);
  EXPECT_EQ(Frame(kAns5), sim_->Requests()[1].Bytes);
  form_->SlaveTable->setCurrentIndex(form_->SlaveTableModel->index(0, 0));
  form_->SlaveBtn1->click();  // the row moves down; still found
  Ask(kReq, 3);
  EXPECT_EQ(Frame(kAns5), sim_->Requests()[2].Bytes);
  form_->SlaveTable->setCurrentIndex(form_->SlaveTableModel->index(1, 0));
  form_->SlaveBtn2->click();  // gone
  AskUnanswered(kReq);
}

TEST_F(SlaveTest, LoadWhileRunningHoldsAndThenAnswersFromTheNewTable) {
  Load({{kReq, kAns}});
  ToSlave();
  Ask(kReq, 1);
  Load({{kReq, kAns5}});
  Ask(kReq, 2);
  EXPECT_EQ(Frame(kAns5), sim_->Requests()[1].Bytes);
}

// A responder waiting for a request of which no byte has come is held at
// once: a load in Slave mode does not wait out the read's time-out (about two
// seconds), and the first request after it is answered from the new table.
TEST_F(SlaveTest, LoadWithAnIdleResponderIsTakenAtOnce) {
  Load({{kReq, kAns}});
  ToSlave();
  Ask(kReq, 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Well inside the responder's next read.
    ProcessFor(300ms);
    const auto started = std::chrono::steady_clock::now();
    Load({{kReq, round % 2 == 0 ? kAns5 : kAns}});
    const auto took = std::chrono::steady_clock::now() - started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::printf("[ load %d ] %lld ms\n", round, static_cast<long long>(ms));
    EXPECT_LT(took, 1000ms) << ms << " ms";
  }
  Ask(kReq, 2);
  EXPECT_EQ(Frame(kAns5), sim_->Requests()[1].Bytes);
}

TEST_F(SlaveTest, QuickModeSwitchesLeaveOneResponder) {
  Load({{kReq, kAns}});
  ToSlave();
  form_->ModePageControl->setCurrentIndex(0);
  form_->ModePageControl->setCurrentIndex(1);
  form_->ModePageControl->setCurrentIndex(0);
  form_->ModePageControl->setCurrentIndex(1);
  // The ended responders finish their passes.
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 1; }));
  ASSERT_TRUE(Listening());
  for (std::size_t i = 1; i <= 5; ++i) Ask(kReq, i);
  ProcessFor(300ms);
  EXPECT_EQ(5u, sim_->Requests().size());
}

TEST_F(SlaveTest, CommandLineSlave) {
  Load({{kReq, kAns}});
  form_->SetCommandLine({QStringLiteral("/slave")});
  ASSERT_TRUE(ProcessUntil([&] { return form_->Mode == omSlave; }));
  EXPECT_EQ(1, form_->ModePageControl->currentIndex());
  ASSERT_TRUE(Listening());
  Ask(kReq, 1);
  EXPECT_EQ(Frame(kAns), sim_->Requests()[0].Bytes);
}

// A log that cannot be written (a folder where the log file should be) stops
// nothing: every request is answered and listed, autosave goes off with both
// its ticks, and one box names the file and the reason.
TEST_F(SlaveTest, AnUnwritableLogIsReportedOnceAndEveryRequestAnswered) {
  Load({{kReq, kAns}});
  ASSERT_TRUE(QDir(Path()).mkdir(QStringLiteral("dcd_VQPTest.trm")));
  form_->DoOperation(TOperationCode::opToggleAutosave);
  ASSERT_TRUE(form_->Autosave);
  ToSlave();
  TSlaveAutoRepeater* responder = form_->SlaveRepeater;
  for (std::size_t i = 1; i <= 5; ++i) {
    Ask(kReq, i);
    ProcessFor(20ms);
  }
  ASSERT_EQ(5u, sim_->Requests().size());
  for (const SimFrame& answer : sim_->Requests()) EXPECT_EQ(Frame(kAns), answer.Bytes);
  ASSERT_TRUE(ProcessUntil([&] { return !boxes_.empty() && Raw().size() == 10; }));
  ProcessFor(100ms);
  ASSERT_EQ(1u, boxes_.size());
  EXPECT_EQ(QString::fromUtf8("Не удалось записать в файл dcd_VQPTest.trm : это папка"), boxes_[0].text);
  EXPECT_EQ(mtError, boxes_[0].type);
  EXPECT_EQ(10u, Decoded().size());
  EXPECT_EQ(responder, form_->SlaveRepeater) << "the responder goes on";
  EXPECT_FALSE(form_->Autosave);
  EXPECT_FALSE(form_->Transport->LogToFile());
  EXPECT_FALSE(form_->N21->isChecked());
  EXPECT_FALSE(form_->N23->isChecked());
  // The raw log took the first request's line before the decoded one failed.
  EXPECT_EQ("<- " + kReq + "\r\n", ReadFileBytes(File("VQPTest.trm")));
}

TEST_F(SlaveTest, MissingFileAndCancelledDialogChangeNothing) {
  Load({{kReq, kAns}});
  AnswerFileDialog(Path("missing.smt"));
  form_->DoOperation(TOperationCode::opLoadSlaveTable);
  form_->DoOperation(TOperationCode::opLoadSlaveTable);  // cancelled
  EXPECT_EQ(Grid(), (TRows{{kReq, kAns}}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SlaveTest, GridButtonsAndTypingRules) {
  struct Case {
    const char* name;
    TRows before;
    int current;
    std::function<void(TMainForm&)> act;
    TRows after;
    int currentAfter;
  };
  const Case cases[] = {
      {"add at row 2", {{"1", "a"}, {"2", "b"}, {"3", "c"}}, 1, [](TMainForm& f) { f.SlaveBtn1->click(); },
       {{"1", "a"}, {"", ""}, {"2", "b"}, {"3", "c"}}, 1},
      {"delete the only row", {{"1", "a"}}, 0, [](TMainForm& f) { f.SlaveBtn2->click(); }, {{"", ""}}, 0},
      {"delete row 2 of 3", {{"1", "a"}, {"2", "b"}, {"3", "c"}}, 1, [](TMainForm& f) { f.SlaveBtn2->click(); },
       {{"1", "a"}, {"3", "c"}}, 1},
      {"delete the last row", {{"1", "a"}, {"2", "b"}}, 1, [](TMainForm& f) { f.SlaveBtn2->click(); },
       {{"1", "a"}}, 0},
      {"typing into the last row", {{"1", "a"}}, 0,
       [](TMainForm& f) { f.SlaveTableModel->setData(f.SlaveTableModel->index(0, 0), QStringLiteral("1x")); },
       {{"1x", "a"}, {"", ""}}, 0},
      {"typing into another row", {{"1", "a"}, {"", ""}}, 0,
       [](TMainForm& f) { f.SlaveTableModel->setData(f.SlaveTableModel->index(0, 1), QStringLiteral(" b ")); },
       {{"1", " b "}, {"", ""}}, 0},
  };
  for (const Case& c : cases) {
    Load(c.before);
    form_->SlaveTable->setCurrentIndex(form_->SlaveTableModel->index(c.current, 0));
    c.act(*form_);
    EXPECT_EQ(Grid(), c.after) << c.name;
    EXPECT_EQ(form_->SlaveTableModel->rowCount(), static_cast<int>(c.after.size())) << c.name;
    EXPECT_EQ(form_->SlaveTable->currentIndex().row(), c.currentAfter) << c.name;
  }
}

TEST_F(SlaveTest, TypingInTheCellEditorGrowsTheTable) {
  form_->show();
  form_->ModePageControl->setCurrentIndex(1);
  ASSERT_TRUE(ProcessUntil([&] { return form_->SlaveTable->isVisible(); }));
  form_->SlaveTable->setFocus();
  form_->SlaveTable->setCurrentIndex(form_->SlaveTableModel->index(0, 0));
  form_->SlaveTable->edit(form_->SlaveTableModel->index(0, 0));
  QWidget* editor = form_->SlaveTable->findChild<QLineEdit*>();
  ASSERT_NE(nullptr, editor);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(editor, &press);
  // Stored at once, before the edit ends, and an empty row below.
  EXPECT_EQ(Grid(), (TRows{{"a", ""}, {"", ""}}));
}

TEST_F(SlaveTest, SaveAndLoadThroughTheCommands) {
  Load({{kReq, kAns}, {"", ""}});
  AnswerFileDialog(Path("saved.smt"));
  form_->DoOperation(TOperationCode::opSaveSlaveTable);
  EXPECT_EQ("<" + kReq + "> [" + kAns + "]\r\n<> []\r\n", ReadFileBytes(File("saved.smt")));
  Load({{"x", "y"}});
  AnswerFileDialog(Path("saved.smt"));
  form_->DoOperation(TOperationCode::opLoadSlaveTable);
  EXPECT_EQ(Grid(), (TRows{{kReq, kAns}, {"", ""}}));
}

// A save that fails keeps the old file and says so: the box names the file as
// it was chosen and the system's reason.
TEST_F(SlaveTest, FailedSaveIsReportedAndKeepsTheOldFile) {
  boxAnswer_ = QMessageBox::Yes;
  Load({{kReq, kAns}, {kReq2, kAns2}});
  const auto expectBox = [&](const std::string& file, int error, const char* what) {
    ASSERT_EQ(boxes_.size(), 1u) << what;
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Не удалось сохранить файл ") + QString::fromStdString(file) +
                                QStringLiteral(" : ") + FileErrorReason(error))
        << what;
    EXPECT_EQ(boxes_[0].type, mtError) << what;
    EXPECT_EQ(boxes_[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes)) << what;
    boxes_.clear();
  };

  // A folder that takes no new file. A folder's permissions do not stop root,
  // so root gets a write-protected file of the kernel's, which a save refuses
  // to everyone.
  std::string file = File("ro/old.smt");
  const std::string folder = File("ro");
  const int refusal = EACCES;
  if (::geteuid() != 0) {
    ASSERT_TRUE(QDir(Path()).mkdir(QStringLiteral("ro")));
    WriteFileBytes(file, "<keep> [me]\r\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  } else {
    file = "/proc/version";
  }
  const std::string old = ReadFileBytes(file);
  ASSERT_FALSE(old.empty());
  AnswerFileDialog(QString::fromStdString(file));
  form_->DoOperation(TOperationCode::opSaveSlaveTable);
  ::chmod(folder.c_str(), 0700);
  expectBox(file, refusal, "read-only folder");
  EXPECT_EQ(ReadFileBytes(file), old);

  // A disk that fills up while the table is written.
  file = File("full.smt");
  WriteFileBytes(file, "<keep> [me]\r\n");
  AnswerFileDialog(QString::fromStdString(file));
  {
    TFileSizeLimit limit(16);
    ASSERT_TRUE(limit.Active());
    form_->DoOperation(TOperationCode::opSaveSlaveTable);
  }
  expectBox(file, EFBIG, "full disk");
  EXPECT_EQ(ReadFileBytes(file), "<keep> [me]\r\n");

  // With room again: saved, and no box.
  AnswerFileDialog(QString::fromStdString(file));
  form_->DoOperation(TOperationCode::opSaveSlaveTable);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(ReadFileBytes(file), SmtText({{kReq, kAns}, {kReq2, kAns2}}));
}

TEST_F(SlaveTest, DialogsCarryTheTableFilters) {
  form_->DoOperation(TOperationCode::opLoadSlaveTable);  // both cancelled
  form_->DoOperation(TOperationCode::opSaveSlaveTable);
  ASSERT_EQ(2u, fileDialogs_.size());
  EXPECT_FALSE(fileDialogs_[0].Save);
  EXPECT_TRUE(fileDialogs_[1].Save);
  for (const TFileDialogRequest& request : fileDialogs_) {
    ASSERT_EQ(2, request.Filters.size());
    EXPECT_TRUE(request.Filters[0].contains(QStringLiteral("(*.smt)")));
    EXPECT_TRUE(request.Filters[1].endsWith(QStringLiteral("(*)")));
    EXPECT_EQ(QStringLiteral("smt"), request.DefaultSuffix);
  }
}

// A key typed on the current cell edits that cell, however soon after the
// click on it: never another row whose request starts with the same key
// (row 2's request starts with "0" as the typed one does), and no key is
// lost, a leading blank included. The request typed is answered from then on,
// row 2 still is, and the old request of row 1 no longer is.
TEST_F(SlaveTest, KeysRightAfterAClickOnTheCurrentCellLandInIt) {
  const std::string typed = "010203.0A0B0C.06.05.0100 - 09";
  ASSERT_NO_FATAL_FAILURE(ShowSlaveTab());
  std::size_t answered = 0;
  for (const int delayMs : {100, 250, 600}) {
    for (const std::string& text : {typed, " " + typed}) {
      SCOPED_TRACE(testing::Message() << delayMs << " ms, \"" << text << "\"");
      Load({{kReq, kAns}, {kReq2, kAns2}});
      Click(0, 0);
      ASSERT_EQ(form_->SlaveTable->currentIndex(), form_->SlaveTableModel->index(0, 0));
      ASSERT_FALSE(Editing());
      Click(0, 0);
      ProcessFor(delayMs);
      Keys(QString::fromStdString(text));
      Key(Qt::Key_Return);
      EXPECT_FALSE(Editing());
      EXPECT_EQ(Grid(), (TRows{{text, kAns}, {kReq2, kAns2}}));
      EXPECT_EQ(form_->SlaveTable->currentIndex().row(), 0);

      Ask(typed, answered + 1);
      Ask(kReq2, answered + 2);
      answered += 2;
      AskUnanswered(kReq);
      const auto answers = sim_->Requests();
      ASSERT_EQ(answers.size(), answered);
      EXPECT_EQ(answers[answered - 2].Bytes, Frame(kAns));
      EXPECT_EQ(answers[answered - 1].Bytes, Frame(kAns2));
    }
  }
}

// Escape gives the cell back the text it had when the edit began, in the grid
// and in what the responder answers from; until then the responder follows
// the keys as they are typed.
TEST_F(SlaveTest, EscapeGivesTheCellBackItsText) {
  struct Case {
    const char* name;
    int column;
    std::function<void()> keys;
    TRows whileEditing;
    std::size_t answersWhileEditing;  // to row 1's request, with kAns5
  };
  const Case cases[] = {
      {"a whole new answer typed", 1, [this] { Keys(QString::fromStdString(kAns5)); },
       {{kReq, kAns5}, {kReq2, kAns2}}, 1},
      {"five keys typed over the request", 0, [this] { Keys(QStringLiteral("01020")); },
       {{"01020", kAns}, {kReq2, kAns2}}, 0},
      {"F2 and Backspace on the answer", 1,
       [this] {
         Key(Qt::Key_F2);
         Key(Qt::Key_Backspace);
       },
       {{kReq, ""}, {kReq2, kAns2}}, 0},
  };
  ASSERT_NO_FATAL_FAILURE(ShowSlaveTab());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({{kReq, kAns}, {kReq2, kAns2}});
    sim_->Clear();
    Click(0, c.column);
    c.keys();
    ASSERT_TRUE(Editing());
    EXPECT_EQ(Grid(), c.whileEditing);
    // The responder answers from the cell as it is being typed.
    ASSERT_TRUE(sim_->WriteNow(Frame(kReq)));
    if (c.answersWhileEditing > 0) {
      EXPECT_TRUE(sim_->WaitForRequests(1, 3000));
    }
    ProcessFor(250ms);
    EXPECT_EQ(sim_->Requests().size(), c.answersWhileEditing);
    EXPECT_EQ(AnswersLike(kAns5), c.answersWhileEditing);

    Key(Qt::Key_Escape);
    EXPECT_FALSE(Editing());
    EXPECT_EQ(Grid(), (TRows{{kReq, kAns}, {kReq2, kAns2}}));
    const QModelIndex cell = form_->SlaveTableModel->index(0, c.column);
    EXPECT_EQ(form_->SlaveTableModel->data(cell, Qt::DisplayRole).toString(),
              QString::fromStdString(c.column == 0 ? kReq : kAns));
    sim_->Clear();
    Ask(kReq, 1);
    ASSERT_EQ(sim_->Requests().size(), 1u);
    EXPECT_EQ(sim_->Requests()[0].Bytes, Frame(kAns));
  }
}

// A line break pasted into a cell becomes a blank: the 3-row table saves as
// 3 lines and loads back as the same 3 rows.
TEST_F(SlaveTest, PastedLineBreaksBecomeBlanksAndTheTableRoundTrips) {
  const std::pair<QString, std::string> pastes[] = {
      {QStringLiteral("ANS(01 AA AA)\r\nREQ(02)"), "ANS(01 AA AA)  REQ(02)"},
      {QStringLiteral("ANS(01 AA AA)\n"), "ANS(01 AA AA) "},
      {QStringLiteral("\rA\n\nB\r"), " A  B "},
  };
  ASSERT_NO_FATAL_FAILURE(ShowSlaveTab());
  for (const auto& [pasted, cell] : pastes) {
    SCOPED_TRACE(pasted.toStdString());
    Load({{kReq, kAns}, {kReq2, kAns2}, {"r3", "a3"}});
    QGuiApplication::clipboard()->setText(pasted);
    Click(0, 1);
    Key(Qt::Key_F2);  // the editor opens with the whole text selected
    Key(Qt::Key_V, Qt::ControlModifier);
    Key(Qt::Key_Return);
    const TRows rows{{kReq, cell}, {kReq2, kAns2}, {"r3", "a3"}};
    EXPECT_EQ(Grid(), rows);

    AnswerFileDialog(Path("pasted.smt"));
    form_->DoOperation(TOperationCode::opSaveSlaveTable);
    EXPECT_EQ(ReadFileBytes(File("pasted.smt")), SmtText(rows));
    Load({{"x", "y"}});
    AnswerFileDialog(Path("pasted.smt"));
    form_->DoOperation(TOperationCode::opLoadSlaveTable);
    EXPECT_EQ(Grid(), rows);
  }
}

// Requests that came while Slave mode was off are not answered when it starts
// again, nor logged: a device just switched on answers what it hears from
// then on. One request waiting, and three that would read as one frame.
TEST_F(SlaveTest, RequestsThatCameWhileSlaveModeWasOffAreNotAnswered) {
  Load({{kReq, kAns}, {kReq2, kAns2}});
  ToSlave();
  Ask(kReq, 1);
  std::size_t answered = 1;
  for (const int waiting : {1, 3}) {
    SCOPED_TRACE(waiting);
    form_->ModePageControl->setCurrentIndex(0);
    ASSERT_EQ(omMaster, form_->Mode);
    ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 0; }));
    ASSERT_TRUE(ProcessUntil([&] { return Raw().size() == 2 * answered; }));
    for (int i = 0; i < waiting; ++i) ASSERT_TRUE(sim_->WriteNow(Frame(i % 2 == 0 ? kReq : kReq2)));
    ProcessFor(300ms);
    ToSlave();
    ProcessFor(600ms);
    EXPECT_EQ(sim_->Requests().size(), answered) << "a waiting request was answered";
    EXPECT_EQ(Raw().size(), 2 * answered) << "a waiting request was logged";
    // What comes now is answered.
    Ask(kReq2, answered + 1);
    ++answered;
    ASSERT_EQ(sim_->Requests().size(), answered);
    EXPECT_EQ(sim_->Requests().back().Bytes, Frame(kAns2));
  }
}
