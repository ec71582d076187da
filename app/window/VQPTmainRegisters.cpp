// The Registers tab of the main window: its grid, buttons and file dialog, the
// device selection, the grid's editing rule, the register writes and the
// bus-address dialog.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The packet header comes before the channel's: <termios.h> defines macros
// (B0, ...) that clash with its parameter names.
#include "VQProtocolTransport.h"
#include "AddressText.h"
#include "CommandHold.h"
#include "DeviceDescription.h"
#include "Edition.h"
#include "FileDialogs.h"
#include "LocalWait.h"
#include "MessageDlg.h"
#include "ParamList.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "TextUtils.h"
#include "VQPEnterRavex.h"
#include "VQPRegistersA.h"
#include "VQPTmain.h"
#include "WorkerThread.h"
#include "WriteRequest.h"

namespace {

// How long a write waits for the poller's step to end before it gives up.
constexpr std::int32_t kBusyWaitMs = 2000;
// Between two looks at a busy flag that stands while the poller is held.
constexpr qint64 kBusyLookMs = 20;
// A drain receives at most this many packets, pausing this long at each.
constexpr int kDrainReceives = 10;
constexpr int kDrainPauseMs = 10;
// No drain receive begins after this long (about a read time-out).
constexpr int kDrainMs = 2000;
// The values that do not fit that a refused write's box names one by one.
constexpr std::size_t kFaultLinesShown = 20;

}  // namespace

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
  connect(RegistersTable, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { RegistersTableClick(); });

  RegistersBtn1 = new QPushButton(Ed("Выбрать прибор", "Select device"), TabSheet3);
  RegistersBtn1->setToolTip(Ed("Загрузить из файла спецификацию прибора", "Load device model from file"));
  RegistersBtn2 = new QPushButton(Ed("В прибор", "Transmit"), TabSheet3);
  RegistersBtn2->setToolTip(Ed("Передать в прибор новые значения параметров", "Send to device"));
  RegistersBtn3 = new QPushButton(Ed("Изменить номер", "Change address"), TabSheet3);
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

QString TMainForm::ChooseDeviceDescriptionFile() {
  return ChooseOpenFile(this, QString(),
                        {Ed("Файлы приборных описаний (*.rst) (*.rst)", "Device description files (*.rst) (*.rst)"),
                         Ed("Все файлы (*.*) (*)", "All files (*.*) (*)")});
}

void TMainForm::RegistersTableClick() {
  const QModelIndex cell = RegistersTable->currentIndex();
  if (cell.isValid() && cell.column() == 2) {
    RegistersTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    RegistersTable->edit(cell);
  } else {
    RegistersTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
}

bool TMainForm::LoadDeviceDescription(const QString& fileName) {
  return ::LoadDeviceDescription(QFile::encodeName(fileName).toStdString(), Description);
}

bool TMainForm::LoadDeviceDescription(const QString& fileName, int& error) {
  // Read into a copy, so that a file that fails half-way leaves the lists
  // as they were; the settings carry over from load to load all the same.
  TDeviceDescription loaded = Description.Copy();
  if (!::LoadDeviceDescription(QFile::encodeName(fileName).toStdString(), loaded, error)) return false;
  Description = std::move(loaded);
  return true;
}

void TMainForm::SetUpRegistersAutomat(TRegistersAutomat* poller) {
  poller->Transport = Transport.get();
  poller->SetColumns(RegistersTable->Store());
  poller->Description = Description.Copy();
  if (Description.OneStepDelay != -1) poller->StepDelay = Description.OneStepDelay;
  if (Description.OneCycleDelay != -1) poller->CycleDelay = Description.OneCycleDelay;
  if (!DeviceAddress.empty()) poller->DeviceAddress = DeviceAddress;
}

void TMainForm::opSelectDevice() {
  QString fileName;
  if (CmdLineDevice) {
    fileName = CmdLineDeviceFile;
  } else {
    fileName = ChooseDeviceDescriptionFile();
    if (fileName.isEmpty()) return;
  }
  // A file that could not be read changes nothing: the grid, the poller and
  // the status bar keep the description loaded before. The box says why; a
  // name that is not there at all changes nothing quietly.
  int error = 0;
  if (!LoadDeviceDescription(fileName, error)) {
    if (error != ENOENT) ShowFileError(TFileAction::Load, fileName, error);
    return;
  }
  if (Mode != omRegisters) return;
  {
    // Taken after the dialog: a poller may have ended while it was open.
    TCommandHold hold([this]() -> TWorkerThread* { return RegistersAutomat; });
    auto* poller = static_cast<TRegistersAutomat*>(hold.Worker());
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(Description.RegNames->Count()));
    for (TParamListItem* item = Description.RegNames->FirstItem(); item != nullptr; item = item->Next())
      names.push_back(item->Text);
    RegistersTable->Model()->Rebuild(std::move(names));
    if (poller) {
      poller->FreeLists();
      poller->Init();
      SetUpRegistersAutomat(poller);
    }
  }
  // A poller that ended by itself starts anew, with the description just read.
  if (!RegistersAutomat) StartRegistersAutomat();
  FormResize();
  SetStatusPanelText(3, QStringLiteral(" ") + QFileInfo(fileName).completeBaseName());
}

