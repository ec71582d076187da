// The port settings frame of the English edition: its own texts, the same
// lists and defaults.

#include "COMPortSetup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>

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
  EXPECT_EQ("COM1", frame.PortNumber());
  EXPECT_EQ("9600", frame.Speed());
  EXPECT_EQ("1", frame.StopBit());
  EXPECT_EQ("NONE", frame.Parity());
  EXPECT_EQ(1, frame.ReadInterval());
  EXPECT_EQ(0, frame.WriteInterval());
}

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
