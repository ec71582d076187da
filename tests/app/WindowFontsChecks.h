#pragma once
// A shown main window (COM1 on a pseudo-terminal) and checks that its texts fit
// their fields in the fonts actually used, measured the way the controls lay
// their text out; the same checks for both editions.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

#include "COMPortChannel.h"
#include "WindowFixture.h"
#include "WindowFonts.h"

class WindowFontsTest : public WindowTest {
protected:
  WindowFontsTest() : WindowTest({.Show = true}) {}

  // The stand-ins are installed (Debian package fonts-liberation), unless the
  // originals are.
  void CheckFamilies() const {
    const QString sans = QFontInfo(DialogFont(11)).family();
    EXPECT_TRUE(sans == QStringLiteral("MS Sans Serif") || sans == QStringLiteral("Liberation Sans")) << sans.toStdString();
    const QString mono = QFontInfo(TerminalFont(11)).family();
    EXPECT_TRUE(mono == QStringLiteral("Courier New") || mono == QStringLiteral("Liberation Mono")) << mono.toStdString();
    EXPECT_EQ(sans, QFontInfo(form_->HdrTextLE->font()).family());
    EXPECT_EQ(sans, QFontInfo(form_->StatusPanels[2]->font()).family());
    EXPECT_TRUE(QFontInfo(form_->StatusPanels[2]->font()).bold());
    EXPECT_EQ(sans, QFontInfo(form_->SendBtn->font()).family());
    EXPECT_EQ(mono, QFontInfo(form_->TerminalLB->font()).family());
  }

  // A line edit shows its whole text, unscrolled, when the text's width and the
  // one-pixel cursor fit between the frame and the edit's own margins.
  static void ExpectWholeText(const QLineEdit* edit, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
    constexpr int kLineEditMargin = 2;  // the edit's own margin at either side of its text
    const QFontMetrics metrics(edit->font());
    const int needed = metrics.horizontalAdvance(text) + 1 + std::max(0, -metrics.minLeftBearing()) +
                       std::max(0, -metrics.minRightBearing());
    EXPECT_LE(needed, contents.width() - 2 * kLineEditMargin)
        << edit->objectName().toStdString() << " shows only part of \"" << text.toStdString() << "\"";
  }

  void CheckHeaderFits() {
    const QString header = QStringLiteral("01 02 03 0A 0B 0C 06 01 01 00");
    form_->HdrTextLE->setText(header);
    EXPECT_EQ(165, form_->HdrTextLE->width());
    ExpectWholeText(form_->HdrTextLE, header);
  }

  void CheckClosedPortTextFits(const QString& text) {
    form_->Channel->Close();
    form_->DoOperation(TOperationCode::opRefreshStatus);
    QLabel* panel = form_->StatusPanels[2];
    ASSERT_EQ(text, panel->text());
    EXPECT_EQ(400, panel->width());
    const int room = panel->contentsRect().width() - 2 * panel->margin() - std::max(0, panel->indent());
    EXPECT_LE(QFontMetrics(panel->font()).horizontalAdvance(text), room) << "the status bar cuts \""
                                                                         << text.toStdString() << "\"";
  }

  void SaveScreenshot(const QString& name) {
    const QImage shot = form_->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("VQPT_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
      EXPECT_TRUE(shot.save(QDir(folder).filePath(name)));
    }
  }
};
