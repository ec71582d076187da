// The English edition's words for a refused port and for lines of the
// settings file that were not taken.
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "COMPortChannel.h"
#include "COMPortSetup.h"
#include "PortRefusals.h"
#include "PortRefusedBox.h"
#include "WindowFixture.h"

namespace {

// Port name COM2, and /dev/ttyS1 for setting refusals, appear in the texts without being passed
// here, so the helpers supply them.
TEST(PortRefusedTextEn, NamesTheReasonInEnglish) {
  struct Case {
    TPortRefusal refusal;
    QString reason;
  };
  const Case cases[] = {
      {Refusal(TPortRefusalReason::None, ""), QString()},
      {Refusal(TPortRefusalReason::Busy, "/dev/ttyS1", EWOULDBLOCK),
       QStringLiteral("Port COM2 (/dev/ttyS1) is held by another program.")},
      {Refusal(TPortRefusalReason::NoDevice, ""), QStringLiteral("Port COM2 does not exist: no device is assigned to it.")},
      {Refusal(TPortRefusalReason::NoDevice, "/dev/ttyS1", ENOENT),
       QStringLiteral("Port COM2 does not exist: no device /dev/ttyS1.")},
      {Refusal(TPortRefusalReason::Denied, "/dev/ttyS1", EACCES),
       QStringLiteral("This user may not open port COM2 (/dev/ttyS1): permission denied.")},
      {Refusal(TPortRefusalReason::NotATerminal, "/tmp/x", ENOTTY), QStringLiteral("COM2 (/tmp/x) is not a serial port.")},
      {SettingRefusal(TLineSetting::Parity, "Mark"),
       QStringLiteral("Port COM2 (/dev/ttyS1) does not take the setting: parity Mark.")},
      {SettingRefusal(TLineSetting::StopBits, "2"),
       QStringLiteral("Port COM2 (/dev/ttyS1) does not take the setting: stop bits 2.")},
      {SettingRefusal(TLineSetting::Speed, "14400"),
       QStringLiteral("Port COM2 (/dev/ttyS1) does not take the setting: baud rate 14400.")},
      {SettingRefusal(TLineSetting::DataBits, "8"),
       QStringLiteral("Port COM2 (/dev/ttyS1) does not take the setting: 8 data bits.")},
      {Refusal(TPortRefusalReason::Failed, "/dev/ttyS1", EIO),
       QStringLiteral("Could not open port COM2 (/dev/ttyS1): Input/output error.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.toStdString());
    EXPECT_EQ(PortRefusalReason(c.refusal), c.reason);
    // The box text is the headline alone when the reason is empty, otherwise headline, newline,
    // reason.
    EXPECT_EQ(PortRefusedText(c.refusal), c.reason.isEmpty()
                                              ? QStringLiteral("Invalid port settings!")
                                              : QStringLiteral("Invalid port settings!\n") + c.reason);
  }
}

class PortSettingsEnTest : public WindowTest {
protected:
  // The window is built per test after the settings file is written, and every question box is
  // answered Yes.
  PortSettingsEnTest() : WindowTest({.Make = false, .BoxAnswer = QMessageBox::Yes}) {}
};

TEST_F(PortSettingsEnTest, StartBoxesSpeakEnglish) {
  // Parity, which a pseudo-terminal does not keep, and a rate not in the list.
  WriteBytes(Path(QStringLiteral("vqpt.ini")), "Parity=Space\r\nTransferRate=9601\r\n");
  TMainForm& form = StartWindow();
  // The port refusal box comes first, then the warning listing lines not taken.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Invalid port settings!\nPort COM1 (%1) does not take the setting: parity Space.")
                                .arg(QString::fromStdString(pty_->SlavePath())));
  // The unlisted rate 9601 is replaced by 9600, which the box names as used instead.
  EXPECT_EQ(boxes_[1].text, QString::fromUtf8("Lines of vqpt.ini not taken:\n"
                                               "TransferRate=9601 — used instead: TransferRate=9600\n"
                                               "Yes to \"Save configuration?\" on exit saves what is used."));
  EXPECT_EQ(boxes_[1].type, mtWarning);
  // After the parity refusal the channel stays closed.
  EXPECT_EQ(form.Channel->Status(), csClosed);
}

}  // namespace
