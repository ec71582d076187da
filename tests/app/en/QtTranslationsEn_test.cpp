// The English edition keeps Qt's own texts in English and the system's locale.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "QtTranslations.h"

namespace {

TEST(QtTranslationsEn, MessageBoxButtonsStayEnglish) {
  EXPECT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
  QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(QStringLiteral("&Yes"), box.button(QMessageBox::Yes)->text());
  EXPECT_EQ(QStringLiteral("&No"), box.button(QMessageBox::No)->text());
  EXPECT_EQ(QStringLiteral("Cancel"), box.button(QMessageBox::Cancel)->text());
}

TEST(QtTranslationsEn, DefaultLocaleStaysTheSystems) {
  EXPECT_TRUE(InstallQtTranslations(*QCoreApplication::instance()));
  EXPECT_EQ(QLocale::system().name(), QLocale().name());
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
