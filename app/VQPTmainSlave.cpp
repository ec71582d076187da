// The Slave tab of the main window: its grid, buttons and file dialogs. The
// table commands and the grid's editing rules come with the Slave table; until
// then they do nothing.
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "Edition.h"
#include "VQPTmain.h"

namespace {

QFileDialog* MakeTableDialog(QWidget* parent, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog->setNameFilters({Ed("Файлы таблиц (*.smt)", "Table files (*.smt)"), Ed("Все файлы (*)", "All files (*)")});
  dialog->setDefaultSuffix(QStringLiteral("smt"));
  return dialog;
}

}  // namespace

void TMainForm::CreateSlaveControls() {
  SlaveTable = new QTableWidget(1, 2, TabSheet2);
  SlaveTable->setObjectName(QStringLiteral("SlaveTable"));
  SlaveTable->verticalHeader()->setVisible(false);
  SlaveTable->verticalHeader()->setDefaultSectionSize(20);
  SlaveTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SlaveTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SlaveTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
  SlaveTable->setShowGrid(true);
  SlaveTable->setHorizontalHeaderLabels({Ed("Принятый пакет", "Received packet"), Ed("Ответный пакет", "Packet to answer")});

  const QString captions[4] = {Ed("Добавить", "Add"), Ed("Удалить", "Delete"), Ed("Загрузить", "Load"),
                               Ed("Сохранить", "Save")};
  QPushButton** buttons[4] = {&SlaveBtn1, &SlaveBtn2, &SlaveBtn3, &SlaveBtn4};
  for (int i = 0; i < 4; ++i) {
    *buttons[i] = new QPushButton(captions[i], TabSheet2);
    (*buttons[i])->setObjectName(QStringLiteral("SlaveBtn%1").arg(i + 1));
    (*buttons[i])->resize(105, 25);
  }
  connect(SlaveBtn1, &QPushButton::clicked, this, [this] { SlaveBtn1Click(); });
  connect(SlaveBtn2, &QPushButton::clicked, this, [this] { SlaveBtn2Click(); });
  connect(SlaveBtn3, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opLoadSlaveTable); });
  connect(SlaveBtn4, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opSaveSlaveTable); });
  connect(SlaveTable, &QTableWidget::cellChanged, this,
          [this](int row, int column) {
            const QTableWidgetItem* item = SlaveTable->item(row, column);
            SlaveTableSetEditText(column, row, item ? item->text() : QString());
          });

}

void TMainForm::CreateSlaveDialogs() {
  if (!SlaveTableOpenDialog) SlaveTableOpenDialog = MakeTableDialog(this, QFileDialog::AcceptOpen);
  if (!SlaveTableSaveDialog) SlaveTableSaveDialog = MakeTableDialog(this, QFileDialog::AcceptSave);
}

void TMainForm::SlaveBtn1Click() {}
void TMainForm::SlaveBtn2Click() {}
void TMainForm::SlaveTableSetEditText(int, int, const QString&) {}
void TMainForm::opLoadSlaveTable() {}
void TMainForm::opSaveSlaveTable() {}