void TMainForm::SetRegistersButtonsEnabled(bool enabled) {
  RegistersBtn1->setEnabled(enabled);
  RegistersBtn2->setEnabled(enabled);
  RegistersBtn3->setEnabled(enabled);
}

std::function<std::string(std::int32_t)> TMainForm::WriteRowValues() {
  return [this, store = RegistersTable->Store()](std::int32_t row) {
    if (row == 0)
      return WriteValueOf(FromQ(RegistersTable->CellText(2, 0)), FromQ(RegistersTable->CellText(1, 0)));
    // Beyond the grid the store has no new value, and a current value only
    // where the poller has put one.
    return WriteValueOf(store->NewValue(row), store->CurrentValue(row));
  };
}

std::function<bool(std::int32_t)> TMainForm::WriteRowShownHex() {
  return [store = RegistersTable->Store()](std::int32_t row) {
    // A typed value is read as typed; a current value as the grid shows it.
    return row > 0 && Trim(store->NewValue(row)).empty() && store->CurrentValueIsHex(row);
  };
}

bool TMainForm::BuildWriteRequest(const std::string& Template, TVQPPacket& Packet) {
  return ::BuildWriteRequest(Template, Packet, WriteRowValues(), WriteRowShownHex());
}

namespace {

// What a type accepts, in the engineer's words: "WORD: целое -32768..65535".
QString AcceptedValuesText(std::uint8_t dataType) {
  const TWriteValueRule rule = WriteValueRuleOf(dataType);
  const QString range = QString::fromStdString(rule.Range);
  QString accepts;
  switch (rule.Kind) {
    case TWriteValueKind::ByteWords:
      accepts = Ed("целые %1 через пробел", "integers %1 separated by blanks").arg(range);
      break;
    case TWriteValueKind::Integer: accepts = Ed("целое %1", "integer %1").arg(range); break;
    case TWriteValueKind::Number: accepts = Ed("число %1", "number %1").arg(range); break;
    case TWriteValueKind::BcdByte:
      accepts = Ed("%1, одна или две цифры", "%1, one or two digits").arg(range);
      break;
    case TWriteValueKind::BcdDateTime:
      accepts = Ed("год.месяц.день часы:минуты:секунды.мс, в каждом поле одна-две цифры, в годе и мс до четырёх",
                   "year.month.day hours:minutes:seconds.ms, one or two digits a field, up to four in year and ms");
      break;
    case TWriteValueKind::String:
    case TWriteValueKind::None: break;
  }
  return ToQ(rule.TypeName) + QStringLiteral(": ") + accepts;
}

}  // namespace

