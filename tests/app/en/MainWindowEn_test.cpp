// The English edition's main window: caption, size, texts of its boxes and the
// analyser's rule for BYTE values, the Registers buttons and the register write's texts.
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "COMPortSetup.h"
#include "RegistersBusy.h"
#include "RegistersStore.h"
#include "VQPParser.h"
#include "VQPRegistersA.h"
#include "WindowFixture.h"

namespace {

// The test makes the window.
class MainWindowEnTest : public WindowTest {
protected:
  // Make = false lets each test write files and links into its folder before StartWindow builds
  // the window.
  MainWindowEnTest() : WindowTest({.Make = false}) {}
};

TEST_F(MainWindowEnTest, CaptionSizeAndAnalyserRule) {
  TMainForm& form = StartWindow();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Varkon Quorel Protocol - Debugger 1.1.90.0004e"));
  EXPECT_EQ(form.size(), QSize(1022, 653));
  EXPECT_EQ(form.minimumSize(), QSize(797, 554));
  // The analyser's BYTE rule is read from the parser's atomic setting, which must be PerRendering
  // in this edition.
  EXPECT_EQ(form.Parser->InnerByteItems.load(), TVQPInnerByteItems::PerRendering);
  // Default settings must open without any box.
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowEnTest, BoxTextsAreEnglishTheDispatcherPrefixToo) {
  // COM9 is linked to a path in the test folder where no file is made, so PortNumber=COM9 is
  // refused at start with the "no device" reason naming that path.
  pty_->AddLink("COM9", Path(QStringLiteral("none")).toStdString());
  WriteBytes(Path(QStringLiteral("vqpt.ini")), "PortNumber=COM9\r\n");
  TMainForm& form = StartWindow();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Invalid port settings!\nPort COM9 does not exist: no device ") +
                                Path(QStringLiteral("none")) + QStringLiteral("."));

  // Picking index 0 (COM1) starts a reopen; after it ends, the box count still being one shows
  // that the open raised no box.
  form.PortSetupF->PortNumCBox->setCurrentIndex(0);  // COM1: opens
  ASSERT_TRUE(ProcessUntil([&] { return !form.PortReopenRunning(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  // "fast" is not a number, so selecting it must fail in the dispatcher; its box comes through
  // event processing, hence ProcessUntil.
  form.PortSetupF->SpeedCBox->addItem(QStringLiteral("fast"));
  form.PortSetupF->SpeedCBox->setCurrentIndex(form.PortSetupF->SpeedCBox->count() - 1);
  ASSERT_TRUE(ProcessUntil([&] { return boxes_.size() >= 2; }));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(boxes_[1].text.startsWith(QStringLiteral("Operation error : "))) << boxes_[1].text.toStdString();

  // Exit asks first, so the third box is the save question.
  form.DoOperation(TOperationCode::opExit);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].text, QStringLiteral("Save configuration?"));
}

TEST_F(MainWindowEnTest, FailedSavesAreReportedInEnglish) {
  // Folders stand where the files should go: no save can replace them.
  ASSERT_TRUE(QDir(Path()).mkdir(QStringLiteral("vqpt.ini")));
  ASSERT_TRUE(QDir(Path()).mkdir(QStringLiteral("table.smt")));
  // The folders make both saves fail, and the expected reason is strerror(EISDIR) taken at run
  // time.
  const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
  // Answering Yes to "Save configuration?" makes exit try to write vqpt.ini.
  boxAnswer_ = QMessageBox::Yes;
  const QString table = Path(QStringLiteral("table.smt"));
  // Queues the answer for the save dialog, so opSaveSlaveTable targets the table.smt folder.
  AnswerFileDialog(table);
  TMainForm& form = StartWindow();
  form.DoOperation(TOperationCode::opSaveSlaveTable);
  ASSERT_EQ(boxes_.size(), 1u);
  // The table's box shows the full path chosen in the dialog, while the settings box shows only
  // "vqpt.ini".
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Could not save file ") + table + QStringLiteral(" : ") + reason);

  form.DoOperation(TOperationCode::opExit);
  // Exit gives two boxes: the question, then the failed save.
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[1].text, QStringLiteral("Save configuration?"));
  EXPECT_EQ(boxes_[2].text, QStringLiteral("Could not save file vqpt.ini : ") + reason);
}

TEST_F(MainWindowEnTest, RegistersButtonsAndWriteTexts) {
  WriteBytes(Path(QStringLiteral("d.rst")),
             "{R1} #1#\r\n<01.02.03.0A.0B.0C.08.01.01.00 - 07> #1#\r\n@@REGSENDTIMEOUT1=200\r\n");
  // /REG with the file starts the window in Registers mode.
  TMainForm& form = StartWindow({QStringLiteral("/REG"), QStringLiteral("d.rst")});
  EXPECT_EQ(form.RegistersBtn1->text(), QStringLiteral("Select device"));
  EXPECT_EQ(form.RegistersBtn2->text(), QStringLiteral("Transmit"));
  EXPECT_EQ(form.RegistersBtn3->text(), QStringLiteral("Change address"));
  EXPECT_EQ(form.RegistersBtn1->toolTip(), QStringLiteral("Load device model from file"));
  EXPECT_EQ(form.RegistersBtn2->toolTip(), QStringLiteral("Send to device"));
  EXPECT_EQ(form.RegistersBtn3->toolTip(), QStringLiteral("Change the Ravex-address of device"));
  // Waits at most 1000 rounds of up to 10 ms of events plus 5 ms of sleep, about 15 s, until the
  // mode is Registers and the reconfigure timer has stopped.
  for (int i = 0; i < 1000 && (form.Mode != omRegisters || form.ReconfigureTimer->isActive()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(form.Mode, omRegisters);
  ASSERT_NE(form.RegistersAutomat, nullptr);
  // Gives register 1 a new value so that Transmit has something to send.
  form.RegistersTable->Store()->SetNewValue(1, "1");

  // The poller has no read steps: only this test signals its flag.
  ASSERT_TRUE(SetBusyEvent());
  // With the busy flag set, one click must show the busy text both in a box and in status panel 2.
  form.RegistersBtn2->click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("System busy. Try again."));
  EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("System busy. Try again."));

  ASSERT_TRUE(ResetBusyEvent());
  QString during;
  // This sample fires only if events run during the click, so reading "Processing..." shows that
  // the send keeps the loop running and shows that text meanwhile.
  QTimer::singleShot(50, &form, [&] { during = form.StatusPanelText(2); });
  form.RegistersBtn2->click();
  EXPECT_EQ(during, QStringLiteral("Processing..."));
  // No new box: the second send was accepted.
  EXPECT_EQ(boxes_.size(), 1u);
}

}  // namespace
