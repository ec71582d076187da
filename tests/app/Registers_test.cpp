// Registers mode in the main window, end to end on a pseudo-terminal mapped as
// COM1 with a simulated device: the /REG and /REGSIMPLE starts, the grid built
// from the description and filled by the poller, value files, a reload with
// fewer steps, loads outside Registers mode, the editing rule, a poller that
// ends by itself, and Registers/Master/Registers switched quickly.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestWait.h"
#include "VQProtocolTransport.h"
#include "COMPortChannel.h"
#include "DeviceSimulator.h"
#include "FileDialogs.h"
#include "MessageDlg.h"
#include "ParamList.h"
#include "PtyPair.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "VQPRegistersA.h"
#include "VQPTmain.h"

namespace {

using namespace std::chrono_literals;

bool ShmExists(const std::string& name) { return !name.empty() && std::filesystem::exists("/dev/shm/" + name); }

// RD of register r, type t: ANSW with r and two values 100 * r + 1, 100 * r + 2
// (WORD: two bytes each; BYTE: the low byte).
std::optional<SimAnswer> Device(const SimFrame& frame) {
  if (!frame.Valid() || frame.Command() != 6) return std::nullopt;
  const SimBytes data = frame.Data();
  const unsigned char reg = data.empty() ? 0 : data[0];
  SimBytes values{reg};
  for (int i = 1; i <= 2; ++i) {
    const int v = 100 * reg + i;
    values.push_back(static_cast<unsigned char>(v & 0xFF));
    if (frame.DataType() == 5) values.push_back(static_cast<unsigned char>(v >> 8));
  }
  return SimAnswer(DeviceSimulator::BuildFrame({0x0A, 0x0B, 0x0C}, {1, 2, 3}, 7, frame.DataType(), values));
}

// Windows-1251 bytes: "Давление", "Температура".
const std::string kPressure = "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5";
const std::string kTemperature = "\xD2\xE5\xEC\xEF\xE5\xF0\xE0\xF2\xF3\xF0\xE0";

const std::string kDevice = "// a test device\r\n{" + kPressure + "} #1#\r\n{" + kTemperature +
                            "} #2#\r\n{Third} #3#\r\n"
                            "<01.02.03.0A.0B.0C.06.05.01.00 - 01> [1,2] (SAVEDATALINES=p.txt SAVEDATACOL=c.txt)\r\n"
                            "<01.02.03.0A.0B.0C.06.05.01.00 - 03> [3]\r\n"
                            "@@ONESTEPDELAY=10\r\n@@ONECYCLEDELAY=30\r\n";

class RegistersWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    pty = std::make_unique<PtyPair>("COM1");
    device = std::make_unique<DeviceSimulator>(*pty);
    device->SetResponder(Device);
    SetMessageDlgHook([this](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
      boxes.push_back(text);
      return QMessageBox::No;
    });
    WriteFile("device.rst", kDevice);
  }
  void TearDown() override {
    form.reset();  // ends every worker
    for (const std::string& name : busyNames) EXPECT_FALSE(ShmExists(name)) << name;
    SetFileDialogHook(nullptr);
    SetMessageDlgHook(nullptr);
    device.reset();
    pty.reset();
    QDir::setCurrent(previousDir);
  }

  void StartWith(const QStringList& commandLine) {
    form = std::make_unique<TMainForm>();
    form->SetCommandLine(commandLine);
    ASSERT_EQ(csOK, form->Channel->Status());
    ASSERT_TRUE(ProcessUntil([this] { return form->Mode == omRegisters && !form->ReconfigureTimer->isActive(); }));
    NotePoller();
  }
  void NotePoller() {
    if (form->RegistersAutomat) busyNames.insert(form->RegistersAutomat->BusyName());
  }
  QString Cell(int column, int row) const { return form->RegistersTable->CellText(column, row); }
  std::vector<int> Registers() const {
    std::vector<int> regs;
    for (const SimFrame& f : device->Requests())
      if (f.Valid()) regs.push_back(f.Data().empty() ? -1 : f.Data()[0]);
    return regs;
  }

  QTemporaryDir dir;
  QString previousDir;
  std::unique_ptr<PtyPair> pty;
  std::unique_ptr<DeviceSimulator> device;
  std::unique_ptr<TMainForm> form;
  std::vector<QString> boxes;
  std::set<std::string> busyNames;
};

}  // namespace

