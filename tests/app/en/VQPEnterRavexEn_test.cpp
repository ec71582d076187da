// The bus-address dialog of the English edition keeps the Russian caption; its
// buttons speak English.

#include "VQPEnterRavex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "Edition.h"

TEST(AddrFormEnglish, RussianCaptionEnglishButtons) {
  ASSERT_TRUE(kEnglishEdition);
  TRAVEXAddrForm form;
  EXPECT_EQ(QString::fromUtf8("Ravex адрес"), form.windowTitle());
  EXPECT_EQ(QStringLiteral("OK"), form.OKBtn->text());
  EXPECT_EQ(QStringLiteral("Cancel"), form.CacelBtn->text());
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
