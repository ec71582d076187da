// How a terminal list shows its lines: every row one fixed height whatever its text, the
// horizontal extent fixed, and of a line thousands of characters long only the part in sight
// painted, at the place it would have in the whole line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <string>

#include "StrayBytes.h"
#include "TerminalLineDelegate.h"
#include "TerminalListModel.h"
#include "TerminalListView.h"

namespace {

struct VisibleCase {
  const char* name;
  std::size_t length;
  double charWidth, textLeft, left, right;
  TCharSpan expected;
};

class TerminalVisibleChars : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(TerminalVisibleChars, CoverTheStretch) {
  const VisibleCase& c = GetParam();
  EXPECT_EQ(TTerminalLineDelegate::VisibleChars(c.length, c.charWidth, c.textLeft, c.left, c.right), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalVisibleChars,
    ::testing::Values(
        // Unscrolled: the text starts 2 px in, 100 px show characters 0..13.
        VisibleCase{"start", 6198, 7, 2, 0, 100, {0, 14}},
        // Scrolled 7000 px to the right: the row starts at -7000.
        VisibleCase{"scrolled", 6198, 7, -6998, 0, 100, {999, 15}},
        // Character edges exactly on the stretch's edges: no character outside is taken.
        VisibleCase{"onEdges", 100, 10, 0, 20, 50, {2, 3}},
        // Fractional advances, as a pixel size gives.
        VisibleCase{"fractional", 1000, 6.6, 2, 0, 660, {0, 100}},
        VisibleCase{"shortLine", 3, 7, 2, 0, 500, {0, 3}},
        VisibleCase{"lineEndsBefore", 10, 7, -200, 0, 100, {0, 0}},
        VisibleCase{"emptyLine", 0, 7, 2, 0, 100, {0, 0}},
        VisibleCase{"emptyStretch", 50, 7, 2, 30, 30, {0, 0}},
        VisibleCase{"noWidth", 50, 0, 2, 0, 100, {0, 0}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One past the rightmost column of the row's band that holds a pixel unlike the background
// (0 for a blank band).
int InkEnd(const QImage& image, int top, int height) {
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = top; y < top + height && y < image.height(); ++y)
      if (image.pixel(x, y) != background) return x + 1;
  return 0;
}

TEST(TerminalListView, LongLineTakesOneRowAndShowsWhereverScrolled) {
  TTerminalListBox view;
  view.setFocusPolicy(Qt::NoFocus);  // no focus frame across the current row
  view.resize(400, 200);
  view.show();
  TTerminalListModel& model = *view.List();
  const std::string longLine = MissingFormatLine(StrayBytes(2066));
  ASSERT_EQ(longLine.size(), 20u + 3 * 2066);
  model.Add("<- ab", false);
  model.Add(longLine, false);
  model.Add("<- cd", false);
  QApplication::processEvents();

  for (int row = 0; row < 3; ++row) {
    const QRect rect = view.visualRect(model.index(row));
    EXPECT_EQ(rect.height(), TTerminalListBox::kItemHeight) << "row " << row;
    EXPECT_EQ(rect.top(), row * TTerminalListBox::kItemHeight) << "row " << row;
    EXPECT_EQ(rect.width(), TTerminalListBox::kScrollWidth) << "row " << row;
  }
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), TTerminalListBox::kScrollWidth - view.viewport()->width());
  // The model keeps the whole line.
  EXPECT_EQ(model.Line(1), longLine);
  EXPECT_EQ(model.Lines()[1], longLine);

  const int h = TTerminalListBox::kItemHeight;
  const int width = view.viewport()->width();
  QImage start = view.viewport()->grab().toImage();
  EXPECT_GT(InkEnd(start, 0, h), 0);
  EXPECT_LT(InkEnd(start, 0, h), width / 4) << "a short line inks the start of its row only";
  EXPECT_GT(InkEnd(start, h, h), width * 9 / 10) << "the long line fills its row";

  // At the right end of the extent the short lines are out of sight and the long line (far
  // longer than the extent) still fills the row.
  view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  QImage end = view.viewport()->grab().toImage();
  EXPECT_EQ(InkEnd(end, 0, h), 0);
  EXPECT_EQ(InkEnd(end, 2 * h, h), 0);
  EXPECT_GT(InkEnd(end, h, h), width * 9 / 10);
}

TEST(TerminalListView, NonAsciiPartOfALongLinePaints) {
  TTerminalListBox view;
  view.setFocusPolicy(Qt::NoFocus);
  view.resize(300, 100);
  view.show();
  // Windows-1251 letters throughout a long line: the painted part is converted on its own.
  std::string line;
  for (int i = 0; i < 3000; ++i) line += static_cast<char>(0xC0 + i % 32);
  view.List()->Add(line, false);
  QApplication::processEvents();
  EXPECT_EQ(view.List()->LineText(0, 1, 3), QString::fromUtf8("БВГ"));
  view.horizontalScrollBar()->setValue(5000);
  QApplication::processEvents();
  EXPECT_GT(InkEnd(view.viewport()->grab().toImage(), 0, TTerminalListBox::kItemHeight), 0);
}

// Without a fixed-pitch font the advances are added up as far as the part in sight.
TEST(TerminalListView, ProportionalFontPaintsThePartInSight) {
  TTerminalListBox view;
  view.setFocusPolicy(Qt::NoFocus);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  view.setFont(font);
  if (QFontInfo(view.font()).fixedPitch()) GTEST_SKIP() << "no proportional font installed";
  view.resize(300, 100);
  view.show();
  std::string line;
  for (int i = 0; i < 3000; ++i) line += (i % 3 == 0) ? "Wi " : "mW ";
  view.List()->Add("<- short", false);
  view.List()->Add(line, false);
  QApplication::processEvents();
  const int h = TTerminalListBox::kItemHeight;
  const int width = view.viewport()->width();
  view.horizontalScrollBar()->setValue(6000);
  QApplication::processEvents();
  const QImage image = view.viewport()->grab().toImage();
  EXPECT_EQ(InkEnd(image, 0, h), 0);
  EXPECT_GT(InkEnd(image, h, h), width * 9 / 10);
}

struct CutCase {
  const char* name;
  std::size_t length;
  double charWidth, markWidth, width;
  TLineCut expected;
};

class TerminalCutToWidth : public ::testing::TestWithParam<CutCase> {};

TEST_P(TerminalCutToWidth, LeavesRoomForTheMark) {
  const CutCase& c = GetParam();
  EXPECT_EQ(TTerminalLineDelegate::CutToWidth(c.length, c.charWidth, c.markWidth, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalCutToWidth,
    ::testing::Values(
        CutCase{"fits", 100, 7, 7, 700, {100, false}},
        CutCase{"oneTooMany", 101, 7, 7, 700, {99, true}},
        // The row of 10000 pixels less the margin, at a pixel size's fractional advance.
        CutCase{"megabytes", 3u << 20, 6.6, 6.6, 9998, {1513, true}},
        CutCase{"markWiderThanAChar", 50, 5, 12, 100, {17, true}},
        CutCase{"noRoomButForTheMark", 10, 7, 7, 8, {0, true}},
        CutCase{"emptyLine", 0, 7, 7, 100, {0, false}},
        CutCase{"noWidth", 10, 0, 7, 100, {0, false}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The highest row of the band [top, top + height) that holds ink in columns [left, right), or
// top + height when there is none.
int TopInk(const QImage& image, int left, int right, int top, int height) {
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  for (int y = top; y < top + height; ++y)
    for (int x = std::max(left, 0); x < right && x < image.width(); ++x)
      if (image.pixel(x, y) != background) return y;
  return top + height;
}

// A line longer than its row ends in an ellipsis at the row's right end: where the letter
// that fits last would stand, only the low dots of the mark are inked. The list keeps the
// whole line.
TEST(TerminalListView, LineLongerThanItsRowEndsInTheMark) {
  TTerminalListBox view;
  view.setFocusPolicy(Qt::NoFocus);
  if (!QFontInfo(view.font()).fixedPitch()) GTEST_SKIP() << "no fixed-pitch font installed";
  view.resize(400, 200);
  view.show();
  TTerminalListModel& model = *view.List();
  const std::string line(std::size_t{3} << 20, 'W');
  model.Add(line, false);
  QApplication::processEvents();
  EXPECT_EQ(model.data(model.index(0)).toString().size(), static_cast<qsizetype>(line.size()));
  EXPECT_EQ(model.Line(0), line);

  view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const QImage image = view.viewport()->grab().toImage();
  const QFontMetricsF metrics(view.font());
  const double charWidth = metrics.horizontalAdvance(QLatin1Char('W'));
  const double markWidth = metrics.horizontalAdvance(QChar(TTerminalLineDelegate::kCutMark));
  const TLineCut cut = TTerminalLineDelegate::CutToWidth(line.size(), charWidth, markWidth,
                                                         TTerminalListBox::kScrollWidth - TTerminalLineDelegate::kTextMargin);
  ASSERT_TRUE(cut.Cut);
  const double textLeft = TTerminalLineDelegate::kTextMargin - view.horizontalScrollBar()->value();
  const int markLeft = static_cast<int>(std::ceil(textLeft + static_cast<double>(cut.Shown) * charWidth));
  const int letterLeft = static_cast<int>(std::ceil(textLeft + static_cast<double>(cut.Shown - 1) * charWidth));
  const int h = TTerminalListBox::kItemHeight;
  ASSERT_LT(markLeft + markWidth, image.width());
  const int letterTop = TopInk(image, letterLeft, markLeft - 1, 0, h);
  const int markTop = TopInk(image, markLeft + 1, static_cast<int>(markLeft + markWidth) - 1, 0, h);
  ASSERT_LT(letterTop, h) << "the last letter is drawn";
  ASSERT_LT(markTop, h) << "the mark is drawn";
  EXPECT_GE(markTop, letterTop + 4) << "a letter drawn where the mark belongs";
  // Nothing after the mark.
  EXPECT_EQ(TopInk(image, static_cast<int>(std::ceil(markLeft + markWidth)) + 1, image.width(), 0, h), h);
}

}  // namespace