TEST_F(RegistersWindow, RegStartLoadsTheDescriptionAndPolls) {
  StartWith({QStringLiteral(" /reg "), QStringLiteral("device.rst")});
  EXPECT_TRUE(form->CmdLineDevice);
  EXPECT_EQ(form->CmdLineDeviceFile, QStringLiteral("device.rst"));
  EXPECT_EQ(form->ModePageControl->currentIndex(), 2);
  EXPECT_FALSE(form->RegistersBtn1->isHidden());
  ASSERT_EQ(form->RegistersTable->GridRowCount(), 4);
  EXPECT_EQ(Cell(0, 1), QString::fromUtf8("Давление"));
  EXPECT_EQ(Cell(0, 2), QString::fromUtf8("Температура"));
  EXPECT_EQ(Cell(0, 3), QStringLiteral("Third"));
  EXPECT_EQ(Cell(0, 0), QString::fromUtf8("Содержание регистра"));
  EXPECT_EQ(form->StatusPanelText(3), QStringLiteral(" device"));
  ASSERT_NE(form->RegistersAutomat, nullptr);
  EXPECT_EQ(form->RegistersAutomat->StepDelay, 10);
  EXPECT_EQ(form->RegistersAutomat->CycleDelay, 30);
  EXPECT_EQ(BusyEventName(), form->RegistersAutomat->BusyName());

  // The poller fills the grid; the view hears of it on this thread.
  ASSERT_TRUE(ProcessUntil([this] { return Cell(1, 3) == QStringLiteral("301"); }));
  EXPECT_EQ(Cell(1, 1), QStringLiteral("101"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("102"));
  EXPECT_GT(form->RegistersTable->Model()->BatchesShown(), 0);

  const std::vector<SimFrame> requests = device->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {1}));
  EXPECT_EQ(requests[1].Bytes, DeviceSimulator::BuildFrame({1, 2, 3}, {0x0A, 0x0B, 0x0C}, 6, 5, {3}));
  const std::string lines = ReadFile("p.txt");
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines.substr(0, 9), "101 102\r\n");
  EXPECT_EQ(ReadFile("c.txt").substr(0, 12), "101 \r\n102 \r\n");
  // Registers mode logs with autoscroll.
  EXPECT_TRUE(form->Transport->AutoScroll());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RegistersWindow, ReloadWithFewerStepsKeepsThePollerAndStartsAtStepZero) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(ProcessUntil([this] { return Registers().size() >= 3; }));
  TRegistersAutomat* poller = form->RegistersAutomat;
  ASSERT_NE(poller, nullptr);
  const std::string oldBusy = poller->BusyName();
  form->RegistersTable->Model()->setData(form->RegistersTable->Model()->index(0, 2), QStringLiteral("typed"));

  WriteFile("device.rst", "{Only} #2#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 07> [2]\r\n");
  form->RegistersBtn1->click();  // the command-line file again, without a dialog
  NotePoller();
  EXPECT_EQ(form->RegistersAutomat, poller);
  EXPECT_NE(poller->BusyName(), oldBusy);
  EXPECT_FALSE(ShmExists(oldBusy));
  EXPECT_TRUE(ShmExists(poller->BusyName()));
  ASSERT_EQ(form->RegistersTable->GridRowCount(), 3);
  EXPECT_EQ(Cell(0, 1), QStringLiteral(""));
  EXPECT_EQ(Cell(0, 2), QStringLiteral("Only"));
  EXPECT_EQ(Cell(1, 1), QStringLiteral(""));  // emptied
  EXPECT_EQ(Cell(2, 1), QStringLiteral(""));
  EXPECT_EQ(Cell(2, 2), QStringLiteral(""));
  // The settings of the first file stay.
  EXPECT_EQ(poller->StepDelay, 10);
  EXPECT_EQ(poller->CycleDelay, 30);

  const std::size_t before = device->Requests().size();
  ASSERT_TRUE(device->WaitForRequests(before + 3, 5000));
  const std::vector<int> regs = Registers();
  // At most the step under way at the reload finishes with the old lists.
  for (std::size_t i = before + 1; i < regs.size(); ++i) EXPECT_EQ(regs[i], 7) << i;
  ASSERT_TRUE(ProcessUntil([this] { return Cell(1, 2) == QStringLiteral("701"); }));
}

TEST_F(RegistersWindow, RegSimpleHidesTheSelectButton) {
  StartWith({QStringLiteral("/REGSIMPLE"), QStringLiteral("device.rst")});
  EXPECT_TRUE(form->RegistersBtn1->isHidden());
  EXPECT_FALSE(form->RegistersBtn1->isEnabled());
  EXPECT_EQ(form->RegistersTable->GridRowCount(), 4);
}

TEST_F(RegistersWindow, MissingOrNonRegularFileOpensTheDialogAtOnce) {
  std::filesystem::create_directory("folder.rst");
  for (const char* name : {"missing.rst", "folder.rst", ""}) {
    SCOPED_TRACE(name);
    bool dialogShown = false;
    form = std::make_unique<TMainForm>();
    form->SetCommandLine({QStringLiteral("/REG"), QString::fromUtf8(name)});
    // The dialog is cancelled.
    SetFileDialogHook([&](const TFileDialogRequest&) {
      dialogShown = true;
      return QString();
    });
    ASSERT_TRUE(ProcessUntil([&] { return dialogShown && !form->ReconfigureTimer->isActive(); }));
    EXPECT_FALSE(form->CmdLineDevice);
    EXPECT_EQ(form->RegistersTable->GridRowCount(), 2);  // header and one empty row, as at start
    EXPECT_EQ(form->StatusPanelText(3), QString());
    NotePoller();
    EXPECT_EQ(form->Mode, omRegisters);
    ProcessFor(100ms);
    EXPECT_TRUE(device->Requests().empty());
    form.reset();
  }
}

