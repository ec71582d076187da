// The file dialogs are made per use: shown modal, non-native, with the filters'
// descriptions alone, and gone once the choice is made, so no hidden dialog
// keeps watching a folder.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "FileDialogs.h"

namespace {

struct TSeen {
  bool Shown = false;
  bool Native = true;
  QString Title;
  QStringList ShownFilters;
  QFileDialog::AcceptMode Mode = QFileDialog::AcceptOpen;
  QString Directory;
};

// Acts on the next file dialog that shows: records it, then answers it with Act.
void OnNextDialog(TSeen& seen, std::function<void(QFileDialog*)> act) {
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

class FileDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile file(dir_.filePath(QStringLiteral("table.smt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTemporaryDir dir_;
  QWidget parent_;
};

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

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
