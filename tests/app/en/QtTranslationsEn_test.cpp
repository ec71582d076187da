// The English edition keeps Qt's own texts in English and the system's locale.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "QtTranslations.h"

namespace {

// Each test installs on its own and expects true, so when both run in one process a repeated
// install must succeed as well.
TEST(QtTranslationsEn, MessageBoxButtonsStayEnglish) {
  EXPECT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
  QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // The ampersands mark Qt's mnemonic letters; Cancel carries none, so its text is compared
  // without one.
  EXPECT_EQ(QStringLiteral("&Yes"), box.button(QMessageBox::Yes)->text());
  EXPECT_EQ(QStringLiteral("&No"), box.button(QMessageBox::No)->text());
  EXPECT_EQ(QStringLiteral("Cancel"), box.button(QMessageBox::Cancel)->text());
}

TEST(QtTranslationsEn, DefaultLocaleStaysTheSystems) {
  EXPECT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
  // A default-constructed QLocale follows the default locale, so equal names show the install did
  // not set a default locale of its own.
  EXPECT_EQ(QLocale::system().name(), QLocale().name());
}

}  // namespace
