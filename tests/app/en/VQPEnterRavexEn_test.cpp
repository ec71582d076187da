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
