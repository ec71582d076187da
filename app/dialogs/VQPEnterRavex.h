#pragma once
// The bus-address dialog: the address of the device to talk to in Registers
// mode, typed as three numbers a.b.c. Made once at start-up and shown again
// for every change of address.

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QShowEvent;
class TAddrSpinEdit;

class TRAVEXAddrForm : public QDialog {
  Q_OBJECT

public:
  static constexpr int kClientWidth = 240;
  static constexpr int kClientHeight = 107;

  explicit TRAVEXAddrForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;  // the "." between the first and the second field
  QLabel* Label2 = nullptr;  // the "." between the second and the third field
  QPushButton* OKBtn = nullptr;
  QPushButton* CacelBtn = nullptr;
  TAddrSpinEdit* AddrEditA = nullptr;  // destination byte 0, first on the wire
  TAddrSpinEdit* AddrEditB = nullptr;
  TAddrSpinEdit* AddrEditC = nullptr;

  // The address text the dialog was given and, after OK, returns: always
  // three parts "a.b.c" (Windows-1251, like every text of the program).
  std::string AddressText;

  // Reads an address text (parts trimmed, a part that is no integer becomes
  // "255", the others stay as typed), keeps the normalised text in
  // AddressText and shows the three parts in the fields.
  void SetAddressText(const std::string& Text);
  // OK: each field is read on its own (ConfirmedAddressParts): an integer
  // outside 0..255 becomes the nearer bound, a text that is no integer 255,
  // so a "." typed into one field never moves another field's part. The
  // fields then show the parts and AddressText holds them joined. The button
  // closes the dialog with the OK result after it.
  void OKBtnClick();

protected:
  void showEvent(QShowEvent* Event) override;
};
