// Master mode in the English edition: the tab's own texts and the same start values.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "MessageDlg.h"
#include "VQPTmain.h"

TEST(MasterEnglish, TextsAndStartValues) {
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());
  // No port need exist here: the refusal box is answered unseen.
  SetMessageDlgHook([](const QString&, TMsgDlgType, QMessageBox::StandardButtons) { return QMessageBox::Yes; });
  {
    TMainForm form;
    form.SetCommandLine({});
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
  SetMessageDlgHook(nullptr);
  QDir::setCurrent(previous);
}

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
