/*
 * Shows a modal Qt message box with the type's icon and the application's display name as its
 * title, and returns the button that closed it. When a hook is set, the hook answers instead and
 * no box is shown.
 */
#include "MessageDlg.h"

#include <QGuiApplication>

#include <utility>

namespace {

TMessageDlgHook& Hook() {
  static TMessageDlgHook hook;
  return hook;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void SetMessageDlgHook(TMessageDlgHook hook) { Hook() = std::move(hook); }

QMessageBox::StandardButton MessageDlg(const QString& text, TMsgDlgType type, QMessageBox::StandardButtons buttons,
                                       QWidget* parent) {
  if (Hook()) return Hook()(text, type, buttons);
  QMessageBox box(IconOf(type), QGuiApplication::applicationDisplayName(), text, buttons, parent);
  // Application-modal, so every window is blocked even when no parent is given.
  box.setWindowModality(Qt::ApplicationModal);
  const int answer = box.exec();
  // A box closed without any button being clicked reports NoButton, whatever exec returned.
  if (box.clickedButton() == nullptr) return QMessageBox::NoButton;
  return static_cast<QMessageBox::StandardButton>(answer);
}
