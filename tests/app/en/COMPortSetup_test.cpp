// The port settings frame of the English edition: its own texts, the same
// lists and defaults.

#include "COMPortSetup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include "PortSetupChecks.h"

TEST(PortSetupFrameEnglish, TextsAndDefaults) {
  TPortSetupFrame frame;
  frame.FillDefaults();
  EXPECT_EQ(QStringLiteral("Port"), frame.Label1->text());
  EXPECT_EQ(QStringLiteral("Baudrate"), frame.Label2->text());
  EXPECT_EQ(QStringLiteral("Stop bit"), frame.Label3->text());
  EXPECT_EQ(QStringLiteral("Parity"), frame.Label4->text());
  EXPECT_EQ(QStringLiteral("Receive : byte-to-byte timeout, ms"), frame.Label5->text());
  EXPECT_EQ(QStringLiteral("Send : byte-to-byte timeout, ms"), frame.Label6->text());
  EXPECT_EQ(QSize(590, 78), frame.size());
  EXPECT_EQ(256, frame.PortNumCBox->count());
  ExpectDefaultSettings(frame);
}
