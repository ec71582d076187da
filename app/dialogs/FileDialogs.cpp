#include "FileDialogs.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>
#include <vector>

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

// A date as the dialog shows it: in the system's locale as Qt's model writes
// it, or in the program's own in the Russian edition.
QString DateText(const QDateTime& date) {
  if (kEnglishEdition) return QLocale::system().toString(date, QLocale::ShortFormat);
  return QLocale().toString(date, QLocale::ShortFormat);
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
        return DateText(files->lastModified(source));
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }

private:
  QString folderType_;
};

// Qt sizes the side panel and the detail view's columns for short English
// texts ("128.88 GB", "mp3Folder", "10/29/81 02:02PM"), and then brings back
// whatever widths the last file dialog of any Qt program left in the user's
// settings. So when the dialog shows, and again whenever what its detail view
// shows changes, the side panel is made wide enough for its places, and the
// size, type and date columns for the widest of the texts they show and of
// those they are sure to show somewhere: sizes with four digits before the
// point in any unit, the type names of a folder and of a text document, and a
// date of every month in full. They only grow; a column a user made wider
// stays so. The room comes from a wider dialog when it shows, so the name
// column keeps the width Qt gives it; later, and where the screen has no more
// room, the name column gives it up, down to its header's width.
class TWidthsFitter : public QObject {
public:
  explicit TWidthsFitter(QFileDialog& dialog)
      : QObject(&dialog),
        dialog_(dialog),
        view_(dialog.findChild<QTreeView*>()),
        samples_{{kSizeColumn, SizeSamples()}, {kTypeColumn, TypeSamples()}, {kDateColumn, DateSamples()}} {
    dialog.installEventFilter(this);
    if (view_ == nullptr || view_->model() == nullptr) return;
    view_->installEventFilter(this);
    const QAbstractItemModel* model = view_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TWidthsFitter::FitSoon);
    connect(model, &QAbstractItemModel::dataChanged, this, &TWidthsFitter::FitSoon);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TWidthsFitter::FitSoon);
    connect(model, &QAbstractItemModel::modelReset, this, &TWidthsFitter::FitSoon);
    connect(&dialog, &QFileDialog::directoryEntered, this, &TWidthsFitter::FitSoon);
  }

  // The dialog shows, or its detail view does (it may open in list mode).
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((watched == &dialog_ || watched == view_) && event->type() == QEvent::Show) Fit(true);
    return QObject::eventFilter(watched, event);
  }

private:
  // The model tells of new rows and texts in many small pieces: one fit after them.
  void FitSoon() {
    if (fitPending_) return;
    fitPending_ = true;
    QTimer::singleShot(0, this, [this] {
      fitPending_ = false;
      Fit(false);
    });
  }

  // The width a column needs for the widest of Texts and of what it shows.
  int ColumnNeed(int column, const QStringList& texts) const {
    const QFontMetrics metrics = view_->fontMetrics();
    // An item's text keeps this margin on both sides.
    const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    int width = std::max(view_->header()->sectionSizeHint(column),
                         static_cast<const QAbstractItemView*>(view_)->sizeHintForColumn(column));
    for (const QString& text : texts) width = std::max(width, metrics.horizontalAdvance(text) + 2 * margin);
    return width;
  }

  // How much wider the side panel must be to show its places whole.
  int PlacesShortfall(QSplitter*& splitter, QListView*& places) const {
    places = dialog_.findChild<QListView*>(QStringLiteral("sidebar"));
    splitter = dialog_.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places == nullptr || splitter == nullptr || splitter->indexOf(places) < 0) return 0;
    int need = static_cast<const QAbstractItemView*>(places)->sizeHintForColumn(0) + 2 * places->frameWidth();
    if (places->verticalScrollBar()->isVisible()) need += places->verticalScrollBar()->width();
    return std::max(0, need - places->width());
  }

  void Fit(bool widenDialog) {
    QSplitter* splitter = nullptr;
    QListView* places = nullptr;
    const int placesShort = widenDialog ? PlacesShortfall(splitter, places) : 0;
    int columnsShort = 0;
    if (view_ != nullptr) {
      QHeaderView* header = view_->header();
      for (const auto& [column, texts] : samples_) {
        const int need = ColumnNeed(column, texts);
        if (need > header->sectionSize(column)) header->resizeSection(column, need);
      }
      // A hidden view's width is the one it had when it was last shown.
      if (view_->isVisible()) columnsShort = std::max(0, header->length() - view_->viewport()->width());
    }
    if (widenDialog && placesShort + columnsShort > 0) {
      const int placesWidth = places != nullptr ? places->width() + placesShort : 0;
      Widen(placesShort + columnsShort);
      if (placesShort > 0) {
        QList<int> sizes = splitter->sizes();
        const int index = splitter->indexOf(places);
        const int rest = static_cast<int>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        if (rest != index) {
          sizes[rest] -= placesWidth - sizes[index];
          sizes[index] = placesWidth;
          splitter->setSizes(sizes);
        }
      }
    }
    if (view_ == nullptr || !view_->isVisible()) return;
    QHeaderView* header = view_->header();
    const int over = header->length() - view_->viewport()->width();
    if (over > 0)
      header->resizeSection(kNameColumn, std::max(header->sectionSize(kNameColumn) - over,
                                                  header->sectionSizeHint(kNameColumn)));
  }

  // Makes the dialog wider by Extra, as far as its screen allows, keeping its middle.
  void Widen(int extra) {
    int width = dialog_.width() + extra;
    if (const QScreen* screen = dialog_.screen()) {
      const QRect room = screen->availableGeometry();
      const int frame = dialog_.frameGeometry().width() - dialog_.width();
      width = std::min(width, std::max(dialog_.width(), room.width() - frame));
      const int grown = width - dialog_.width();
      const int left = std::max(room.left(), std::min(dialog_.x() - grown / 2, room.right() + 1 - width - frame));
      dialog_.move(left, dialog_.y());
    }
    dialog_.resize(width, dialog_.height());
  }

  static QStringList SizeSamples() {
    QStringList texts;
    qint64 unit = 1;
    for (int power = 0; power <= 5; ++power, unit *= 1024) texts << SizeText(1023 * unit);
    return texts;
  }
  static QStringList TypeSamples() {
    const QMimeDatabase types;
    return {types.mimeTypeForName(QStringLiteral("inode/directory")).comment(),
            types.mimeTypeForName(QStringLiteral("text/plain")).comment()};
  }
  static QStringList DateSamples() {
    QStringList texts;
    for (int month = 1; month <= 12; ++month)
      for (const QTime time : {QTime(11, 58, 58), QTime(23, 58, 58)})
        texts << DateText(QDateTime(QDate(2000, month, 28), time));
    return texts;
  }

  QFileDialog& dialog_;
  QTreeView* view_;
  // Per column, the texts it is sure to show somewhere.
  const std::vector<std::pair<int, QStringList>> samples_;
  bool fitPending_ = false;
};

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
  new TWidthsFitter(dialog);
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
