#pragma once
// The program's file dialogs. Each is made for one use: created, shown and
// destroyed, so no hidden dialog keeps watching the last folder it showed.
// In the Russian edition their detail view shows dates, sizes and type names in
// the program's Russian locale; in both, the side panel of places and the size,
// type and date columns are wide enough for their texts.
// Tests choose the file through a hook instead of a shown dialog.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What a dialog is asked to show.
struct TFileDialogRequest {
  bool Save = false;      // a save dialog; an open dialog otherwise
  QString Caption;        // the title; empty for the toolkit's own
  QStringList Filters;    // each "description (patterns)", shown by its description alone
  QString DefaultSuffix;  // added to a name typed without one; without its dot
};

// An open dialog (the chosen file need not exist). The result is the chosen
// file's full name, empty when the dialog was cancelled. Filters are written
// "Table files (*.smt) (*.smt)": the last bracket holds the patterns and is not
// shown; "All files (*)" takes every file, a name without a dot included.
QString ChooseOpenFile(QWidget* parent, const QString& caption, const QStringList& filters,
                       const QString& defaultSuffix = QString());
// A save dialog, the same way; it never asks before replacing a file.
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QStringList& filters,
                       const QString& defaultSuffix = QString());

// While set, no dialog is shown: each choice is the hook's result for the
// request (an empty text for a cancelled dialog). Null restores the dialogs.
using TFileDialogHook = std::function<QString(const TFileDialogRequest& request)>;
void SetFileDialogHook(TFileDialogHook hook);
