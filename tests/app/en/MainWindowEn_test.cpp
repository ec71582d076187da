// The English edition's main window: caption, size, texts of its boxes and the
// analyser's rule for BYTE values, the Registers buttons and the register write's texts.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "../AppTestWait.h"
#include "COMPortSetup.h"
#include "FileDialogs.h"
#include "MessageDlg.h"
#include "PtyPair.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "VQPRegistersA.h"
#include "VQPParser.h"
#include "VQPTmain.h"

namespace {

class MainWindowEnTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    pty_ = std::make_unique<PtyPair>("COM1");
    SetMessageDlgHook([this](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
      texts_.push_back(text);
      return QMessageBox::No;
    });
  }
  void TearDown() override {
    SetMessageDlgHook(nullptr);
    pty_.reset();
    QDir::setCurrent(previousDir_);
  }

  QTemporaryDir dir_;
  QString previousDir_;
  std::unique_ptr<PtyPair> pty_;
  std::vector<QString> texts_;
};

TEST_F(MainWindowEnTest, CaptionSizeAndAnalyserRule) {
  TMainForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Varkon Quorel Protocol - Debugger 1.1.90.0004e"));
  EXPECT_EQ(form.size(), QSize(1022, 653));
  EXPECT_EQ(form.minimumSize(), QSize(797, 554));
  EXPECT_EQ(form.Parser->InnerByteItems.load(), TVQPInnerByteItems::PerRendering);
  EXPECT_TRUE(texts_.empty());
}

TEST_F(MainWindowEnTest, BoxTextsAreEnglishExceptTheDispatcherPrefix) {
  pty_->AddLink("COM9", dir_.filePath(QStringLiteral("none")).toStdString());
  std::ofstream(dir_.filePath(QStringLiteral("vqpt.ini")).toStdString()) << "PortNumber=COM9\r\n";
  TMainForm form;
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], QStringLiteral("Invalid port settings!"));

  form.PortSetupF->PortNumCBox->setCurrentIndex(0);  // COM1: opens
  ASSERT_TRUE(ProcessUntil([&] { return !form.PortReopenRunning(); }));
  ASSERT_EQ(texts_.size(), 1u);
  form.PortSetupF->SpeedCBox->addItem(QStringLiteral("fast"));
  form.PortSetupF->SpeedCBox->setCurrentIndex(form.PortSetupF->SpeedCBox->count() - 1);
  ASSERT_TRUE(ProcessUntil([&] { return texts_.size() >= 2; }));
  ASSERT_EQ(texts_.size(), 2u);
  EXPECT_TRUE(texts_[1].startsWith(QStringLiteral("Ошибочное действие : ")));

  form.DoOperation(TOperationCode::opExit);
  ASSERT_EQ(texts_.size(), 3u);
  EXPECT_EQ(texts_[2], QStringLiteral("Save configuration?"));
}

TEST_F(MainWindowEnTest, FailedSavesAreReportedInEnglish) {
  // Folders stand where the files should go: no save can replace them.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("vqpt.ini")));
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("table.smt")));
  const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
  SetMessageDlgHook([this](const QString& text, TMsgDlgType, QMessageBox::StandardButtons) {
    texts_.push_back(text);
    return QMessageBox::Yes;
  });
  const QString table = dir_.filePath(QStringLiteral("table.smt"));
  SetFileDialogHook([&](const TFileDialogRequest&) { return table; });
  TMainForm form;
  form.DoOperation(TOperationCode::opSaveSlaveTable);
  SetFileDialogHook(nullptr);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], QStringLiteral("Could not save file ") + table + QStringLiteral(" : ") + reason);

  form.DoOperation(TOperationCode::opExit);
  ASSERT_EQ(texts_.size(), 3u);
  EXPECT_EQ(texts_[1], QStringLiteral("Save configuration?"));
  EXPECT_EQ(texts_[2], QStringLiteral("Could not save file vqpt.ini : ") + reason);
}

TEST_F(MainWindowEnTest, RegistersButtonsAndWriteTexts) {
  std::ofstream(dir_.filePath(QStringLiteral("d.rst")).toStdString())
      << "{R1} #1#\r\n<01.02.03.0A.0B.0C.08.01.01.00 - 07> #1#\r\n@@REGSENDTIMEOUT1=200\r\n";
  TMainForm form;
  form.SetCommandLine({QStringLiteral("/REG"), QStringLiteral("d.rst")});
  EXPECT_EQ(form.RegistersBtn1->text(), QStringLiteral("Select device"));
  EXPECT_EQ(form.RegistersBtn2->text(), QStringLiteral("Transmit"));
  EXPECT_EQ(form.RegistersBtn3->text(), QStringLiteral("Change address"));
  EXPECT_EQ(form.RegistersBtn1->toolTip(), QStringLiteral("Load device model from file"));
  EXPECT_EQ(form.RegistersBtn2->toolTip(), QStringLiteral("Send to device"));
  EXPECT_EQ(form.RegistersBtn3->toolTip(), QStringLiteral("Change the Ravex-address of device"));
  for (int i = 0; i < 1000 && (form.Mode != omRegisters || form.ReconfigureTimer->isActive()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(form.Mode, omRegisters);
  ASSERT_NE(form.RegistersAutomat, nullptr);
  form.RegistersTable->Store()->SetNewValue(1, "1");

  // The poller has no read steps: only this test signals its flag.
  ASSERT_TRUE(SetBusyEvent());
  form.RegistersBtn2->click();
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0], QStringLiteral("System busy. Try again."));
  EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("System busy. Try again."));

  ASSERT_TRUE(ResetBusyEvent());
  QString during;
  QTimer::singleShot(50, &form, [&] { during = form.StatusPanelText(2); });
  form.RegistersBtn2->click();
  EXPECT_EQ(during, QStringLiteral("Processing..."));
  EXPECT_EQ(texts_.size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
