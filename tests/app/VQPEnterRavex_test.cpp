// The bus-address dialog as a window: its controls and places, the tab order
// and first focus, fields that keep "007", clamping on leaving a field and on
// confirming (also by Enter in a field), Cancel and Esc, and a modal run.

#include "VQPEnterRavex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <string>
#include <thread>

#include "AddrSpinEdit.h"
#include "AppTestWait.h"
#include "Edition.h"
#include "KeyInput.h"
#include "QtPrint.h"

namespace {

// Empties a field by keys, as the engineer would.
void Clear(TAddrSpinEdit* field) {
  field->selectAll();
  Key(field, Qt::Key_Delete);
}

// The widget that holds the focus, a field's inner line counted as the field.
QWidget* Focused() {
  QWidget* w = QApplication::focusWidget();
  if (w != nullptr && qobject_cast<TAddrSpinEdit*>(w->parentWidget()) != nullptr) return w->parentWidget();
  return w;
}

class AddrFormTest : public ::testing::Test {
protected:
  // Shows the dialog (not modal) and makes it the active window, so that keys and focus act.
  void Show() {
    form.show();
    form.activateWindow();
    ProcessFor(30);
  }
  void Focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    ProcessFor(5);
  }
  QStringList FieldTexts() const { return {form.AddrEditA->text(), form.AddrEditB->text(), form.AddrEditC->text()}; }

  TRAVEXAddrForm form;
};

TEST_F(AddrFormTest, ControlsCaptionsAndPlaces) {
  EXPECT_EQ(QString::fromUtf8("Ravex адрес"), form.windowTitle());
  EXPECT_EQ(QSize(240, 107), form.size());
  EXPECT_EQ(QSize(240, 107), form.minimumSize());
  EXPECT_EQ(QSize(240, 107), form.maximumSize());
  EXPECT_EQ(QStringLiteral("MS Sans Serif"), form.font().family());

  struct Place {
    QWidget* Control;
    QRect Rect;
  } const places[] = {
      {form.Label1, {74, 12, 9, 33}},  {form.Label2, {154, 12, 9, 33}},   {form.OKBtn, {28, 68, 77, 29}},
      {form.CacelBtn, {132, 68, 79, 29}}, {form.AddrEditA, {8, 16, 65, 30}}, {form.AddrEditB, {88, 16, 65, 30}},
      {form.AddrEditC, {168, 16, 65, 30}},
  };
  for (const Place& p : places) EXPECT_EQ(p.Rect, p.Control->geometry());

  for (QLabel* dot : {form.Label1, form.Label2}) {
    EXPECT_EQ(QStringLiteral("."), dot->text());
    EXPECT_TRUE(dot->font().bold());
    EXPECT_EQ(35, dot->font().pixelSize());
  }
  for (TAddrSpinEdit* field : {form.AddrEditA, form.AddrEditB, form.AddrEditC}) {
    EXPECT_TRUE(field->font().bold());
    EXPECT_EQ(16, field->font().pixelSize());
    EXPECT_EQ(QStringLiteral("0"), field->text());
  }
  // The buttons speak the edition's language, as the message boxes do.
  EXPECT_EQ(QStringLiteral("OK"), form.OKBtn->text());
  EXPECT_EQ(QString::fromUtf8("Отмена"), form.CacelBtn->text());
  EXPECT_TRUE(form.OKBtn->isDefault());
  EXPECT_FALSE(form.OKBtn->icon().isNull());
  EXPECT_FALSE(form.CacelBtn->icon().isNull());
}

TEST_F(AddrFormTest, OpensCentredWithOkFocusedAndTabsOkCancelThenFields) {
  Show();
  EXPECT_EQ(form.OKBtn, Focused());
  const QRect screen = form.screen()->availableGeometry();
  EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 2);

  QWidget* const chain[] = {form.OKBtn, form.CacelBtn, form.AddrEditA, form.AddrEditB, form.AddrEditC, form.OKBtn};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    ASSERT_EQ(chain[i], Focused()) << i;
    Key(QApplication::focusWidget(), Qt::Key_Tab);
    ProcessFor(5);
  }
  EXPECT_EQ(form.OKBtn, Focused());
}

