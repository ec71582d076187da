// The Registers tab of the main window: its grid, buttons and file dialog, the
// device selection and the grid's editing rule. The register writes and the
// bus-address dialog come later; until then their commands do nothing.
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>

#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "Edition.h"
#include "FileDialogs.h"
#include "ParamList.h"
#include "RegistersStore.h"
#include "VQPRegistersA.h"
#include "VQPTmain.h"
#include "WorkerThread.h"

// Builds the Registers tab: a grid over a new shared TRegistersStore with three column labels, and
// three buttons whose clicks go through DoOperation rather than calling the handlers directly.
void TMainForm::CreateRegistersControls() {
  RegistersTable = new TRegistersGrid(std::make_shared<TRegistersStore>(), TabSheet3);
  RegistersTable->setObjectName(QStringLiteral("RegistersTable"));
  QFont bold = RegistersTable->font();
  bold.setBold(true);
  RegistersTable->setFont(bold);
  RegistersTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  RegistersTable->setShowGrid(true);
  RegistersTable->setHorizontalHeaderLabels(
      {Ed("Содержание регистра", "Register"), Ed("Текущее значение", "Current value"), Ed("Новое значение", "New value")});
  // Every click reruns RegistersTableClick, which decides from the current cell whether the grid
  // may be edited at all.
  connect(RegistersTable, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { RegistersTableClick(); });

  RegistersBtn1 = new QPushButton(Ed("Выбрать прибор", "Selecr device"), TabSheet3);
  RegistersBtn1->setToolTip(Ed("Загрузить из файла спецификацию прибора", "Load device model from file"));
  RegistersBtn2 = new QPushButton(Ed("В прибор", "Transmit"), TabSheet3);
  RegistersBtn2->setToolTip(Ed("Передать в прибор новые значения параметров", "Send to device"));
  RegistersBtn3 = new QPushButton(Ed("Изменить номер", "Change sddress"), TabSheet3);
  RegistersBtn3->setToolTip(
      Ed("Изменить Ravex-адрес прибора, если не устраивает широковещательный", "Change the Ravex-address of device"));
  RegistersBtn1->setObjectName(QStringLiteral("RegistersBtn1"));
  RegistersBtn2->setObjectName(QStringLiteral("RegistersBtn2"));
  RegistersBtn3->setObjectName(QStringLiteral("RegistersBtn3"));
  RegistersBtn1->resize(133, 33);
  RegistersBtn2->resize(133, 66);
  RegistersBtn3->resize(133, 33);
  connect(RegistersBtn1, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opSelectDevice); });
  connect(RegistersBtn2, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opWriteRegisters); });
  connect(RegistersBtn3, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opChangeAddress); });
}

// The caption is empty and there is no default suffix; the .rst filter comes first, followed by
// all files.
QString TMainForm::ChooseDeviceDescriptionFile() {
  return ChooseOpenFile(this, QString(),
                        {Ed("Файлы приборных описаний (*.rst) (*.rst)", "Device description files (*.rst) (*.rst)"),
                         Ed("Все файлы (*.*) (*)", "All files (*.*) (*)")});
}

