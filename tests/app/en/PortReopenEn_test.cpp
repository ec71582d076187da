// The English edition's status texts around a reopen of the port: the open
// under way, its success, and a refused setting that stays shown as such after
// a refused write.
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "WindowFixture.h"

namespace {

class PortReopenEnTest : public WindowTest {};

TEST_F(PortReopenEnTest, StatusTextsAroundAReopen) {
  TMainForm& form = *form_;
  form.PortSetupF->SpeedCBox->setCurrentIndex(16);  // 115200
  ASSERT_TRUE(form.PortReopenRunning());
  EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("Opening port..."));
  ASSERT_TRUE(ProcessUntil([&] { return !form.PortReopenRunning(); }));
  EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("Port settings OK"));

  form.PortSetupF->StopBitCBox->setCurrentIndex(1);  // 1.5: refused with 8 data bits
  ASSERT_TRUE(ProcessUntil([&] { return !form.PortReopenRunning(); }));
  EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("Invalid port settings!"));
  std::int32_t count = 1;
  const char byte = 0;
  EXPECT_FALSE(form.Channel->Write(&byte, count));
  ASSERT_EQ(form.Channel->Status(), csFailed);
  form.DoOperation(TOperationCode::opRefreshStatus);
  EXPECT_EQ(form.StatusPanelText(2), QStringLiteral("Invalid port settings!"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Invalid port settings!\nPort COM1 (%1) does not take the setting: stop bits 1.5.")
                                .arg(QString::fromStdString(pty_->SlavePath())));
}

}  // namespace
