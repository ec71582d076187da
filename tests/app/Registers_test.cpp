// Registers mode in the main window, end to end on a pseudo-terminal mapped as
// COM1 with a simulated device: the /REG and /REGSIMPLE starts, the grid built
// from the description and filled by the poller, value files, a reload with
// fewer steps, loads outside Registers mode, the editing rule, a poller that
// ends by itself, and Registers/Master/Registers switched quickly.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
// Clicks and keys take the window system's road: to the window, which gives
// a click to the widget under it and a key to its focus widget.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "COMPortChannel.h"
#include "DeviceFrames.h"
#include "ParamList.h"
#include "ProcessProbes.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "VQPRegistersA.h"
#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;

// RD of register r, type t: ANSW with r and two values 100 * r + 1, 100 * r + 2
// (WORD: two bytes each; BYTE: the low byte).
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != 6) return std::nullopt;
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, frame.DataType(),
                                               RegisterValues(frame, frame.DataType())));
}

// Windows-1251 bytes: "Давление", "Температура".
const std::string kPressure = "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5";
const std::string kTemperature = "\xD2\xE5\xEC\xEF\xE5\xF0\xE0\xF2\xF3\xF0\xE0";

const std::string kDevice = "// a test device\r\n{" + kPressure + "} #1#\r\n{" + kTemperature +
                            "} #2#\r\n{Third} #3#\r\n"
                            "<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1,2] (SAVEDATALINES=p.txt SAVEDATACOL=c.txt)\r\n"
                            "<01.02.03.0A.0B.0C.06.05.01.00 - 03> [3]\r\n"
                            "@@ONESTEPDELAY=10\r\n@@ONECYCLEDELAY=30\r\n";

class RegistersWindow : public WindowTest {
protected:
  RegistersWindow() : WindowTest({.Make = false, .Device = true}) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
    sim_->SetResponder(Device);
    WriteFileBytes("device.rst", kDevice);
  }
  void TearDown() override {
    form_.reset();  // ends every worker
    for (const std::string& name : busyNames) EXPECT_FALSE(ShmExists(name)) << name;
    WindowTest::TearDown();
  }

  void StartWith(const QStringList& commandLine) {
    StartWindow(commandLine);
    ASSERT_EQ(csOK, form_->Channel->Status());
    ASSERT_TRUE(ProcessUntil([this] { return form_->Mode == omRegisters && !form_->ReconfigureTimer->isActive(); }));
    NotePoller();
  }
  void NotePoller() {
    if (form_->RegistersAutomat) busyNames.insert(form_->RegistersAutomat->BusyName());
  }
  QString Cell(int column, int row) const { return form_->RegistersTable->CellText(column, row); }
  std::vector<int> Registers() const {
    std::vector<int> regs;
    for (const SimFrame& f : sim_->Requests())
      if (f.Valid()) regs.push_back(f.Data().empty() ? -1 : f.Data()[0]);
    return regs;
  }

  // A click on a cell of the grid (model row and column from 0).
  void Click(int row, int column) {
    TRegistersGrid* grid = form_->RegistersTable;
    const QRect cell = grid->visualRect(grid->Model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }
  // Keys as the engineer types them: to the window, whose focus widget takes them.
  void Keys(const QString& text) {
    for (const QChar c : text)
      QTest::sendKeyEvent(QTest::Click, form_->windowHandle(), static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                          Qt::NoModifier);
  }
  void Key(Qt::Key key) { QTest::keyClick(form_->windowHandle(), key); }
  bool Editing() const {
    QWidget* focus = form_->focusWidget();
    return qobject_cast<QLineEdit*>(focus) != nullptr && form_->RegistersTable->isAncestorOf(focus);
  }

  std::set<std::string> busyNames;
};

}  // namespace