TEST_F(RegistersWindow, PipeOnTheCommandLineIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo("pipe.rst", 0600), 0);
  bool dialogShown = false;
  form = std::make_unique<TMainForm>();
  form->SetCommandLine({QStringLiteral("/REG"), QStringLiteral("pipe.rst")});
  SetFileDialogHook([&](const TFileDialogRequest&) {
    dialogShown = true;
    return QString();
  });
  ASSERT_TRUE(ProcessUntil([&] { return dialogShown; }));
  EXPECT_FALSE(form->CmdLineDevice);
}

TEST_F(RegistersWindow, LoadOutsideRegistersModeChangesOnlyTheLists) {
  form = std::make_unique<TMainForm>();
  form->SetCommandLine({});
  form->CmdLineDevice = true;
  form->CmdLineDeviceFile = QStringLiteral("device.rst");
  form->DoOperation(TOperationCode::opSelectDevice);
  EXPECT_EQ(form->Description.RegNames->Count(), 3);
  EXPECT_EQ(form->Description.ReadRequests->Count(), 2);
  EXPECT_EQ(form->Description.OneStepDelay, 10);
  EXPECT_EQ(form->RegistersTable->GridRowCount(), 2);
  EXPECT_EQ(form->RegistersAutomat, nullptr);
  EXPECT_EQ(form->StatusPanelText(3), QString());
  // The next Registers mode polls with these lists.
  form->ModePageControl->setCurrentIndex(2);
  NotePoller();
  ASSERT_NE(form->RegistersAutomat, nullptr);
  EXPECT_EQ(form->RegistersAutomat->Description.ReadRequests->Count(), 2);
  EXPECT_EQ(form->RegistersAutomat->StepDelay, 10);
  ASSERT_TRUE(device->WaitForRequests(1, 5000));
}

TEST_F(RegistersWindow, OnlyNewValuesCanBeEdited) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  TRegistersGrid* grid = form->RegistersTable;
  TRegistersModel* model = grid->Model();
  struct Case {
    int row, column;
    bool editable;
  };
  for (const Case& c : {Case{0, 2, true}, Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, true}}) {
    SCOPED_TRACE(c.column);
    grid->setCurrentIndex(model->index(c.row, c.column));
    form->RegistersTableClick();
    EXPECT_EQ(grid->editTriggers() != QAbstractItemView::NoEditTriggers, c.editable);
    EXPECT_EQ(grid->IsEditing(), c.editable);
  }
  EXPECT_FALSE(model->flags(model->index(0, 1)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model->setData(model->index(1, 2), QString::fromUtf8("Ж")));
  EXPECT_EQ(grid->Store()->NewValue(2), "\xC6");
  EXPECT_FALSE(model->setData(model->index(1, 1), QStringLiteral("x")));
}

TEST_F(RegistersWindow, PollerThatEndsByItselfIsForgottenAndItsFlagRemoved) {
  WriteFile("device.rst", "{A} #1#\r\n<01.02.03.0A.0B.0C.06.05.01.00 - 05> [x]\r\n");
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(ProcessUntil([this] { return form->RegistersAutomat == nullptr; }));
  EXPECT_EQ(form->Mode, omRegisters);
  for (const std::string& name : busyNames) EXPECT_FALSE(ShmExists(name));
  EXPECT_TRUE(boxes.empty());
  // Another mode's tab and back starts a new poller.
  form->ModePageControl->setCurrentIndex(0);
  form->ModePageControl->setCurrentIndex(2);
  NotePoller();
  EXPECT_NE(form->RegistersAutomat, nullptr);
}

TEST_F(RegistersWindow, RegistersMasterRegistersQuickly) {
  StartWith({QStringLiteral("/REG"), QStringLiteral("device.rst")});
  ASSERT_TRUE(device->WaitForRequests(1, 5000));
  TRegistersAutomat* first = form->RegistersAutomat;
  const std::string firstBusy = first->BusyName();
  form->ModePageControl->setCurrentIndex(0);
  form->ModePageControl->setCurrentIndex(2);
  NotePoller();
  TRegistersAutomat* second = form->RegistersAutomat;
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  const std::string secondBusy = second->BusyName();
  EXPECT_NE(secondBusy, firstBusy);
  ASSERT_TRUE(ProcessUntil([] { return TWorkerThread::LiveCount() == 1; }));
  // The first poller's end released its own lists and flag only.
  EXPECT_FALSE(ShmExists(firstBusy));
  EXPECT_TRUE(ShmExists(secondBusy));
  EXPECT_EQ(form->RegistersAutomat, second);
  EXPECT_TRUE(second->Description.ReadRequests && second->Description.ReadRequests->Count() == 2);
  EXPECT_EQ(BusyEventName(), secondBusy);
  const std::size_t before = device->Requests().size();
  ASSERT_TRUE(device->WaitForRequests(before + 3, 5000));
  // Its steps go on in order: register 1, then 3, then 1 ...
  const std::vector<int> regs = Registers();
  for (std::size_t i = before + 1; i + 1 < regs.size(); ++i) EXPECT_NE(regs[i], regs[i + 1]) << i;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
