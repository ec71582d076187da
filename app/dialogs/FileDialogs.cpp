#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <utility>

#include "Edition.h"

namespace {

// The columns of the dialog's detail view (those of Qt's file-system model).
enum : int { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

// A file's size as the dialog shows it. Qt's model writes it in the system's
// locale; the Russian edition writes it in its own, with Russian unit names.
QString SizeText(qint64 bytes) {
  if (kEnglishEdition) return QLocale::system().formattedDataSize(bytes);
  return QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

// Qt's file-system model writes sizes and dates in the system's locale, whatever
// the program's own, and names a folder "Folder" untranslated. In the Russian
// edition the dialog shows them in the program's locale; type names of files
// already come from the MIME database in that locale.
class TProgramLocaleFiles : public QIdentityProxyModel {
public:
  explicit TProgramLocaleFiles(QObject* parent)
      : QIdentityProxyModel(parent),
        folderType_(QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment()) {}

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
      case kSizeColumn:
        if (!files->isDir(source)) return SizeText(files->size(source));
        break;
      case kTypeColumn:
        if (files->isDir(source) && !folderType_.isEmpty()) return folderType_;
        break;
      case kDateColumn:
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }

private:
  QString folderType_;
};

// Qt makes the size column as wide as "128.88 GB" in the dialog's font, which
// cuts four-digit sizes and the Russian header short. The widest size has four
// digits before the point, in any unit from bytes up; a column a user made
// wider stays so. The name column, which Qt makes generous, gives up the room,
// so the columns still fit the view without a scroll bar.
void FitSizeColumn(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>();
  if (view == nullptr) return;
  QHeaderView* header = view->header();
  const QFontMetrics metrics = view->fontMetrics();
  // An item's text keeps this margin on both sides.
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  int width = header->sectionSizeHint(kSizeColumn);
  qint64 unit = 1;
  for (int power = 0; power <= 5; ++power, unit *= 1024)
    width = std::max(width, metrics.horizontalAdvance(SizeText(1023 * unit)) + 2 * margin);
  const int grow = width - header->sectionSize(kSizeColumn);
  if (grow <= 0) return;
  header->resizeSection(kSizeColumn, width);
  const int name = std::max(header->sectionSize(kNameColumn) - grow, header->sectionSizeHint(kNameColumn));
  header->resizeSection(kNameColumn, name);
}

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
  if (Hook()) return Hook()(request);
  QFileDialog dialog(parent, request.Caption, LastFolder());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(request.Filters);
  dialog.setDefaultSuffix(request.DefaultSuffix);
  if (!kEnglishEdition) dialog.setProxyModel(new TProgramLocaleFiles(&dialog));
  FitSizeColumn(dialog);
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
