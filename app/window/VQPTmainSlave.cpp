// The Slave tab of the main window: its grid over the Slave table store, the
// grid's editing rules, its buttons and the table file commands. The table
// itself and its file live in the application logic (SlaveTable.h); these
// handlers only pick rows and files.
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cerrno>

#include "CellGridView.h"
#include "CommandHold.h"
#include "Edition.h"
#include "FileDialogs.h"
#include "SlaveTable.h"
#include "SlaveTableModel.h"
#include "VQPSlaveAR.h"
#include "VQPTmain.h"

void TMainForm::CreateSlaveControls() {
  SlaveTableStore = std::make_shared<TSlaveTable>();
  SlaveTable = new TCellGridView(TabSheet2);
  SlaveTable->setObjectName(QStringLiteral("SlaveTable"));
  SlaveTableModel = new TSlaveTableModel(SlaveTableStore, SlaveTable);
  SlaveTable->setModel(SlaveTableModel);
  SlaveTable->setItemDelegate(new TSlaveCellDelegate(SlaveTable));
  SlaveTable->verticalHeader()->setVisible(false);
  SlaveTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  SlaveTable->verticalHeader()->setDefaultSectionSize(20);
  SlaveTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SlaveTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SlaveTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
  SlaveTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  SlaveTable->setShowGrid(true);
  SlaveTableModel->setHeaderData(0, Qt::Horizontal, Ed("Принятый пакет", "Received packet"));
  SlaveTableModel->setHeaderData(1, Qt::Horizontal, Ed("Ответный пакет", "Packet to answer"));
  SlaveTable->setCurrentIndex(SlaveTableModel->index(0, 0));
  SlaveTableModel->OnCellEdited = [this](int column, int row, const QString& text) {
    SlaveTableSetEditText(column, row, text);
  };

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
}

QString TMainForm::ChooseSlaveTableFile(bool Save) {
  const QStringList filters = {Ed("Файлы таблиц (*.smt) (*.smt)", "Table files (*.smt) (*.smt)"),
                               Ed("Все файлы (*.*) (*)", "All files (*.*) (*)")};
  return Save ? ChooseSaveFile(this, QString(), filters, QStringLiteral("smt"))
              : ChooseOpenFile(this, QString(), filters, QStringLiteral("smt"));
}

namespace {

// The grid's current row, the first when none is set.
int CurrentRow(const QTableView* grid) {
  const int row = grid->currentIndex().row();
  return row < 0 ? 0 : row;
}

int CurrentColumn(const QTableView* grid) {
  const int column = grid->currentIndex().column();
  return column < 0 ? 0 : column;
}

}  // namespace

void TMainForm::SlaveBtn1Click() {
  const int row = CurrentRow(SlaveTable);
  const int column = CurrentColumn(SlaveTable);
  SlaveTableModel->InsertEmptyRow(row);
  // The current row stays where it was: now the new empty row.
  SlaveTable->setCurrentIndex(SlaveTableModel->index(row, column));
}

void TMainForm::SlaveBtn2Click() {
  const int row = CurrentRow(SlaveTable);
  const int column = CurrentColumn(SlaveTable);
  SlaveTableModel->DeleteRow(row);
  // The row that moved up takes the current place; after the last row, the new last one.
  SlaveTable->setCurrentIndex(SlaveTableModel->index(std::min(row, SlaveTableModel->rowCount() - 1), column));
}

void TMainForm::SlaveTableSetEditText(int, int, const QString&) {
  SlaveTableModel->KeepEmptyRowBelow(CurrentRow(SlaveTable));
}

bool TMainForm::LoadSlaveTable(const std::string& fileName) {
  int error = 0;
  return LoadSlaveTable(fileName, error);
}

bool TMainForm::LoadSlaveTable(const std::string& fileName, int& error) {
  return SlaveTableModel->Load(fileName, error);
}

bool TMainForm::SaveSlaveTable(const std::string& fileName) { return ::SaveSlaveTable(fileName, *SlaveTableStore); }

bool TMainForm::SaveSlaveTable(const std::string& fileName, int& error) {
  return ::SaveSlaveTable(fileName, *SlaveTableStore, error);
}

void TMainForm::opLoadSlaveTable() {
  const QString chosen = ChooseSlaveTableFile(false);
  if (chosen.isEmpty()) return;
  const std::string fileName = QFile::encodeName(chosen).toStdString();
  bool loaded = true;
  int error = 0;
  switch (Mode) {
    case omSlave: {
      // The responder waits between two passes while the table is replaced.
      TCommandHold hold([this]() -> TWorkerThread* { return SlaveRepeater; });
      loaded = LoadSlaveTable(fileName, error);
      break;
    }
    case omMaster:
    case omRegisters:
      loaded = LoadSlaveTable(fileName, error);
      break;
  }
  // The table on screen is the old one: the user must learn that the file
  // chosen is not in it. A name that is not there at all changes nothing
  // quietly, as cancelling the dialog does.
  if (!loaded && error != ENOENT) ShowFileError(TFileAction::Load, chosen, error);
}

void TMainForm::opSaveSlaveTable() {
  const QString chosen = ChooseSlaveTableFile(true);
  if (chosen.isEmpty()) return;
  // The save only reads the table: no hold. A failure keeps the old file, so
  // the user must learn that the table on screen is not in it.
  int error = 0;
  if (!SaveSlaveTable(QFile::encodeName(chosen).toStdString(), error)) ShowFileError(TFileAction::Save, chosen, error);
}