TEST_F(RegistersWindow, RegStartLoadsTheDescriptionAndPolls) {
  StartWith({QStringLiteral(" /reg "), QStringLiteral("device.rst")});
  EXPECT_TRUE(form_->CmdLineDevice);
  EXPECT_EQ(form_->CmdLineDeviceFile, QStringLiteral("device.rst"));
  EXPECT_EQ(form_->ModePageControl->currentIndex(), 2);
  EXPECT_FALSE(form_->RegistersBtn1->isHidden());
  ASSERT_EQ(form_->RegistersTable->GridRowCount(), 4);
  EXPECT_EQ(Cell(0, 1), QString::fromUtf8("Давление"));
  EXPECT_EQ(Cell(0, 2), QString::fromUtf8("Температура"));
  EXPECT_EQ(Cell(0, 3), QStringLiteral("Third"));
  EXPECT_EQ(Cell(0, 0), QString::fromUtf8("Содержание регистра"));
  EXPECT_EQ(form_->StatusPanelText(3), QStringLiteral(" device"));
  ASSERT_NE(form_->RegistersAutomat, nullptr);
  EXPECT_EQ(form_->RegistersAutomat->StepDelay, 10);
  EXPECT_EQ(form_->RegistersAutomat->CycleDelay, 30);
  EXPECT_EQ(BusyEventName(), form_->RegistersAutomat->BusyName());

  // The poller fills the grid; the view hears of it on this thread.
  ASSERT_TRUE(ProcessUntil([this] { return Cell(1, 3) == QStringLiteral("301"); }));
  EXPECT_EQ(Cell(1, 1), QStringLiteral("101"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("102"));
  EXPECT_GT(form_->RegistersTable->Model()->BatchesShown(), 0);

  const std::vector<SimFrame> requests = sim_->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {1}));
  EXPECT_EQ(requests[1].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {3}));
  const std::string lines = ReadFileBytes("p.txt");
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines.substr(0, 9), "101 102\r\n");
  EXPECT_EQ(ReadFileBytes("c.txt").substr(0, 12), "101 \r\n102 \r\n");
  // Registers mode logs with autoscroll.
  EXPECT_TRUE(form_->Transport->AutoScroll());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RegistersWindow, ReloadWithFewerStepsKeepsThePollerAndStartsAtStepZero) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(ProcessUntil([this] { return Registers().size() >= 3; }));
  TRegistersAutomat* poller = form_->RegistersAutomat;
  ASSERT_NE(poller, nullptr);
  const std::string oldBusy = poller->BusyName();
  form_->RegistersTable->Model()->setData(form_->RegistersTable->Model()->index(0, 2), QStringLiteral("typed"));

  WriteFileBytes("device.rst", "{Only} #2#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 07> [2]\r\n");
  form_->RegistersBtn1->click();  // the command-line file again, without a dialog
  NotePoller();
  EXPECT_EQ(form_->RegistersAutomat, poller);
  EXPECT_NE(poller->BusyName(), oldBusy);
  EXPECT_FALSE(ShmExists(oldBusy));
  EXPECT_TRUE(ShmExists(poller->BusyName()));
  ASSERT_EQ(form_->RegistersTable->GridRowCount(), 3);
  EXPECT_EQ(Cell(0, 1), QStringLiteral(""));
  EXPECT_EQ(Cell(0, 2), QStringLiteral("Only"));
  EXPECT_EQ(Cell(1, 1), QStringLiteral(""));  // emptied
  EXPECT_EQ(Cell(2, 1), QStringLiteral(""));
  EXPECT_EQ(Cell(2, 2), QStringLiteral(""));
  // The settings of the first file stay.
  EXPECT_EQ(poller->StepDelay, 10);
  EXPECT_EQ(poller->CycleDelay, 30);

  const std::size_t before = sim_->Requests().size();
  ASSERT_TRUE(sim_->WaitForRequests(before + 3, 5000));
  const std::vector<int> regs = Registers();
  // At most the step under way at the reload finishes with the old lists.
  for (std::size_t i = before + 1; i < regs.size(); ++i) EXPECT_EQ(regs[i], 7) << i;
  ASSERT_TRUE(ProcessUntil([this] { return Cell(1, 2) == QStringLiteral("701"); }));
}

