// Placement of the main window's controls from its size and the running mode.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <QTableWidget>

#include <cfenv>
#include <cmath>

#include "COMPortSetup.h"
#include "Edition.h"
#include "VQPTmain.h"

namespace {

// Line widths of the grids' cell borders, by which the columns are narrowed.
constexpr int kSlaveGridLineWidth = 1;
constexpr int kRegistersGridLineWidth = 2;

// The page area of a tab widget at its current size. The tab widget lays its pages out
// only while it is shown, so the area is computed the way it does it.
struct TTabWidgetAccess : QTabWidget {
  using QTabWidget::initStyleOption;
};

QRect PageRect(const QTabWidget* tabs) {
  QStyleOptionTabWidgetFrame option;
  (tabs->*(&TTabWidgetAccess::initStyleOption))(&option);
  return tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, tabs);
}

// The width of a grid's cell area: inside its border and beside a shown vertical scroll bar.
int GridClientWidth(const QTableView* grid) {
  int width = grid->width() - 2 * grid->frameWidth();
  const QScrollBar* bar = grid->verticalScrollBar();
  if (bar->isVisibleTo(grid)) width -= bar->sizeHint().width();
  return width;
}

// A float taken to the nearest integer, halves to the even neighbour.
int Rounded(double value) {
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double result = std::nearbyint(value);
  std::fesetround(mode);
  return static_cast<int>(result);
}

int Truncated(double value) { return static_cast<int>(std::trunc(value)); }

// Position and size setters that leave the other coordinates alone; a control that does
// not exist is passed over.
void SetLeft(QWidget* w, int left) {
  if (w) w->move(left, w->y());
}
void SetTop(QWidget* w, int top) {
  if (w) w->move(w->x(), top);
}
void SetWidth(QWidget* w, int width) {
  if (w) w->resize(width, w->height());
}
void SetHeight(QWidget* w, int height) {
  if (w) w->resize(w->width(), height);
}
int Left(const QWidget* w) { return w ? w->x() : 0; }
int Top(const QWidget* w) { return w ? w->y() : 0; }
int Width(const QWidget* w, int fallback = 0) { return w ? w->width() : fallback; }
int Height(const QWidget* w, int fallback = 0) { return w ? w->height() : fallback; }

}  // namespace

