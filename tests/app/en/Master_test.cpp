// Master mode in the English edition: the tab's own texts and the same start values.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "WindowFixture.h"

namespace {

using MasterEnglish = WindowTest;

TEST_F(MasterEnglish, TextsAndStartValues) {
  TMainForm& form = *form_;
  EXPECT_EQ(QStringLiteral("Header"), form.HdrTextLELabel->text());
  EXPECT_EQ(QStringLiteral("Data block"), form.BodyTextLELabel->text());
  EXPECT_EQ(QStringLiteral("Full packet"), form.AllPacketTextLELabel->text());
  EXPECT_EQ(QStringLiteral("Send"), form.SendBtn->text());
  EXPECT_EQ(QStringLiteral("Receive"), form.ReceiveBtn->text());
  EXPECT_EQ(QStringLiteral("Automatic"), form.AutoCB->text());
  EXPECT_EQ(QStringLiteral("Timeout, ms "), form.AutoIntervalEditLabel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form.HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form.BodyCSPanel->text());
  EXPECT_EQ(QStringLiteral("1000"), form.AutoIntervalEdit->text());
  EXPECT_EQ(1000, form.AutoTimer->interval());
  EXPECT_FALSE(form.AutoCB->isChecked());
  EXPECT_FALSE(form.AutoTimer->isActive());
  form.HdrTextLE->setText(QStringLiteral("01 02 03"));
  EXPECT_EQ(QStringLiteral("23 02 00 00"), form.HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("01 02 03  23 02 00 00"), form.AllPacketTextLE->text());
}

}  // namespace