TEST_F(RegistersWindow, RegSimpleHidesTheSelectButton) {
  StartWith({QStringLiteral("/REGSIMPLE"), QStringLiteral("device.rst")});
  EXPECT_TRUE(form_->RegistersBtn1->isHidden());
  EXPECT_FALSE(form_->RegistersBtn1->isEnabled());
  EXPECT_EQ(form_->RegistersTable->GridRowCount(), 4);
}

TEST_F(RegistersWindow, MissingOrNonRegularFileOpensTheDialogAtOnce) {
  std::filesystem::create_directory("folder.rst");
  for (const char* name : {"missing.rst", "folder.rst", ""}) {
    SCOPED_TRACE(name);
    fileDialogs_.clear();  // each dialog is cancelled
    StartWindow({QStringLiteral("/REG"), QString::fromUtf8(name)});
    ASSERT_TRUE(ProcessUntil([&] { return !fileDialogs_.empty() && !form_->ReconfigureTimer->isActive(); }));
    EXPECT_FALSE(form_->CmdLineDevice);
    EXPECT_EQ(form_->RegistersTable->GridRowCount(), 2);  // header and one empty row, as at start
    EXPECT_EQ(form_->StatusPanelText(3), QString());
    NotePoller();
    EXPECT_EQ(form_->Mode, omRegisters);
    ProcessFor(100ms);
    EXPECT_TRUE(sim_->Requests().empty());
    form_.reset();
  }
}

TEST_F(RegistersWindow, PipeOnTheCommandLineIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo("pipe.rst", 0600), 0);
  StartWindow({QStringLiteral("/REG"), QStringLiteral("pipe.rst")});
  ASSERT_TRUE(ProcessUntil([&] { return !fileDialogs_.empty(); }));  // and cancelled
  EXPECT_FALSE(form_->CmdLineDevice);
}

TEST_F(RegistersWindow, LoadOutsideRegistersModeChangesOnlyTheLists) {
  StartWindow();
  form_->CmdLineDevice = true;
  form_->CmdLineDeviceFile = QStringLiteral("device.rst");
  form_->DoOperation(TOperationCode::opSelectDevice);
  EXPECT_EQ(form_->Description.RegNames->Count(), 3);
  EXPECT_EQ(form_->Description.ReadRequests->Count(), 2);
  EXPECT_EQ(form_->Description.OneStepDelay, 10);
  EXPECT_EQ(form_->RegistersTable->GridRowCount(), 2);
  EXPECT_EQ(form_->RegistersAutomat, nullptr);
  EXPECT_EQ(form_->StatusPanelText(3), QString());
  // The next Registers mode polls with these lists.
  form_->ModePageControl->setCurrentIndex(2);
  NotePoller();
  ASSERT_NE(form_->RegistersAutomat, nullptr);
  EXPECT_EQ(form_->RegistersAutomat->Description.ReadRequests->Count(), 2);
  EXPECT_EQ(form_->RegistersAutomat->StepDelay, 10);
  ASSERT_TRUE(sim_->WaitForRequests(1, 5000));
}

TEST_F(RegistersWindow, OnlyNewValuesCanBeEdited) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  TRegistersGrid* grid = form_->RegistersTable;
  TRegistersModel* model = grid->Model();
  struct Case {
    int row, column;
    bool editable;
  };
  for (const Case& c : {Case{0, 2, true}, Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, true}}) {
    SCOPED_TRACE(c.column);
    grid->setCurrentIndex(model->index(c.row, c.column));
    form_->RegistersTableClick();
    EXPECT_EQ(grid->editTriggers() != QAbstractItemView::NoEditTriggers, c.editable);
    EXPECT_EQ(grid->IsEditing(), c.editable);
  }
  EXPECT_FALSE(model->flags(model->index(0, 1)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model->setData(model->index(1, 2), QString::fromUtf8("Ж")));
  EXPECT_EQ(grid->Store()->NewValue(2), "\xC6");
  EXPECT_FALSE(model->setData(model->index(1, 1), QStringLiteral("x")));
}

