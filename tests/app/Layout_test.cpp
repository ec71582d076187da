// The main window's layout: every control's position and size at two window sizes and in
// each mode, and the terminal's division kept across resizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>

#include <string>

#include "COMPortSetup.h"
#include "Edition.h"
#include "WindowFixture.h"

namespace {

// A shown main window in its own current directory, COM1 on a pseudo-terminal and every
// message box answered No.
class LayoutTest : public WindowTest {
protected:
  LayoutTest() : WindowTest({.Show = true, .SettleMs = 50}) {}

  // Resizes the window so that its outer width is outerWidth, and lets it settle.
  void ResizeOuter(int outerWidth, int height) {
    const int frame = form_->frameGeometry().width() - form_->width();
    form_->resize(outerWidth - frame, height);
    ProcessFor(30);
    ASSERT_EQ(form_->frameGeometry().width(), outerWidth);
  }

  // Resizes the window so that its client area is clientWidth wide.
  void ResizeClient(int clientWidth, int height) {
    form_->resize(clientWidth, height);
    ProcessFor(30);
    ASSERT_EQ(form_->ClientArea->width(), clientWidth);
  }

  void SetMode(TOperatingMode mode) {
    form_->Mode = mode;
    form_->ArrangeControls();
    ProcessFor(20);
  }
};

// Values that depend on the outer width W only, computed from the layout rules by hand.
struct TWidthCase {
  int W;
  int sendLeft;      // W div 5
  int sendWidth;     // W div 4
  int receiveLeft;   // trunc(4W/5) - W div 4
  int portFrameLeft; // trunc((W - 590) / 2)
};

// And the mode: the mode tabs' height is 168 (98 + 2*25 + 20) in Master and Slave mode,
// CH - 187 (78 * 2.4 = 187.2) in Registers mode.
struct TLayoutCase {
  TWidthCase width;
  int height;
  TOperatingMode mode;
};

class LayoutNumbers : public LayoutTest, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(LayoutNumbers, EveryControlFollowsTheRules) {
  const TLayoutCase c = GetParam();
  ResizeOuter(c.width.W, c.height);
  SetMode(c.mode);
  TMainForm& f = *form_;
  const int CW = f.ClientArea->width();
  const int CH = f.ClientArea->height();

  // The tabs' page area as Qt lays it out once shown.
  const int pageW = f.TabSheet1->width();
  const int pageH = f.TabSheet1->height();
  ASSERT_GT(pageW, 0);

  // Mode tabs.
  const int tabsHeight = c.mode == omRegisters ? CH - 187 : 168;
  EXPECT_EQ(f.ModePageControl->geometry(), QRect(0, 0, CW, tabsHeight));

  // Master page.
  EXPECT_EQ(f.OutboxPanel->geometry(), QRect(0, 0, pageW, 98));
  EXPECT_EQ(f.HdrTextLE->geometry(), QRect(6, 23, 165, 21));
  EXPECT_EQ(f.HdrCSPanel->geometry(), QRect(177, 23, 69, 21));
  EXPECT_EQ(f.BodyTextLE->geometry(), QRect(252, 23, pageW - 333, 21));
  EXPECT_EQ(f.BodyCSPanel->geometry(), QRect(pageW - 75, 23, 69, 21));
  EXPECT_EQ(f.AllPacketTextLE->geometry(), QRect(6, 67, pageW - 12, 21));
  EXPECT_EQ(f.SendBtn->geometry(), QRect(c.width.sendLeft, 110, c.width.sendWidth, 25));
  EXPECT_EQ(f.ReceiveBtn->geometry(), QRect(c.width.receiveLeft, 110, c.width.sendWidth, 25));
  EXPECT_EQ(f.ReceiveBtn->geometry().left() + f.ReceiveBtn->width(), 4 * c.width.W / 5);
  EXPECT_EQ(f.AutoCB->geometry(), QRect(6, 110, 85, 25));
  EXPECT_EQ(f.AutoIntervalEdit->geometry(), QRect(pageW - 47, 112, 41, 21));

  // Slave page.
  EXPECT_EQ(f.SlaveBtn1->geometry(), QRect(4, 4, 105, 25));
  EXPECT_EQ(f.SlaveBtn2->geometry(), QRect(4, 33, 105, 25));
  EXPECT_EQ(f.SlaveBtn4->geometry(), QRect(4, pageH - 29, 105, 25));
  EXPECT_EQ(f.SlaveBtn3->geometry(), QRect(4, pageH - 58, 105, 25));
  EXPECT_EQ(f.SlaveTable->geometry(), QRect(121, 4, pageW - 125, pageH - 8));

