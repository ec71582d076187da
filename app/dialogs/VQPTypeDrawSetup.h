#pragma once
// The output-format window: created at start-up with its grid and buttons and
// never shown, read or written. It stays as one of the program's three
// windows, made in their order at start-up, although nothing opens it.

#include <QDialog>

class QPushButton;
class QTableWidget;

class TForm1 : public QDialog {
public:
  explicit TForm1(QWidget* parent = nullptr);

  QTableWidget* DrawGrid1 = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel
};