// Keys typed right after a click on the current new-value cell land in it
// (row 2's new value starts with the key typed first); a key typed on a name
// edits nothing and moves to no other row (row 3's name starts with it).
TEST_F(RegistersWindow, KeysRightAfterAClickOnTheCurrentNewValueLandInIt) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  form_->show();
  ASSERT_TRUE(ProcessUntil([&] { return form_->RegistersTable->isVisible(); }));
  TRegistersGrid* grid = form_->RegistersTable;
  const std::shared_ptr<TRegistersStore> store = grid->Store();
  for (const int delayMs : {100, 250, 600}) {
    SCOPED_TRACE(delayMs);
    store->SetNewValue(1, "");
    store->SetNewValue(2, "3x");
    Click(0, 2);  // current, and its editor open
    ASSERT_TRUE(Editing());
    Key(Qt::Key_Escape);
    ASSERT_FALSE(Editing());
    Click(0, 2);
    ProcessFor(delayMs);
    Keys(QStringLiteral("34"));
    Key(Qt::Key_Return);
    EXPECT_FALSE(Editing());
    EXPECT_EQ(store->NewValue(1), "34");
    EXPECT_EQ(store->NewValue(2), "3x");
    EXPECT_EQ(grid->currentIndex(), grid->Model()->index(0, 2));
  }

  Click(0, 0);
  ProcessFor(100);
  Keys(QStringLiteral("Th"));
  ProcessFor(600);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(grid->currentIndex(), grid->Model()->index(0, 0));
  EXPECT_EQ(store->Name(1), kPressure);
  EXPECT_EQ(store->NewValue(1), "34");
}

TEST_F(RegistersWindow, PollerThatEndsByItselfIsForgottenAndItsFlagRemoved) {
  WriteFileBytes("device.rst", "{A} #1#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 05> [x]\r\n");
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(ProcessUntil([this] { return form_->RegistersAutomat == nullptr; }));
  EXPECT_EQ(form_->Mode, omRegisters);
  for (const std::string& name : busyNames) EXPECT_FALSE(ShmExists(name));
  // Not silently: one box names the mode and why.
  ASSERT_TRUE(ProcessUntil([this] { return !boxes_.empty(); }));
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("Режим РЕГИСТРЫ остановлен: в описании прибора номер строки «x» не число"));
  // Another mode's tab and back starts a new poller.
  form_->ModePageControl->setCurrentIndex(0);
  form_->ModePageControl->setCurrentIndex(2);
  NotePoller();
  EXPECT_NE(form_->RegistersAutomat, nullptr);
}

TEST_F(RegistersWindow, RegistersMasterRegistersQuickly) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(sim_->WaitForRequests(1, 5000));
  TRegistersAutomat* first = form_->RegistersAutomat;
  const std::string firstBusy = first->BusyName();
  form_->ModePageControl->setCurrentIndex(0);
  form_->ModePageControl->setCurrentIndex(2);
  NotePoller();
  TRegistersAutomat* second = form_->RegistersAutomat;
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  const std::string secondBusy = second->BusyName();
  EXPECT_NE(secondBusy, firstBusy);
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 1; }));
  // The first poller's end released its own lists and flag only.
  EXPECT_FALSE(ShmExists(firstBusy));
  EXPECT_TRUE(ShmExists(secondBusy));
  EXPECT_EQ(form_->RegistersAutomat, second);
  EXPECT_TRUE(second->Description.ReadRequests && second->Description.ReadRequests->Count() == 2);
  EXPECT_EQ(BusyEventName(), secondBusy);
  const std::size_t before = sim_->Requests().size();
  ASSERT_TRUE(sim_->WaitForRequests(before + 3, 5000));
  // Its steps go on in order: register 1, then 3, then 1 ...
  const std::vector<int> regs = Registers();
  for (std::size_t i = before + 1; i + 1 < regs.size(); ++i) EXPECT_NE(regs[i], regs[i + 1]) << i;
}
