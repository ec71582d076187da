/*
 * Builds the fixed-size address dialog with three TAddrSpinEdit fields for the address parts, bold
 * dots between them, and OK and Cancel buttons. SetAddressText reads a text into parts, stores
 * their joined form in AddressText and fills the fields with them. OK first runs OKBtnClick, which
 * confirms the three fields' texts as parts, stores their join and writes the confirmed parts
 * back, then accepts the dialog. Each time the dialog is shown, it is centred on its screen.
 */
#include "VQPEnterRavex.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include "AddrSpinEdit.h"
#include "AddressText.h"
#include "Edition.h"

namespace {

QFont BoldFont(const QFont& base, int pixels) {
  QFont font(base);
  font.setPixelSize(pixels);
  font.setBold(true);
  return font;
}

QLabel* MakeDot(QWidget* parent, int left, int top) {
  auto* label = new QLabel(QStringLiteral("."), parent);
  // At 35 pixels the bold dot fills most of its 33-pixel-high label.
  label->setFont(BoldFont(parent->font(), 35));
  // A dot is 9 pixels wide, so the dot at 74 spans 74..82 and sits in the gap between a field
  // ending at 73 and the next field starting at 88.
  label->setGeometry(left, top, 9, 33);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

TAddrSpinEdit* MakeField(QWidget* parent, int left) {
  auto* field = new TAddrSpinEdit(parent);
  field->setFont(BoldFont(parent->font(), 16));
  // Fields are 65 pixels wide, so at 8, 88 and 168 they end at 72, 152 and 232, just before each
  // dot and the dialog's edge.
  field->setGeometry(left, 16, 65, 30);
  return field;
}

}  // namespace

TRAVEXAddrForm::TRAVEXAddrForm(QWidget* parent) : QDialog(parent) {
  // The caption is the same in both editions.
  setWindowTitle(QStringLiteral("Ravex адрес"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  // A fixed size, because every child is placed by absolute geometry.
  setFixedSize(kClientWidth, kClientHeight);
  setSizeGripEnabled(false);

  Label1 = MakeDot(this, 74, 12);
  Label2 = MakeDot(this, 154, 12);

  // "OK" reads the same in both editions.
  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  OKBtn->setGeometry(28, 68, 77, 29);
  OKBtn->setDefault(true);
  CacelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), Ed("Отмена", "Cancel"), this);
  CacelBtn->setGeometry(132, 68, 79, 29);

  AddrEditA = MakeField(this, 8);
  AddrEditB = MakeField(this, 88);
  AddrEditC = MakeField(this, 168);

  // Tab order begins at OK, which holds the focus when the dialog opens.
  setTabOrder(OKBtn, CacelBtn);
  setTabOrder(CacelBtn, AddrEditA);
  setTabOrder(AddrEditA, AddrEditB);
  setTabOrder(AddrEditB, AddrEditC);

  // OKBtnClick runs before accept, so AddressText already holds the confirmed address when exec
  // returns.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    OKBtnClick();
    accept();
  });
  // Cancel leaves AddressText as SetAddressText or the last OK left it.
  connect(CacelBtn, &QPushButton::clicked, this, &QDialog::reject);

  // The dialog opens with the OK button focused.
  OKBtn->setFocus();
}

void TRAVEXAddrForm::SetAddressText(const std::string& Text) {
  const TAddressParts parts = ReadAddressParts(Text);
  // AddressText holds the joined parts rather than Text itself, even before OK is pressed.
  AddressText = JoinAddressParts(parts);
  AddrEditA->SetText(ToQ(parts.A));
  AddrEditB->SetText(ToQ(parts.B));
  AddrEditC->SetText(ToQ(parts.C));
}

void TRAVEXAddrForm::OKBtnClick() {
  // Never joined with "." and split again: "1.2" typed into one field would
  // become two parts and push the others along.
  const TAddressParts parts =
      ConfirmedAddressParts(FromQ(AddrEditA->text()), FromQ(AddrEditB->text()), FromQ(AddrEditC->text()));
  AddressText = JoinAddressParts(parts);
  AddrEditA->SetText(ToQ(parts.A));
  AddrEditB->SetText(ToQ(parts.B));
  AddrEditC->SetText(ToQ(parts.C));
}

void TRAVEXAddrForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Centred on the screen, whatever window owns the dialog.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    // Frame geometry includes the window frame, so the whole window, title bar included, is
    // centred.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}
