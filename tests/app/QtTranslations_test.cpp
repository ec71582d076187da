// The Russian edition speaks Russian in Qt's own texts too: the standard buttons
// of message boxes and the file dialogs, from Qt's Russian translations.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "QtTranslations.h"

namespace {

TEST(QtTranslations, MessageBoxButtonsAndFileDialogSpeakRussian) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/qtbase_ru.qm")))
      << "Qt's Russian translations are missing from " << folder.toStdString()
      << " (Debian package qt6-translations-l10n)";
  ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));

  QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(QString::fromUtf8("&Да"), box.button(QMessageBox::Yes)->text());
  EXPECT_EQ(QString::fromUtf8("&Нет"), box.button(QMessageBox::No)->text());
  EXPECT_EQ(QString::fromUtf8("Отмена"), box.button(QMessageBox::Cancel)->text());
  EXPECT_EQ(QStringLiteral("OK"), box.button(QMessageBox::Ok)->text());  // the same in Russian

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(nullptr, buttons);
  EXPECT_EQ(QString::fromUtf8("&Открыть"), buttons->button(QDialogButtonBox::Open)->text());
  EXPECT_EQ(QString::fromUtf8("Отмена"), buttons->button(QDialogButtonBox::Cancel)->text());
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
