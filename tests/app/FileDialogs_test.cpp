// The file dialogs are made per use: shown modal, non-native, with the filters'
// descriptions alone, and gone once the choice is made, so no hidden dialog
// keeps watching a folder. The Russian edition's detail view speaks Russian
// (dates, sizes, type names), and its columns and side panel show their texts whole.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FileDialogs.h"
#include "FileDialogsFixture.h"

namespace {

TEST_F(FileDialogs, CancelledDialogChoosesNothingAndIsGone) {
  TSeen seen;
  OnNextDialog(seen, [](QFileDialog* dialog) { dialog->reject(); });
  const QString chosen =
      ChooseSaveFile(&parent_, QStringLiteral("Save it"),
                     {QStringLiteral("terminal files (*.dmp)"), QStringLiteral("all files (*)")}, QStringLiteral("dmp"));
  EXPECT_TRUE(chosen.isEmpty());
  ASSERT_TRUE(seen.Shown);
  EXPECT_FALSE(seen.Native);
  EXPECT_EQ(QStringLiteral("Save it"), seen.Title);
  EXPECT_EQ(QFileDialog::AcceptSave, seen.Mode);
  EXPECT_EQ((QStringList{QStringLiteral("terminal files"), QStringLiteral("all files")}), seen.ShownFilters);
  QApplication::processEvents();
  EXPECT_TRUE(parent_.findChildren<QFileDialog*>().isEmpty());
}

TEST_F(FileDialogs, ChosenFileIsReturnedAndItsFolderOpensNextTime) {
  const QString wanted = dir_.filePath(QStringLiteral("table.smt"));
  TSeen seen;
  OnNextDialog(seen, [&](QFileDialog* dialog) {
    dialog->setDirectory(dir_.path());
    dialog->selectFile(wanted);
    static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept, which checks the name
  });
  const QString chosen = ChooseOpenFile(
      &parent_, QString(),
      {QStringLiteral("Table files (*.smt) (*.smt)"), QStringLiteral("All files (*.*) (*)")}, QStringLiteral("smt"));
  EXPECT_EQ(QFileInfo(wanted).absoluteFilePath(), QFileInfo(chosen).absoluteFilePath());
  EXPECT_EQ(QFileDialog::AcceptOpen, seen.Mode);
  EXPECT_EQ((QStringList{QStringLiteral("Table files (*.smt)"), QStringLiteral("All files (*.*)")}),
            seen.ShownFilters);
  QApplication::processEvents();
  EXPECT_TRUE(parent_.findChildren<QFileDialog*>().isEmpty());

  TSeen again;
  OnNextDialog(again, [](QFileDialog* dialog) { dialog->reject(); });
  ChooseOpenFile(&parent_, QString(), {QStringLiteral("All files (*)")});
  EXPECT_EQ(QDir(dir_.path()).canonicalPath(), QDir(again.Directory).canonicalPath());
}

TEST_F(FileDialogs, HookChoosesInsteadOfADialog) {
  std::vector<TFileDialogRequest> requests;
  SetFileDialogHook([&](const TFileDialogRequest& request) {
    requests.push_back(request);
    return QStringLiteral("/chosen/by/hook");
  });
  EXPECT_EQ(QStringLiteral("/chosen/by/hook"),
            ChooseSaveFile(&parent_, QStringLiteral("T"), {QStringLiteral("a (*)")}, QStringLiteral("x")));
  EXPECT_EQ(QStringLiteral("/chosen/by/hook"), ChooseOpenFile(&parent_, QString(), {QStringLiteral("b (*)")}));
  SetFileDialogHook(nullptr);
  ASSERT_EQ(2u, requests.size());
  EXPECT_TRUE(requests[0].Save);
  EXPECT_EQ(QStringLiteral("T"), requests[0].Caption);
  EXPECT_EQ(QStringList{QStringLiteral("a (*)")}, requests[0].Filters);
  EXPECT_EQ(QStringLiteral("x"), requests[0].DefaultSuffix);
  EXPECT_FALSE(requests[1].Save);
  EXPECT_TRUE(requests[1].DefaultSuffix.isEmpty());
  EXPECT_TRUE(parent_.findChildren<QFileDialog*>().isEmpty());
}

// The Russian edition's dialog shows dates, sizes and type names in Russian,
// though Qt's file-system model writes dates and sizes in the system's locale.
TEST_F(FileDialogs, DetailViewSpeaksRussian) {
  MakeDetailFolder();
  const TDetails details = ReadDetailFolder();
  ASSERT_TRUE(details.Loaded);
  const TDetailRow& data = details.Rows.at(QStringLiteral("data.zzqx"));
  EXPECT_EQ(QStringLiteral("14.12.2023 09:05"), data.Date);
  EXPECT_EQ(QString::fromUtf8("1,50 кБ"), data.Size);
  // A file of no known type, and a folder.
  EXPECT_TRUE(HasCyrillic(data.Type) && !HasLatin(data.Type)) << data.Type.toStdString();
  EXPECT_EQ(QString::fromUtf8("Папка"), details.Rows.at(QStringLiteral("sub")).Type);
  EXPECT_TRUE(details.Rows.at(QStringLiteral("sub")).Size.isEmpty());
}

TEST_F(FileDialogs, SizeColumnShowsItsHeaderAndFourDigitSizesWhole) {
  MakeDetailFolder();
  const TDetails details = ReadDetailFolder();
  ASSERT_TRUE(details.Loaded);
  EXPECT_EQ(QString::fromUtf8("Размер"), details.SizeHeader);
  EXPECT_TRUE(details.SizeHeaderFits);
  EXPECT_TRUE(details.ColumnsFitView);
  const TDetailRow& big = details.Rows.at(QStringLiteral("big.zzqx"));
  EXPECT_TRUE(big.Size.endsWith(QString::fromUtf8("023,00 кБ"))) << big.Size.toStdString();
  EXPECT_TRUE(big.SizeFits) << big.Size.toStdString();
  EXPECT_TRUE(details.Rows.at(QStringLiteral("data.zzqx")).SizeFits);
}

// Qt makes the columns and the side panel for short English texts, and brings
// back the widths an earlier dialog left; the Russian texts are longer still.
TEST_F(FileDialogs, ColumnsAndPlacesShowTheirTextsWhole) {
  MakeDetailFolder();
  // The earlier dialog's widths and view mode, which Qt brings back.
  struct TBefore {
    const char* situation;
    bool narrow;
    QFileDialog::ViewMode mode;
  };
  const TBefore cases[] = {
      {"a dialog", false, QFileDialog::Detail},
      {"after a dialog that left narrow widths", true, QFileDialog::Detail},
      {"after a dialog that left narrow widths in list mode", true, QFileDialog::List},
  };
  for (const TBefore& before : cases) {
    const char* situation = before.situation;
    if (before.narrow) LeaveNarrowWidths(&parent_, before.mode);
    const TDetails details = ReadDetailFolder();
    ASSERT_TRUE(details.Loaded) << situation;
    const TDetailRow& notes = details.Rows.at(QStringLiteral("notes.txt"));
    EXPECT_EQ(QString::fromUtf8("Текстовый документ"), notes.Type) << situation;
    EXPECT_EQ(QStringLiteral("28.09.2025 23:58"), notes.Date) << situation;
    EXPECT_TRUE(std::any_of(details.Places.begin(), details.Places.end(),
                            [](const TPlace& place) { return place.Text == QString::fromUtf8("Компьютер"); }))
        << situation;
    ExpectWholeTexts(details, situation);
  }
}

}  // namespace
