#pragma once
// A file dialog as the program shows it, caught once it is up: what it shows,
// and what its detail view says of the entries of a folder.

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
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>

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

// One entry of the detail view: its size, type and date texts, and whether the
// size column shows the size text whole.
struct TDetailRow {
  QString Size;
  QString Type;
  QString Date;
  bool SizeFits = false;
};

struct TDetails {
  bool Loaded = false;  // every named entry was read
  std::map<QString, TDetailRow> Rows;
  QString SizeHeader;
  bool SizeHeaderFits = false;
  bool ColumnsFitView = false;  // no horizontal scrolling in the dialog's size
};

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
    // An item's text keeps this margin on both sides and is elided when the rest is too narrow.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int room = view->columnWidth(1) - 2 * margin;
    for (const QString& name : names) {
      const int r = row(name);
      if (r < 0) continue;
      TDetailRow& entry = details.Rows[name];
      entry.Size = text(r, 1);
      entry.Type = text(r, 2);
      entry.Date = text(r, 3);
      entry.SizeFits = view->fontMetrics().elidedText(entry.Size, Qt::ElideRight, room) == entry.Size;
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

// A folder with a subfolder "sub", a file of 1536 bytes of no known type
// ("data.zzqx") last modified on 14 December 2023 at 09:05 local time, and
// "big.zzqx" of 1023 KiB, whose size text has four digits before the point.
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
  }
  TDetails ReadDetailFolder() {
    return ReadDetails(&parent_, dir_.path(),
                       {QStringLiteral("sub"), QStringLiteral("data.zzqx"), QStringLiteral("big.zzqx")});
  }

  const QDateTime kModified{QDate(2023, 12, 14), QTime(9, 5)};
  QTemporaryDir dir_;
  QWidget parent_;
};
