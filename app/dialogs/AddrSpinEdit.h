#pragma once
// A spin field for one byte of a bus address that keeps the text exactly as
// typed: "007" stays "007" (a number spin box would show it as "7"). Its
// buttons and arrow keys step within 0..255; a typed integer outside the
// bounds becomes the nearer bound when the field loses the focus.

#include <QAbstractSpinBox>
#include <QString>

class TAddrSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

public:
  static constexpr int kMinValue = 0;
  static constexpr int kMaxValue = 255;

  explicit TAddrSpinEdit(QWidget* parent = nullptr);

  // Replaces the text as it stands, without any check.
  void SetText(const QString& Text);
  // Sets an integer outside 0..255 to the nearer bound; any other text stays.
  void ClampText();

  void stepBy(int Steps) override;
  // Every text is taken as typed: one that is no integer counts as 255 only
  // when the address is read.
  QValidator::State validate(QString& Input, int& Pos) const override;
  void fixup(QString& Input) const override;
  StepEnabled stepEnabled() const override;

protected:
  void focusOutEvent(QFocusEvent* Event) override;

private:
  // The text's integer within 0..255 (0 when it is none), the start of a step.
  int StepBase() const;
};