bool TMainForm::WriteValuesFit() {
  const std::shared_ptr<TRegistersStore>& store = RegistersTable->Store();
  const std::vector<TWriteValueFault> faults =
      FindWriteValueFaults(Description, *store, WriteRowValues(), WriteRowShownHex());
  if (faults.empty()) return true;
  QString text = Ed("В прибор ничего не передано: эти значения не подходят к своим типам.",
                    "Nothing was sent to the device: these values do not fit their types.");
  for (std::size_t i = 0; i < faults.size(); ++i) {
    // A description whose every template reads a row without a value would
    // otherwise fill a box taller than any screen.
    if (i == kFaultLinesShown && faults.size() > kFaultLinesShown + 1) {
      text += QStringLiteral("\n") + Ed("... и ещё %1", "... and %1 more").arg(faults.size() - i);
      break;
    }
    const TWriteValueFault& fault = faults[i];
    const QString name = ToQ(Trim(store->Name(fault.Row)));
    QString where = Ed("строка %1", "row %1").arg(fault.Row);
    if (!name.isEmpty()) where = name + QStringLiteral(", ") + where;
    // A value the engineer did not type: the current one that a template of
    // another row takes.
    if (fault.Hex)
      where += Ed(", текущее значение в шестнадцатеричном виде", ", current value in hexadecimal");
    else if (Trim(store->NewValue(fault.Row)).empty())
      where += Ed(", текущее значение", ", current value");
    const QString value = fault.Value.empty() ? Ed("нет значения", "no value")
                                              : Ed("«%1»", "\"%1\"").arg(ToQ(fault.Value));
    text += QStringLiteral("\n") + where + QStringLiteral(": ") + value + QStringLiteral(" — ") +
            AcceptedValuesText(fault.DataType);
  }
  MessageDlg(text, mtWarning, QMessageBox::Ok, isVisible() ? this : nullptr);
  return false;
}

