/*
 * Chooses a file to open or save through a Qt dialog built the same way for both, or through a
 * hook that, once set, answers every request instead. The two entry points differ only in the
 * request's Save flag. The folder of the last file accepted in the dialog is where the next dialog
 * opens.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace {

TFileDialogHook& Hook() {
  static TFileDialogHook hook;
  return hook;
}

// The folder of the last file chosen: the next dialog opens there, as the one
// dialog the program used to keep would have.
QString& LastFolder() {
  static QString folder;
  return folder;
}

QString Choose(QWidget* parent, const TFileDialogRequest& request) {
  // A hooked answer never updates the remembered folder.
  if (Hook()) return Hook()(request);
  QFileDialog dialog(parent, request.Caption, LastFolder());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(request.Filters);
  dialog.setDefaultSuffix(request.DefaultSuffix);
  // Cancelling, or accepting with nothing selected, gives an empty string, which callers take as
  // no choice.
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return QString();
  LastFolder() = QFileInfo(chosen.first()).absolutePath();
  return chosen.first();
}

}  // namespace

QString ChooseOpenFile(QWidget* parent, const QString& caption, const QStringList& filters,
                       const QString& defaultSuffix) {
  return Choose(parent, TFileDialogRequest{false, caption, filters, defaultSuffix});
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QStringList& filters,
                       const QString& defaultSuffix) {
  return Choose(parent, TFileDialogRequest{true, caption, filters, defaultSuffix});
}

void SetFileDialogHook(TFileDialogHook hook) { Hook() = std::move(hook); }