TEST_F(AddrFormTest, SetAddressTextShowsPartsAndKeepsTheNormalisedText) {
  struct Case {
    const char* text;
    const char* address;
    QStringList shown;
  } const cases[] = {
      {"", "255.255.255", {"255", "255", "255"}},
      {"1.2.3", "1.2.3", {"1", "2", "3"}},
      {" 007 . +5 .-3", "007.+5.-3", {"007", "+5", "-3"}},
      {"1.2", "1.2.255", {"1", "2", "255"}},
      {"1.2.3.4", "1.2.255", {"1", "2", "255"}},
      {"x..300", "255.255.300", {"255", "255", "300"}},
  };
  for (const Case& c : cases) {
    form.SetAddressText(c.text);
    EXPECT_EQ(c.address, form.AddressText) << c.text;
    EXPECT_EQ(c.shown, FieldTexts()) << c.text;
  }
}

TEST_F(AddrFormTest, TypedTextIsKeptAsTypedAndClampedWhenLeavingTheField) {
  Show();
  Focus(form.AddrEditA);
  Clear(form.AddrEditA);
  Type(form.AddrEditA, QStringLiteral("007"));
  EXPECT_EQ(QStringLiteral("007"), form.AddrEditA->text());
  Focus(form.AddrEditB);
  EXPECT_EQ(QStringLiteral("007"), form.AddrEditA->text());

  Clear(form.AddrEditB);
  Type(form.AddrEditB, QStringLiteral("300"));
  Focus(form.AddrEditC);
  EXPECT_EQ(QStringLiteral("255"), form.AddrEditB->text());

  Clear(form.AddrEditC);
  Type(form.AddrEditC, QStringLiteral("-3"));
  Focus(form.OKBtn);
  EXPECT_EQ(QStringLiteral("0"), form.AddrEditC->text());
}

TEST_F(AddrFormTest, SpinStepsStayWithinTheByte) {
  TAddrSpinEdit* field = form.AddrEditA;
  field->SetText(QStringLiteral("007"));
  field->stepBy(1);
  EXPECT_EQ(QStringLiteral("8"), field->text());
  field->SetText(QStringLiteral("254"));
  field->stepBy(5);
  EXPECT_EQ(QStringLiteral("255"), field->text());
  EXPECT_FALSE(field->stepEnabled() & QAbstractSpinBox::StepUpEnabled);
  EXPECT_TRUE(field->stepEnabled() & QAbstractSpinBox::StepDownEnabled);
  field->SetText(QStringLiteral("1"));
  field->stepBy(-3);
  EXPECT_EQ(QStringLiteral("0"), field->text());
  EXPECT_FALSE(field->stepEnabled() & QAbstractSpinBox::StepDownEnabled);
  // An arrow key steps as the buttons do.
  Key(field, Qt::Key_Up);
  EXPECT_EQ(QStringLiteral("1"), field->text());
  // A typed number outside the bounds steps from the nearer bound.
  field->SetText(QStringLiteral("300"));
  field->stepBy(-1);
  EXPECT_EQ(QStringLiteral("254"), field->text());
  // However many digits it has.
  field->SetText(QStringLiteral("99999999999"));
  field->stepBy(-1);
  EXPECT_EQ(QStringLiteral("254"), field->text());
  field->SetText(QStringLiteral("-99999999999"));
  field->stepBy(1);
  EXPECT_EQ(QStringLiteral("1"), field->text());
}

// Enter in a field that still has the focus confirms with the field's text
// clamped, as a click on OK does.
TEST_F(AddrFormTest, EnterInAFieldConfirmsWithClamping) {
  struct Case {
    const char* name;
    QStringList typed;  // into the fields A, B and C, in that order
    int field;          // the one that has the focus when Enter is pressed
    const char* address;
  } const cases[] = {
      {"AboveRange", {"1", "2", "300"}, 2, "1.2.255"},
      {"BelowRange", {"1", "2", "-3"}, 2, "1.2.0"},
      {"ClampedOnLeavingThenConfirmed", {"-3", "2", "3"}, 0, "0.2.3"},
      {"Emptied", {"1", "", "3"}, 1, "1.255.3"},
      {"NotANumber", {"1", "x", "3"}, 1, "1.255.3"},
      {"LeadingZerosStay", {"007", "08", "9"}, 0, "007.08.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.SetAddressText("255.255.255");
    Show();
    TAddrSpinEdit* fields[] = {form.AddrEditA, form.AddrEditB, form.AddrEditC};
    for (int i = 0; i < 3; ++i) {
      Focus(fields[i]);
      Clear(fields[i]);
      Type(fields[i], c.typed[i]);
    }
    Focus(fields[c.field]);
    ASSERT_EQ(fields[c.field], Focused());
    // The last field typed still holds its text as typed when Enter comes.
    EXPECT_EQ(c.typed[2], form.AddrEditC->text());
    Key(QApplication::focusWidget(), Qt::Key_Return);
    ProcessFor(5);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QDialog::Accepted, form.result());
    EXPECT_EQ(c.address, form.AddressText);
  }
}

