// The Registers tab of the main window: its grid, buttons and file dialog. The
// device selection, the register writes and the bus-address dialog come later;
// until then their commands do nothing.
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "Edition.h"
#include "FileDialogs.h"
#include "VQPTmain.h"

void TMainForm::CreateRegistersControls() {
  RegistersTable = new QTableWidget(1, 3, TabSheet3);
  RegistersTable->setObjectName(QStringLiteral("RegistersTable"));
  QFont bold = RegistersTable->font();
  bold.setBold(true);
  RegistersTable->setFont(bold);
  RegistersTable->verticalHeader()->setVisible(false);
  RegistersTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RegistersTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  RegistersTable->setShowGrid(true);
  RegistersTable->setHorizontalHeaderLabels(
      {Ed("Содержание регистра", "Register"), Ed("Текущее значение", "Current value"), Ed("Новое значение", "New value")});
  connect(RegistersTable, &QTableWidget::cellClicked, this, [this](int, int) { RegistersTableClick(); });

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

QString TMainForm::ChooseDeviceDescriptionFile() {
  return ChooseOpenFile(this, QString(),
                        {Ed("Файлы приборных описаний (*.rst) (*.rst)", "Device description files (*.rst) (*.rst)"),
                         Ed("Все файлы (*.*) (*)", "All files (*.*) (*)")});
}

void TMainForm::RegistersTableClick() {}
void TMainForm::opSelectDevice() {}
void TMainForm::opWriteRegisters() {}
void TMainForm::opChangeAddress() {}