void TMainForm::ArrangeControls() {
  if (ClientArea == nullptr || ModePageControl == nullptr) return;
  const int W = frameGeometry().width();
  const int CW = ClientArea->width();
  const int CH = ClientArea->height();

  // The status bar lies along the bottom edge.
  if (MainStatusBar) MainStatusBar->setGeometry(0, CH - MainStatusBar->height(), CW, MainStatusBar->height());

  // Mode tabs and Master page.
  ModePageControl->setGeometry(0, 0, CW, ModePageControl->height());
  const int page0Width = PageRect(ModePageControl).width();
  if (OutboxPanel) OutboxPanel->setGeometry(0, 0, page0Width, OutboxPanel->height());
  const int outboxWidth = Width(OutboxPanel);
  SetLeft(HdrTextLE, 6);
  SetTop(HdrTextLE, Height(HdrTextLELabel) + 10);
  SetLeft(HdrCSPanel, Left(HdrTextLE) + Width(HdrTextLE) + 6);
  SetTop(HdrCSPanel, Top(HdrTextLE));
  SetLeft(BodyTextLE, Left(HdrCSPanel) + Width(HdrCSPanel) + 6);
  SetWidth(BodyTextLE, outboxWidth - Width(BodyCSPanel) - Width(HdrCSPanel) - Width(HdrTextLE) - 30);
  SetTop(BodyTextLE, Top(HdrTextLE));
  SetLeft(BodyCSPanel, Left(BodyTextLE) + Width(BodyTextLE) + 6);
  SetTop(BodyCSPanel, Top(HdrTextLE));
  SetLeft(AllPacketTextLE, 6);
  SetWidth(AllPacketTextLE, outboxWidth - 12);
  SetTop(AllPacketTextLE, Height(AllPacketTextLELabel) + Top(HdrTextLE) + Height(HdrTextLE) + 10);
  SetHeight(OutboxPanel, Top(AllPacketTextLE) + Height(AllPacketTextLE) + 10);
  SetLeft(SendBtn, W / 5);
  SetTop(SendBtn, Top(OutboxPanel) + Height(OutboxPanel) + Height(SendBtn) / 2);
  SetWidth(SendBtn, W / 4);
  SetWidth(ReceiveBtn, Width(SendBtn));
  SetTop(ReceiveBtn, Top(SendBtn));
  SetLeft(ReceiveBtn, Truncated(4.0 * W / 5.0) - Width(ReceiveBtn));
  SetTop(AutoCB, Top(SendBtn));
  SetLeft(AutoCB, Left(AllPacketTextLE));
  SetTop(AutoIntervalEdit, Top(AutoCB) + 2);
  SetLeft(AutoIntervalEdit, Left(AllPacketTextLE) + Width(AllPacketTextLE) - Width(AutoIntervalEdit));

  // Height of the mode tabs. The pages fill the tabs below their bar, so the Master
  // page's height follows from the tabs' height.
  if (Mode == omRegisters)
    SetHeight(ModePageControl, CH - Rounded(Height(PortSetupF) * 2.4));
  else
    SetHeight(ModePageControl, Height(OutboxPanel) + 2 * Height(SendBtn) + 20);
  const QRect page = PageRect(ModePageControl);
  const int pageWidth = page.width();
  const int pageHeight = page.height();

  // Slave page: add and delete at the top, load and save at the bottom.
  SetTop(SlaveBtn1, 4);
  SetLeft(SlaveBtn1, 4);
  SetTop(SlaveBtn2, Top(SlaveBtn1) + Height(SlaveBtn1) + 4);
  SetLeft(SlaveBtn2, 4);
  SetTop(SlaveBtn4, pageHeight - Height(SlaveBtn4) - 4);
  SetLeft(SlaveBtn4, 4);
  SetTop(SlaveBtn3, Top(SlaveBtn4) - Height(SlaveBtn3) - 4);
  SetLeft(SlaveBtn3, 4);
  if (SlaveTable) {
    const int left = Left(SlaveBtn1) + Width(SlaveBtn1) + 12;
    SlaveTable->setGeometry(left, 4, pageWidth - left - 4, pageHeight - 8);
    const int column = (GridClientWidth(SlaveTable) - 3 * kSlaveGridLineWidth) / 2;
    SlaveTable->setColumnWidth(0, column);
    SlaveTable->setColumnWidth(1, column);
    SlaveTable->model()->setHeaderData(0, Qt::Horizontal, Ed("Принятый пакет", "Received packet"));
    SlaveTable->model()->setHeaderData(1, Qt::Horizontal, Ed("Ответный пакет", "Packet to answer"));
  }

  // Registers page: the write button is twice as high as the others.
  SetTop(RegistersBtn1, 4);
  SetLeft(RegistersBtn1, 4);
  SetTop(RegistersBtn3, Top(RegistersBtn1) + 2 * Height(RegistersBtn1));
  SetLeft(RegistersBtn3, 4);
  SetTop(RegistersBtn2, Top(RegistersBtn1) + 4 * Height(RegistersBtn1));
  SetLeft(RegistersBtn2, 4);
  SetHeight(RegistersBtn2, 2 * Height(RegistersBtn1));
  if (RegistersTable) {
    const int left = Left(RegistersBtn1) + Width(RegistersBtn1) + 8;
    RegistersTable->setGeometry(left, 4, pageWidth - left - 4, pageHeight - 8);
    const int cells = GridClientWidth(RegistersTable) - 3 * kRegistersGridLineWidth;
    RegistersTable->setColumnWidth(0, cells / 2);
    RegistersTable->setColumnWidth(1, cells / 4);
    RegistersTable->setColumnWidth(2, cells / 4);
    RegistersTable->setHorizontalHeaderLabels({Ed("Содержание регистра", "Register"),
                                               Ed("Текущее значение", "Current value"),
                                               Ed("Новое значение", "New value")});
  }

  // Terminal page.
  if (SymbolTerminal) SymbolTerminal->setGeometry(4, 4, pageWidth - 8, pageHeight - 8);

  // Port settings panel, its frame centred on the window's outer width.
  const int bevel = PortSetupPanel ? PortSetupPanel->frameWidth() : 0;
  if (PortSetupPanel)
    PortSetupPanel->setGeometry(0, CH - Height(MainStatusBar) - PortSetupPanel->height(), CW,
                                PortSetupPanel->height());
  if (PortSetupF) PortSetupF->move(Truncated((W - PortSetupF->width()) / 2.0), bevel);
  SetHeight(PortSetupPanel, Height(PortSetupF) + 2 * bevel);

  // Terminal: between the mode tabs and the port settings, divided by TerminalSplit.
  if (TerminalPanel) {
    const int top = Top(ModePageControl) + Height(ModePageControl) + Truncated(Height(MainStatusBar) * 0.3);
    const int height = Top(PortSetupPanel) - top - Truncated(Height(MainStatusBar) * 0.2);
    TerminalPanel->setGeometry(0, top, CW, height);
    if (TerminalSplitter) {
      TerminalSplitter->setGeometry(0, 0, CW, height);
      const int rawWidth = Rounded(CW * TerminalSplit);
      TerminalSplitter->setSizes({rawWidth, CW - rawWidth - TerminalSplitter->handleWidth()});
    }
  }
}

void TMainForm::TerminalSplitterMoved() {
  const int raw = Width(TerminalLB);
  const int decoded = Width(DecodeTerminalLB);
  if (raw + decoded > 0) TerminalSplit = static_cast<double>(raw) / static_cast<double>(raw + decoded);
}