TEST_F(AddrFormTest, OkClickClampsTheFieldsAndNormalises) {
  form.SetAddressText("1.2.3");
  form.AddrEditA->SetText(QStringLiteral("256"));
  form.AddrEditB->SetText(QStringLiteral(" 8 "));
  form.AddrEditC->SetText(QStringLiteral("-1"));
  Show();
  form.OKBtn->click();
  EXPECT_EQ(QDialog::Accepted, form.result());
  EXPECT_EQ("255.8.0", form.AddressText);
  EXPECT_EQ(QStringLiteral("255"), form.AddrEditA->text());
  EXPECT_EQ(QStringLiteral("8"), form.AddrEditB->text());
  EXPECT_EQ(QStringLiteral("0"), form.AddrEditC->text());
}

// Each field typed by keys and read on its own when OK is clicked: a "." in
// one field makes that part 255 and moves no other part; integers of any
// length take the nearer bound. What the dialog shows after OK is what it
// shows when it is opened again with the address it returned.
TEST_F(AddrFormTest, EachFieldIsReadOnItsOwn) {
  struct Case {
    const char* name;
    QStringList typed;  // into the fields A, B and C
    const char* address;
  } const cases[] = {
      {"DotInTheFirst", {"1.2", "3", "4"}, "255.3.4"},
      {"TwoDotsInTheMiddle", {"1", "2.3.4", "5"}, "1.255.5"},
      {"DotInTheLast", {"1", "2", "3."}, "1.2.255"},
      {"Bounds", {"0", "255", "256"}, "0.255.255"},
      {"HugeNumbers", {"-99999999999", "99999999999", "+000000000000000000012"}, "0.255.+000000000000000000012"},
      {"Empty", {"", "", ""}, "255.255.255"},
      {"Hexadecimal", {"$1F", "0x100", "-X1"}, "$1F.255.0"},
      {"HugeHexadecimal", {"$FFFFFFFFFFFF", "7", "x"}, "255.7.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.SetAddressText("255.255.255");
    Show();
    TAddrSpinEdit* fields[] = {form.AddrEditA, form.AddrEditB, form.AddrEditC};
    for (int i = 0; i < 3; ++i) {
      Focus(fields[i]);
      Clear(fields[i]);
      Type(fields[i], c.typed[i]);
    }
    form.OKBtn->click();
    ProcessFor(5);
    EXPECT_EQ(QDialog::Accepted, form.result());
    ASSERT_EQ(c.address, form.AddressText);
    const QStringList shown = QString::fromStdString(c.address).split(QLatin1Char('.'));
    EXPECT_EQ(shown, FieldTexts());
    // Opened again, as the window does, with the address it keeps.
    const std::string kept = form.AddressText;
    form.SetAddressText(kept);
    EXPECT_EQ(kept, form.AddressText);
    EXPECT_EQ(shown, FieldTexts());
  }
}

TEST_F(AddrFormTest, CancelAndEscChangeNothing) {
  form.SetAddressText("1.2.3");
  Show();
  form.AddrEditA->SetText(QStringLiteral("9"));
  form.CacelBtn->click();
  EXPECT_EQ(QDialog::Rejected, form.result());
  EXPECT_EQ("1.2.3", form.AddressText);

  Show();
  Focus(form.AddrEditB);
  Clear(form.AddrEditB);
  Type(form.AddrEditB, QStringLiteral("300"));
  Key(QApplication::focusWidget(), Qt::Key_Escape);
  ProcessFor(5);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(QDialog::Rejected, form.result());
  EXPECT_EQ("1.2.3", form.AddressText);
}

// The way the main window uses it: filled from the current address, shown
// modally, the text read after OK.
TEST(AddrFormModal, ShownAgainAndConfirmedAtOnce) {
  TRAVEXAddrForm form;
  for (const char* current : {"", "1.2.3"}) {
    form.SetAddressText(current);
    QTimer::singleShot(50, &form, [&form] { form.OKBtn->click(); });
    EXPECT_EQ(QDialog::Accepted, form.exec());
  }
  EXPECT_EQ("1.2.3", form.AddressText);
  form.SetAddressText("");
  QTimer::singleShot(50, &form, [&form] { form.OKBtn->click(); });
  EXPECT_EQ(QDialog::Accepted, form.exec());
  EXPECT_EQ("255.255.255", form.AddressText);
}

}  // namespace
