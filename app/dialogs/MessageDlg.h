#pragma once
// Message boxes of the program: one call with the box's type and buttons, like
// the class library's MessageDlg. Tests can answer the boxes through a hook
// instead of showing them.

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The type of a box decides its icon.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Shows a modal box with the text, the type's icon and the buttons; returns the
// button chosen, or QMessageBox::NoButton when the box was closed otherwise.
QMessageBox::StandardButton MessageDlg(const QString& text, TMsgDlgType type, QMessageBox::StandardButtons buttons,
                                       QWidget* parent = nullptr);

// While set, MessageDlg shows nothing and returns what the hook returns.
using TMessageDlgHook =
    std::function<QMessageBox::StandardButton(const QString& text, TMsgDlgType type, QMessageBox::StandardButtons buttons)>;
void SetMessageDlgHook(TMessageDlgHook hook);
