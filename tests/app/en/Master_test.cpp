// Master mode in the English edition: the tab's own texts, the same start
// values, and the boxes of a refused send in English.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include "VQProtocolTransport.h"
#include "WindowFixture.h"

namespace {

using MasterEnglish = WindowTest;

TEST_F(MasterEnglish, TextsAndStartValues) {
  // This fixture builds the window before the test, so its start values are checked as they come.
  TMainForm& form = *form_;
  EXPECT_EQ(QStringLiteral("Header"), form.HdrTextLELabel->text());
  EXPECT_EQ(QStringLiteral("Data block"), form.BodyTextLELabel->text());
  EXPECT_EQ(QStringLiteral("Full packet"), form.AllPacketTextLELabel->text());
  EXPECT_EQ(QStringLiteral("Send"), form.SendBtn->text());
  EXPECT_EQ(QStringLiteral("Receive"), form.ReceiveBtn->text());
  EXPECT_EQ(QStringLiteral("Automatic"), form.AutoCB->text());
  EXPECT_EQ(QStringLiteral("Timeout, ms "), form.AutoIntervalEditLabel->text());
  // With empty fields both checksum panels show FF FF FF FF.
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form.HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("FF FF FF FF"), form.BodyCSPanel->text());
  EXPECT_EQ(QStringLiteral("1000"), form.AutoIntervalEdit->text());
  EXPECT_EQ(1000, form.AutoTimer->interval());
  EXPECT_FALSE(form.AutoCB->isChecked());
  EXPECT_FALSE(form.AutoTimer->isActive());
  form.HdrTextLE->setText(QStringLiteral("01 02 03"));
  // Typing the header recomputes its checksum, and the full packet becomes header, two blanks,
  // checksum.
  EXPECT_EQ(QStringLiteral("23 02 00 00"), form.HdrCSPanel->text());
  EXPECT_EQ(QStringLiteral("01 02 03  23 02 00 00"), form.AllPacketTextLE->text());
}

// A send refused before anything goes out: the dispatcher's box in the
// edition's words, naming the field by its caption and the character.
TEST_F(MasterEnglish, RefusedSendsAreReportedInEnglish) {
  // Packet, when set, overwrites the full-packet field after header and body, so a bad character
  // typed there directly is tested too.
  struct RefusedCase {
    QString Header, Body;
    std::optional<QString> Packet;
    QString Box;
  };
  // A valid header with dot separators, so that in the later cases only the body or packet is at
  // fault.
  const QString header = QStringLiteral("010203.0A0B0C.06.05.0100");
  const QString allowed = QStringLiteral(
      "; a packet may hold only the hexadecimal digits 0-9, A-F and the separators (blank . , - ( )). "
      "Nothing was sent.");
  // A Cyrillic letter is named as such, a Latin one as a character, and other characters by code
  // point; the last case is a 2060-byte body, which with the 10-byte header already passes 2066.
  const RefusedCase cases[] = {
      {QString::fromUtf8("АВ СЕ"), QStringLiteral("01"), {},
       QString::fromUtf8("Operation error : The field \"Header\" holds the Cyrillic letter «А»") + allowed},
      {header, QStringLiteral("0x01"), {},
       QString::fromUtf8("Operation error : The field \"Data block\" holds the character «x»") + allowed},
      {header, QStringLiteral("01"), QString::fromUtf8("01 \u2713"),
       QString::fromUtf8("Operation error : The field \"Full packet\" holds the character U+2713") + allowed},
      {header, QStringLiteral("00 ").repeated(2060), {},
       QStringLiteral("Operation error : Packet longer than 2066 bytes")},
  };
  for (const RefusedCase& c : cases) {
    // Cleared for each case, so every case must raise exactly one box.
    boxes_.clear();
    form_->HdrTextLE->setText(c.Header);
    form_->BodyTextLE->setText(c.Body);
    // Set last, because setting header or body rewrites the full-packet field.
    if (c.Packet) form_->AllPacketTextLE->setText(*c.Packet);
    form_->SendBtn->click();
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_EQ(c.Box, boxes_[0].text);
  }
  // An empty raw log shows that none of the refused sends wrote anything.
  EXPECT_TRUE(form_->Transport->RawLog()->Lines().empty());
}

}  // namespace
