/*
 * Keeps the byte's text exactly as typed: validate accepts every text and fixup leaves it alone,
 * so Qt never rewrites it. Stepping and the buttons' states both start from StepBase, which clamps
 * the parsed integer to 0..255 and treats text that is not an integer as 0. Only leaving the focus
 * changes typed text, and only an integer outside the bounds.
 */
#include "AddrSpinEdit.h"

#include <QLineEdit>

#include <algorithm>
#include <cstdint>

#include "AddressText.h"
#include "Edition.h"
#include "TextUtils.h"

TAddrSpinEdit::TAddrSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setAccelerated(true);
  SetText(QString::number(kMinValue));
}

void TAddrSpinEdit::SetText(const QString& Text) { lineEdit()->setText(Text); }

void TAddrSpinEdit::ClampText() {
  const QString clamped = ToQ(ClampAddressField(FromQ(text())));
  // Writes only on a change, so a field already in range keeps its cursor and selection.
  if (clamped != text()) SetText(clamped);
}

int TAddrSpinEdit::StepBase() const {
  // Clamped first, so that a number too long for 32 bits steps from its bound too.
  std::int32_t value = kMinValue;
  if (!TryStrToInt(Trim(ClampAddressField(FromQ(text()))), value)) return kMinValue;
  return std::clamp<std::int32_t>(value, kMinValue, kMaxValue);
}

void TAddrSpinEdit::stepBy(int Steps) {
  // For example, "254" stepped by 5 gives 259, shown as "255"; "abc" stepped down gives -1, shown
  // as "0".
  const int value = std::clamp(StepBase() + Steps, kMinValue, kMaxValue);
  SetText(QString::number(value));
  // Selected, so that the next key typed replaces the stepped number.
  selectAll();
}

QValidator::State TAddrSpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

void TAddrSpinEdit::fixup(QString&) const {}

QAbstractSpinBox::StepEnabled TAddrSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  const int value = StepBase();
  StepEnabled enabled = StepNone;
  if (value < kMaxValue) enabled |= StepUpEnabled;
  if (value > kMinValue) enabled |= StepDownEnabled;
  return enabled;
}

void TAddrSpinEdit::focusOutEvent(QFocusEvent* Event) {
  ClampText();
  // Clamped before the base handler, so anything reacting to the focus loss sees the corrected
  // text.
  QAbstractSpinBox::focusOutEvent(Event);
}
