/*
 * Builds the output-format dialog in its constructor: a five-row, three-column grid above two
 * buttons, placed at fixed positions in a 320 by 240 window.
 */
#include "VQPTypeDrawSetup.h"

#include <QPushButton>
#include <QTableWidget>

TForm1::TForm1(QWidget* parent) : QDialog(parent) {
  // The caption is Russian in both editions.
  setWindowTitle(QStringLiteral("Настройка формата выдачи"));
  resize(320, 240);
  DrawGrid1 = new QTableWidget(5, 3, this);
  DrawGrid1->setGeometry(8, 8, 304, 184);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setGeometry(64, 204, 75, 25);
  BitBtn2 = new QPushButton(tr("Cancel"), this);
  BitBtn2->setGeometry(180, 204, 75, 25);
}
