#pragma once
// A file dialog as the program shows it, caught once it is up: what it shows,
// what its detail view says of the entries of a folder, and whether its columns
// and its side panel of places show their texts whole.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "AppTestMain.h"
#include "AppTestWait.h"
#include "FileDialogs.h"
#include "QtPrint.h"
#include "QtTranslations.h"

// The start-up of a program of file-dialog tests (this header is included by
// its one source file, so the shared main's hooks are defined here).
//
// Qt keeps the file dialogs' state (column widths, view mode, folders) in the
// user's settings and brings it back in every dialog: a settings folder of the
// test's own, made before the application, keeps other runs' state out.
void AppTestBeforeApplication() {
  static QTemporaryDir folder;
  qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
}
// As the program starts: the edition's translations and locale.
void AppTestWithApplication(QApplication& app) { InstallQtTranslations(app); }

struct TSeen {
  bool Shown = false;
  bool Native = true;
  QString Title;
  QStringList ShownFilters;
  QFileDialog::AcceptMode Mode = QFileDialog::AcceptOpen;
  QString Directory;
};

// Acts on the next file dialog that shows: records it, then answers it with Act.
inline void OnNextDialog(TSeen& seen, std::function<void(QFileDialog*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, &seen, act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    seen.Shown = true;
    seen.Native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen.Title = dialog->windowTitle();
    seen.Mode = dialog->acceptMode();
    seen.Directory = dialog->directory().absolutePath();
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      for (int i = 0; i < types->count(); ++i) seen.ShownFilters << types->itemText(i);
    act(dialog);
  });
  poll->start();
}

inline bool HasCyrillic(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}
inline bool HasLatin(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Latin; });
}

// One entry of the detail view: its size, type and date texts, and whether
// their columns show them whole.
struct TDetailRow {
  QString Size;
  QString Type;
  QString Date;
  bool SizeFits = false;
  bool TypeFits = false;
  bool DateFits = false;
};

// One entry of the side panel of places, and whether the panel shows it whole.
struct TPlace {
  QString Text;
  bool Fits = false;
};

struct TDetails {
  bool Loaded = false;  // every named entry was read
  std::map<QString, TDetailRow> Rows;
  QString SizeHeader;
  bool SizeHeaderFits = false;
  bool ColumnsFitView = false;  // no horizontal scrolling in the dialog's size
  std::vector<TPlace> Places;
};

// Whether the text, measured with the font metrics, fits the room whole.
inline bool TextFits(const QFontMetrics& metrics, const QString& text, int room) {
  return metrics.elidedText(text, Qt::ElideRight, room) == text;
}

// Opens a dialog the way the program does, turns it to the folder, waits until
// the file-system model has read the named entries (it reads on a thread of its
// own), reads them from the view's model (the one the user sees, whatever sits
// between it and Qt's file-system model) and cancels the dialog.
inline TDetails ReadDetails(QWidget* parent, const QString& folder, const QStringList& names) {
  TDetails details;
  TSeen seen;
  OnNextDialog(seen, [&](QFileDialog* dialog) {
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(folder);
    auto* view = dialog->findChild<QTreeView*>();
    if (view == nullptr) {
      dialog->reject();
      return;
    }
    const QAbstractItemModel* model = view->model();
    auto row = [&](const QString& name) {
      const QModelIndex root = view->rootIndex();
      for (int r = 0; r < model->rowCount(root); ++r)
        if (model->index(r, 0, root).data().toString() == name) return r;
      return -1;
    };
    auto text = [&](int r, int column) { return model->index(r, column, view->rootIndex()).data().toString(); };
    details.Loaded = ProcessUntil([&] {
      for (const QString& name : names) {
        const int r = row(name);
        if (r < 0 || text(r, 2).isEmpty() || text(r, 3).isEmpty()) return false;
      }
      return true;
    });
    // What the dialog does once the texts have come, before anyone looks.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
    // An item's text keeps this margin on both sides and is elided when the rest is too narrow.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QFontMetrics metrics = view->fontMetrics();
    const auto fits = [&](const QString& shown, int column) {
      return TextFits(metrics, shown, view->columnWidth(column) - 2 * margin);
    };
    for (const QString& name : names) {
      const int r = row(name);
      if (r < 0) continue;
      TDetailRow& entry = details.Rows[name];
      entry.Size = text(r, 1);
      entry.Type = text(r, 2);
      entry.Date = text(r, 3);
      entry.SizeFits = fits(entry.Size, 1);
      entry.TypeFits = fits(entry.Type, 2);
      entry.DateFits = fits(entry.Date, 3);
    }
    // A place shows its icon and margins (as its size hint counts them) and
    // then its text in what is left of the panel's width.
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
      const QFontMetrics placeMetrics = places->fontMetrics();
      for (int r = 0; r < places->model()->rowCount(); ++r) {
        const QModelIndex index = places->model()->index(r, 0);
        TPlace place{index.data().toString()};
        const int chrome = places->sizeHintForIndex(index).width() - placeMetrics.horizontalAdvance(place.Text);
        place.Fits = TextFits(placeMetrics, place.Text, places->viewport()->width() - chrome);
        details.Places.push_back(place);
      }
    }
    details.SizeHeader = model->headerData(1, Qt::Horizontal).toString();
    details.SizeHeaderFits = view->header()->sectionSizeHint(1) <= view->header()->sectionSize(1);
    details.ColumnsFitView = view->header()->length() <= view->viewport()->width();
    dialog->reject();
  });
  ChooseOpenFile(parent, QString(), {QStringLiteral("All files (*)")});
  EXPECT_TRUE(seen.Shown);
  return details;
}

