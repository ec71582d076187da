// The Slave tab of the main window: its grid, buttons and file dialogs. The
// table commands and the grid's editing rules come with the Slave table; until
// then they do nothing.
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "Edition.h"
#include "FileDialogs.h"
#include "VQPTmain.h"

// Builds the Slave tab: a grid of one row and two columns with no row header, 20-pixel rows and no
// horizontal scroll bar, plus four 105 by 25 buttons made in a loop.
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
  // These are addresses of the member pointers, so the loop assigns SlaveBtn1 to SlaveBtn4
  // themselves and names each one from i + 1.
  QPushButton** buttons[4] = {&SlaveBtn1, &SlaveBtn2, &SlaveBtn3, &SlaveBtn4};
  for (int i = 0; i < 4; ++i) {
    *buttons[i] = new QPushButton(captions[i], TabSheet2);
    (*buttons[i])->setObjectName(QStringLiteral("SlaveBtn%1").arg(i + 1));
    (*buttons[i])->resize(105, 25);
  }
  // Add and Delete call their handlers directly, while Load and Save go through DoOperation.
  connect(SlaveBtn1, &QPushButton::clicked, this, [this] { SlaveBtn1Click(); });
  connect(SlaveBtn2, &QPushButton::clicked, this, [this] { SlaveBtn2Click(); });
  connect(SlaveBtn3, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opLoadSlaveTable); });
  connect(SlaveBtn4, &QPushButton::clicked, this, [this] { DoOperation(TOperationCode::opSaveSlaveTable); });
  connect(SlaveTable, &QTableWidget::cellChanged, this,
          [this](int row, int column) {
            const QTableWidgetItem* item = SlaveTable->item(row, column);
            // Passes the column before the row, and an empty text when the cell has no item.
            SlaveTableSetEditText(column, row, item ? item->text() : QString());
          });

}

// Open and save share the filters and the suffix "smt". In save mode, a name typed without a
// suffix gets .smt added by the dialog.
QString TMainForm::ChooseSlaveTableFile(bool Save) {
  const QStringList filters = {Ed("Файлы таблиц (*.smt) (*.smt)", "Table files (*.smt) (*.smt)"),
                               Ed("Все файлы (*.*) (*)", "All files (*.*) (*)")};
  return Save ? ChooseSaveFile(this, QString(), filters, QStringLiteral("smt"))
              : ChooseOpenFile(this, QString(), filters, QStringLiteral("smt"));
}

void TMainForm::SlaveBtn1Click() {}
void TMainForm::SlaveBtn2Click() {}
void TMainForm::SlaveTableSetEditText(int, int, const QString&) {}
void TMainForm::opLoadSlaveTable() {}
void TMainForm::opSaveSlaveTable() {}
