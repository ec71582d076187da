// The Russian edition speaks Russian in Qt's own texts too: the standard buttons
// of message boxes and the file dialogs, from Qt's Russian translations, and
// Qt's formatting in a Russian default locale, while the program's own number
// texts keep "." as the decimal point.
#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "QtTranslations.h"
#include "TextUtils.h"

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

TEST(QtTranslations, RussianDefaultLocaleLeavesTheProgramsNumbersAlone) {
  InstallQtTranslations(*QCoreApplication::instance());
  EXPECT_EQ(QStringLiteral("ru_RU"), QLocale().name());
  EXPECT_EQ(QString::fromUtf8("14 декабря 2023"),
            QLocale().toString(QDate(2023, 12, 14), QStringLiteral("d MMMM yyyy")));
  EXPECT_EQ(QStringLiteral("1,5"), QLocale().toString(1.5));  // Qt's own formatting follows it
  EXPECT_EQ("1.5", FloatToStrDot(1.5L));
  EXPECT_EQ("1.230000E+3", FloatToStrFDot(1230, TFloatFormat::ffExponent, 7, 1));
  EXPECT_EQ(QStringLiteral("1.5"), QString::number(1.5));
}

}  // namespace