// Opens a dialog, makes its side panel and its size, type and date columns as
// narrow as they go, leaves it in that view mode and closes it: Qt keeps these
// in the user's settings and brings them back in the next dialog, as it would
// those another Qt program left.
inline void LeaveNarrowWidths(QWidget* parent, QFileDialog::ViewMode mode) {
  TSeen seen;
  OnNextDialog(seen, [mode](QFileDialog* dialog) {
    dialog->setViewMode(QFileDialog::Detail);
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"))) splitter->setSizes({1, 10000});
    if (auto* view = dialog->findChild<QTreeView*>())
      for (int column = 1; column <= 3; ++column) view->header()->resizeSection(column, 1);
    dialog->setViewMode(mode);
    dialog->reject();
  });
  ChooseOpenFile(parent, QString(), {QStringLiteral("All files (*)")});
  EXPECT_TRUE(seen.Shown);
}

// Every text of the detail view's size, type and date columns and of the side
// panel is shown whole, and the columns fit the view.
inline void ExpectWholeTexts(const TDetails& details, const char* situation) {
  EXPECT_TRUE(details.ColumnsFitView) << situation;
  EXPECT_TRUE(details.SizeHeaderFits) << situation;
  for (const auto& [name, row] : details.Rows) {
    EXPECT_TRUE(row.SizeFits) << situation << ": " << name.toStdString() << " " << row.Size.toStdString();
    EXPECT_TRUE(row.TypeFits) << situation << ": " << name.toStdString() << " " << row.Type.toStdString();
    EXPECT_TRUE(row.DateFits) << situation << ": " << name.toStdString() << " " << row.Date.toStdString();
  }
  EXPECT_FALSE(details.Places.empty()) << situation;
  for (const TPlace& place : details.Places) EXPECT_TRUE(place.Fits) << situation << ": " << place.Text.toStdString();
}

// A folder with a subfolder "sub", a file of 1536 bytes of no known type
// ("data.zzqx") last modified on 14 December 2023 at 09:05 local time,
// "big.zzqx" of 1023 KiB, whose size text has four digits before the point,
// and a text document "notes.txt" last modified on 28 September 2025 at 23:58:58.
class FileDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile file(dir_.filePath(QStringLiteral("table.smt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  void MakeDetailFolder() {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    QFile data(dir_.filePath(QStringLiteral("data.zzqx")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    ASSERT_EQ(1536, data.write(QByteArray(1536, '\0')));
    ASSERT_TRUE(data.flush());  // a later write would set the time anew
    ASSERT_TRUE(data.setFileTime(kModified, QFileDevice::FileModificationTime));
    data.close();
    QFile big(dir_.filePath(QStringLiteral("big.zzqx")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(1023 * 1024));
    QFile notes(dir_.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    ASSERT_EQ(6, notes.write("notes\n"));
    ASSERT_TRUE(notes.flush());
    ASSERT_TRUE(notes.setFileTime(kNotesModified, QFileDevice::FileModificationTime));
  }
  TDetails ReadDetailFolder() {
    return ReadDetails(&parent_, dir_.path(),
                       {QStringLiteral("sub"), QStringLiteral("data.zzqx"), QStringLiteral("big.zzqx"),
                        QStringLiteral("notes.txt")});
  }

  const QDateTime kModified{QDate(2023, 12, 14), QTime(9, 5)};
  const QDateTime kNotesModified{QDate(2025, 9, 28), QTime(23, 58, 58)};
  QTemporaryDir dir_;
  QWidget parent_;
};