void TMainForm::RegistersTableClick() {
  const QModelIndex cell = RegistersTable->currentIndex();
  // Only column 2, the new value, is editable: a click there turns every edit trigger on and opens
  // the editor at once. A click elsewhere, or with no current cell, turns editing off, so the
  // register and current-value columns stay read-only.
  if (cell.isValid() && cell.column() == 2) {
    RegistersTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    RegistersTable->edit(cell);
  } else {
    RegistersTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
}

bool TMainForm::LoadDeviceDescription(const QString& fileName) {
  // The window's own lists and settings go through the reader and come back.
  TDeviceDescription description;
  // Swapped rather than copied: the window's lists move into the description and the reader works
  // on them. Whatever the reader leaves in them is swapped back even when loading fails, and the
  // delays and timeouts make the same round trip by value.
  description.RegNames.swap(RegNames);
  description.RegWriteTemplates.swap(RegWriteTemplates);
  description.ReadRequests.swap(ReadRequests);
  description.ReadTargets.swap(ReadTargets);
  description.ReadSaveCommands.swap(ReadSaveCommands);
  description.OneStepDelay = OneStepDelay;
  description.OneCycleDelay = OneCycleDelay;
  description.RegSendTimeout1 = RegSendTimeout1;
  description.RegSendTimeout2 = RegSendTimeout2;
  description.RegSendTimeout3 = RegSendTimeout3;
  // QFile::encodeName gives the file system's 8-bit form of the name for the std::string reader.
  const bool loaded = ::LoadDeviceDescription(QFile::encodeName(fileName).toStdString(), description);
  RegNames.swap(description.RegNames);
  RegWriteTemplates.swap(description.RegWriteTemplates);
  ReadRequests.swap(description.ReadRequests);
  ReadTargets.swap(description.ReadTargets);
  ReadSaveCommands.swap(description.ReadSaveCommands);
  OneStepDelay = description.OneStepDelay;
  OneCycleDelay = description.OneCycleDelay;
  RegSendTimeout1 = description.RegSendTimeout1;
  RegSendTimeout2 = description.RegSendTimeout2;
  RegSendTimeout3 = description.RegSendTimeout3;
  return loaded;
}

// Copies the window's lists into the poller's own lists, which Init must have created first. A
// delay of -1 or an empty address keeps the poller's default from Init: 100 ms, 0 or the broadcast
// address.
void TMainForm::SetUpRegistersAutomat(TRegistersAutomat* poller) {
  poller->Transport = Transport.get();
  poller->SetColumns(RegistersTable->Store());
  RegNames->CopyTo(poller->RegNames);
  ReadRequests->CopyTo(poller->ReadRequests);
  ReadTargets->CopyTo(poller->ReadTargets);
  ReadSaveCommands->CopyTo(poller->ReadSaveCommands);
  if (OneStepDelay != -1) poller->StepDelay = OneStepDelay;
  if (OneCycleDelay != -1) poller->CycleDelay = OneCycleDelay;
  if (!DeviceAddress.empty()) poller->DeviceAddress = DeviceAddress;
}

void TMainForm::opSelectDevice() {
  QString fileName;
  // A device file given on the command line is used without a dialog; cancelling the dialog
  // returns with nothing changed.
  if (CmdLineDevice) {
    fileName = CmdLineDeviceFile;
  } else {
    fileName = ChooseDeviceDescriptionFile();
    if (fileName.isEmpty()) return;
  }
  // Outside Registers mode only the description is loaded; the grid, poller and status bar are
  // left as they were.
  if (Mode != omRegisters) {
    LoadDeviceDescription(fileName);
    return;
  }
  {
    // Taken after the dialog: a poller may have ended while it was open.
    TRegistersAutomat* poller = RegistersAutomat;
    // Waits until the poller stands at a HoldPoint, so it does not run while its lists are freed
    // and rebuilt. A null poller is left alone, and the hold ends at the closing brace, before
    // FormResize.
    TWorkerHold hold(poller);
    LoadDeviceDescription(fileName);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(RegNames->Count()));
    // One grid row for each register name, in list order from FirstItem through Next.
    for (TParamListItem* item = RegNames->FirstItem(); item != nullptr; item = item->Next())
      names.push_back(item->Text);
    RegistersTable->Model()->Rebuild(std::move(names));
    if (poller) {
      // The order matters: FreeLists and Init give empty lists and default delays, which
      // SetUpRegistersAutomat then fills from the window's new description.
      poller->FreeLists();
      poller->Init();
      SetUpRegistersAutomat(poller);
    }
  }
  FormResize();
  // Status panel 3 shows the name without folder or last suffix after a space, so "a.b.rst" gives
  // " a.b".
  SetStatusPanelText(3, QStringLiteral(" ") + QFileInfo(fileName).completeBaseName());
}
void TMainForm::opWriteRegisters() {}
void TMainForm::opChangeAddress() {}