  // Registers page.
  EXPECT_EQ(f.RegistersBtn1->geometry(), QRect(4, 4, 133, 33));
  EXPECT_EQ(f.RegistersBtn3->geometry(), QRect(4, 70, 133, 33));
  EXPECT_EQ(f.RegistersBtn2->geometry(), QRect(4, 136, 133, 66));
  EXPECT_EQ(f.RegistersTable->geometry(), QRect(145, 4, pageW - 149, pageH - 8));

  // Terminal page.
  EXPECT_EQ(f.SymbolTerminal->geometry(), QRect(4, 4, pageW - 8, pageH - 8));

  // Status bar, port settings and terminal from the bottom up.
  EXPECT_EQ(f.MainStatusBar->geometry(), QRect(0, CH - 19, CW, 19));
  EXPECT_EQ(f.PortSetupPanel->geometry(), QRect(0, CH - 99, CW, 80));
  EXPECT_EQ(f.PortSetupF->geometry(), QRect(c.width.portFrameLeft, 1, 590, 78));
  const int terminalTop = tabsHeight + 5;
  EXPECT_EQ(f.TerminalPanel->geometry(), QRect(0, terminalTop, CW, CH - 99 - 3 - terminalTop));
  EXPECT_EQ(f.TerminalSplitter->geometry(), QRect(0, 0, CW, CH - 99 - 3 - terminalTop));
}

std::string LayoutCaseName(const ::testing::TestParamInfo<TLayoutCase>& testInfo) {
  static const char* const modes[] = {"Master", "Slave", "Registers"};
  return std::to_string(testInfo.param.width.W) + "x" + std::to_string(testInfo.param.height) + "_" +
         modes[testInfo.param.mode];
}

// Outer widths 801 (near the smallest) and 1100.
constexpr TWidthCase kNarrow{801, 160, 200, 440, 105};
constexpr TWidthCase kWide{1100, 220, 275, 605, 255};

INSTANTIATE_TEST_SUITE_P(
    SizesAndModes, LayoutNumbers,
    ::testing::Values(TLayoutCase{kNarrow, 600, omMaster}, TLayoutCase{kNarrow, 600, omSlave},
                      TLayoutCase{kNarrow, 600, omRegisters}, TLayoutCase{kWide, 800, omMaster},
                      TLayoutCase{kWide, 800, omSlave}, TLayoutCase{kWide, 800, omRegisters}),
    LayoutCaseName);

// The grids' columns: the Slave grid's two are equally wide, the Registers grid's first
// is twice as wide as the others; both narrowed by three grid lines; headers rewritten.
TEST_F(LayoutTest, GridColumnsAndHeaders) {
  for (int width : {797, 1100}) {
    ResizeClient(width, 600);
    TMainForm& f = *form_;
    f.ModePageControl->setCurrentIndex(1);
    ProcessFor(20);
    f.ArrangeControls();
    ProcessFor(20);
    const int slaveCells = f.SlaveTable->viewport()->width() - 3;
    EXPECT_EQ(f.SlaveTable->columnWidth(0), slaveCells / 2);
    EXPECT_EQ(f.SlaveTable->columnWidth(1), slaveCells / 2);
    f.ModePageControl->setCurrentIndex(2);
    ProcessFor(20);
    f.ArrangeControls();
    ProcessFor(20);
    const int registerCells = f.RegistersTable->viewport()->width() - 6;
    EXPECT_EQ(f.RegistersTable->columnWidth(0), registerCells / 2);
    EXPECT_EQ(f.RegistersTable->columnWidth(1), registerCells / 4);
    EXPECT_EQ(f.RegistersTable->columnWidth(2), registerCells / 4);
    f.ModePageControl->setCurrentIndex(0);
    ProcessFor(20);
  }
  TMainForm& f = *form_;
  f.SlaveTable->model()->setHeaderData(0, Qt::Horizontal, "x");
  f.SlaveTable->model()->setHeaderData(1, Qt::Horizontal, "y");
  f.RegistersTable->setHorizontalHeaderLabels({"x", "y", "z"});
  f.ArrangeControls();
  EXPECT_EQ(f.SlaveTable->model()->headerData(0, Qt::Horizontal).toString(), Ed("Принятый пакет", "Received packet"));
  EXPECT_EQ(f.SlaveTable->model()->headerData(1, Qt::Horizontal).toString(), Ed("Ответный пакет", "Packet to answer"));
  EXPECT_EQ(f.RegistersTable->horizontalHeaderItem(0)->text(), Ed("Содержание регистра", "Register"));
  EXPECT_EQ(f.RegistersTable->horizontalHeaderItem(1)->text(), Ed("Текущее значение", "Current value"));
  EXPECT_EQ(f.RegistersTable->horizontalHeaderItem(2)->text(), Ed("Новое значение", "New value"));
}

// The tab change lays the window out for the running mode; the Terminal tab keeps the
// running mode's height.
TEST_F(LayoutTest, TabChangeSetsTheTabsHeight) {
  ResizeClient(797, 560);
  TMainForm& f = *form_;
  const int CH = f.ClientArea->height();
  EXPECT_EQ(f.ModePageControl->height(), 168);
  f.ModePageControl->setCurrentIndex(2);
  ProcessFor(20);
  EXPECT_EQ(f.Mode, omRegisters);
  EXPECT_EQ(f.ModePageControl->height(), CH - 187);
  EXPECT_EQ(f.TerminalPanel->height(), 80);
  f.ModePageControl->setCurrentIndex(3);
  ProcessFor(20);
  EXPECT_EQ(f.ModePageControl->height(), CH - 187);
  f.ModePageControl->setCurrentIndex(1);
  ProcessFor(20);
  EXPECT_EQ(f.ModePageControl->height(), 168);
  f.ModePageControl->setCurrentIndex(0);
  ProcessFor(20);
  EXPECT_EQ(f.ModePageControl->height(), 168);
  EXPECT_EQ(f.TerminalPanel->geometry().top(), 173);
}

// Halves at start: 797 * 0.5 = 398.5 goes to the even 398; the bar is 4 pixels.
TEST_F(LayoutTest, TerminalStartsInHalves) {
  ResizeClient(797, 560);
  TMainForm& f = *form_;
  EXPECT_EQ(f.TerminalLB->width(), 398);
  EXPECT_EQ(f.DecodeTerminalLB->width(), 797 - 398 - 4);
  EXPECT_EQ(f.DecodeTerminalLB->geometry().left(), 402);
}

// Dragging the bar so that the raw list takes a quarter keeps a quarter at other widths.
TEST_F(LayoutTest, DraggedDivisionKeepsItsProportion) {
  ResizeClient(800, 560);
  TMainForm& f = *form_;
  QWidget* bar = f.TerminalSplitter->handle(1);
  ASSERT_NE(bar, nullptr);
  const QPoint from = bar->rect().center();
  const int target = 199;  // the raw list 199 wide, the decoded one 597: a quarter
  const QPoint to = from + QPoint(target - f.TerminalLB->width(), 0);
  const QPoint globalFrom = bar->mapToGlobal(from);
  const QPoint globalTo = bar->mapToGlobal(to);
  QMouseEvent press(QEvent::MouseButtonPress, from, globalFrom, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  QMouseEvent move(QEvent::MouseMove, to, globalTo, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, globalTo, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &release);
  ProcessFor(20);
  ASSERT_EQ(f.TerminalLB->width(), 199);
  ASSERT_EQ(f.DecodeTerminalLB->width(), 597);
  EXPECT_DOUBLE_EQ(f.TerminalSplit, 199.0 / 796.0);

  ResizeClient(1200, 560);
  EXPECT_EQ(f.TerminalLB->width(), 300);  // 1200 * 0.25
  ResizeClient(1001, 560);
  EXPECT_EQ(f.TerminalLB->width(), 250);  // 250.25 rounds to 250
}

// The division counts the two lists only; a layout rounds halves to the even neighbour.
TEST_F(LayoutTest, SplitterMovedMeasuresTheLists) {
  ResizeClient(1000, 560);
  TMainForm& f = *form_;
  f.TerminalSplitter->setSizes({600, 396});
  ProcessFor(10);
  ASSERT_EQ(f.TerminalLB->width(), 600);
  ASSERT_EQ(f.DecodeTerminalLB->width(), 396);
  f.TerminalSplitterMoved();
  EXPECT_DOUBLE_EQ(f.TerminalSplit, 600.0 / 996.0);
  f.TerminalSplit = 0.375;
  ResizeClient(1004, 560);  // 376.5 -> 376
  EXPECT_EQ(f.TerminalLB->width(), 376);
  ResizeClient(1012, 560);  // 379.5 -> 380
  EXPECT_EQ(f.TerminalLB->width(), 380);
}

}  // namespace