void TMainForm::opWriteRegisters() {
  if (Mode != omRegisters || Flow.WriteRunning()) return;
  WaitForPortReopen();
  // A close or an end kept while the port reopened: the write shows nothing
  // more of its own (no value check's box); the save question comes next.
  if (Flow.EndWished()) return;
  Flow.WriteBegins();
  SetRegistersButtonsEnabled(false);
  // Closes the write in every case, an escaping exception included; declared
  // before the hold, so the poller is let go first.
  struct TFinish {
    TMainForm* form;
    ~TFinish() {
      form->SetRegistersButtonsEnabled(true);
      form->Flow.WriteEnds();
    }
  } finish{this};

  // A value that its type cannot carry would reach the device as another
  // number: such a write sends nothing at all.
  if (!WriteValuesFit()) return;
  // The values the check has just seen are the values sent: every row's new
  // value and the value it gives a placeholder, taken once, here. The grid
  // takes keys while the write waits; what is typed meanwhile counts from the
  // next write.
  const TRowValueReader valueNow = WriteRowValues();
  const TRowHexReader hexNow = WriteRowShownHex();
  const int takenRows = RegistersTable->Store()->RowCount();
  std::vector<std::string> takenNew(static_cast<std::size_t>(std::max(takenRows, 0)));
  std::vector<std::string> takenValue(takenNew.size());
  std::vector<bool> takenHex(takenNew.size());
  for (int row = 1; row < takenRows; ++row) {
    takenNew[static_cast<std::size_t>(row)] = RegistersTable->Store()->NewValue(row);
    takenValue[static_cast<std::size_t>(row)] = valueNow(row);
    takenHex[static_cast<std::size_t>(row)] = hexNow(row);
  }
  const TRowValueReader valueTaken = [&](std::int32_t row) {
    return row >= 1 && row < takenRows ? takenValue[static_cast<std::size_t>(row)] : valueNow(row);
  };
  const TRowHexReader hexTaken = [&](std::int32_t row) {
    return row >= 1 && row < takenRows ? static_cast<bool>(takenHex[static_cast<std::size_t>(row)]) : hexNow(row);
  };

  // The hold is asked first: the step under way ends, its busy flag falls and
  // the poller stands still. Asked after the flag was seen down, the hold
  // could come too late under polling without pauses, where the flag is down
  // for microseconds between two steps. The window keeps painting meanwhile.
  QElapsedTimer since;
  since.start();
  TCommandHold hold([this]() -> TWorkerThread* { return RegistersAutomat; }, kBusyWaitMs);
  // Only a flag that is not this poller's (set by whoever else knows its name)
  // can stand once the poller is held: it is looked at again now and then.
  bool busy = IsRegistersBusy();
  while (hold.Taken() && busy && since.elapsed() < kBusyWaitMs && !Flow.EndWished()) {
    update();
    PauseUnlessEnding(static_cast<std::int32_t>(std::min<qint64>(kBusyLookMs, kBusyWaitMs - since.elapsed())));
    busy = IsRegistersBusy();
  }
  update();
  // The program is to end: nothing has gone out yet, and nothing will.
  if (Flow.EndWished()) return;
  if (!hold.Taken() || busy) {
    hold.Release();
    const QString text = Ed("Система занята. Попробуйте еще раз", "System busy. Try again.");
    SetStatusPanelText(2, text);
    MainStatusBar->repaint();
    MessageDlg(text, mtInformation, QMessageBox::Ok, isVisible() ? this : nullptr);
    return;
  }
  SetStatusPanelText(2, Ed("Операция выполняется...", "Processing..."));
  MainStatusBar->repaint();

  TVQPPacket request;
  TVQPPacket answer;
  InitPacket(request);
  InitPacket(answer);
  struct TRecords {
    TVQPPacket& request;
    TVQPPacket& answer;
    ~TRecords() {
      DonePacket(request);
      DonePacket(answer);
    }
  } records{request, answer};

  // The calls on the port run on the helper thread and the pauses in local
  // loops: the window paints and logs throughout, and takes no input.
  TVQProtocolTransport* transport = Transport.get();
  // Up to ten receives, each with a pause before or after it; the first
  // failing receive ends it, and so does an end of the program: the receive
  // under way finishes, no other begins. Nor does one begin once about a read
  // time-out has gone by: another device talking on the bus a little more
  // often than that would otherwise make each drain last ten of its frames.
  const std::atomic<bool>& ending = Flow.EndAsked();
  const auto drain = [transport, &answer, &ending](bool pauseFirst) {
    RunBesideUi([transport, &answer, &ending, pauseFirst] {
      const auto drainStart = std::chrono::steady_clock::now();
      for (int i = 0; i < kDrainReceives && !ending.load(); ++i) {
        if (std::chrono::steady_clock::now() - drainStart >= std::chrono::milliseconds(kDrainMs)) break;
        if (pauseFirst) std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPauseMs));
        const bool received = transport->Receive(answer);
        if (!pauseFirst) std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPauseMs));
        if (!received) break;
      }
    });
  };

  // Once the program is to end (a signal, or the window's close), what is
  // under way finishes and the rest is left out: no pause, no further row.
  PauseUnlessEnding(Description.RegSendTimeout1);
  if (!Flow.EndWished()) drain(false);

  const std::shared_ptr<TRegistersStore>& store = RegistersTable->Store();
  const int lastRow = store->RowCount() - 1;
  for (int row = 1; row <= lastRow; ++row) {
    if (Flow.EndWished()) break;
    try {
      if (row >= takenRows || Trim(takenNew[static_cast<std::size_t>(row)]).empty()) throw EBreakOperation();
      if (Description.RegWriteTemplates->Count() < row) throw EBreakOperation();
      const TParamListItem* entry = Description.RegWriteTemplates->Find(row - 1);
      if (!entry || entry->Text.empty()) throw EBreakOperation();
      if (!::BuildWriteRequest(entry->Text, request, valueTaken, hexTaken)) throw EBreakOperation();
      if (WriteUsesAddress(DeviceAddress)) ReplaceDestination(DeviceAddress, request.DstAddr);
      RunBesideUi([transport, &request] { transport->Send(request); });
      PauseUnlessEnding(Description.RegSendTimeout2);
      if (!Flow.EndWished()) drain(true);
      PauseUnlessEnding(Description.RegSendTimeout3);
    } catch (const EBreakOperation&) {
      // The row is passed over; the next one follows.
    }
  }
}

void TMainForm::PauseUnlessEnding(std::int32_t ms) {
  if (ms <= 0) return;  // a negative limit would wait for the end alone
  WaitWithoutInputUntil([this] { return Flow.EndWished(); }, ms);
}

TRAVEXAddrForm* TMainForm::AddressDialog() {
  if (!RAVEXAddrForm) RAVEXAddrForm = new TRAVEXAddrForm(this);
  return RAVEXAddrForm;
}

void TMainForm::opChangeAddress() {
  if (Mode != omRegisters) return;
  TRAVEXAddrForm* dialog = AddressDialog();
  dialog->SetAddressText(DeviceAddress);
  if (dialog->exec() != QDialog::Accepted) return;
  SetRegistersButtonsEnabled(false);
  DeviceAddress = dialog->AddressText.substr(0, kMaxAddressTextLength);
  // Taken after the dialog: a poller may have ended while it was open.
  if (!DeviceAddress.empty() && RegistersAutomat) RegistersAutomat->DeviceAddress = DeviceAddress;
  SetRegistersButtonsEnabled(true);
}
