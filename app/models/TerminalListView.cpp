#include "TerminalListView.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "TerminalLineDelegate.h"
#include "TerminalListModel.h"

TTerminalListBox::TTerminalListBox(QWidget* parent) : QListView(parent) {
  list_ = new TTerminalListModel(this);
  list_->SetItemSize(kScrollWidth, kItemHeight);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(11);
  setFont(font);
  // Every row has one height and the list one horizontal extent, so nothing is measured per
  // line; the delegate paints only the characters in sight of each row.
  setUniformItemSizes(true);
  setItemDelegate(new TTerminalLineDelegate(list_, this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  setMinimumWidth(5);
  setModel(list_);
  connect(list_, &TTerminalListModel::LinesShown, this, &TTerminalListBox::OnLinesShown);
}

TTerminalListBox::~TTerminalListBox() = default;

int TTerminalListBox::VisibleLines() const { return viewport()->height() / kItemHeight; }

int TTerminalListBox::TopIndex() const {
  const QModelIndex top = indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

void TTerminalListBox::OnLinesShown(bool autoScroll, qulonglong) {
  // The newest line becomes the last one in view; with fewer lines than fit, the view
  // cannot scroll and stays at the top. Scrolling lays the whole list out, so the lines
  // shown within one pass of the event loop share one scroll.
  if (!autoScroll || scrollPending_) return;
  scrollPending_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollPending_ = false;
    scrollToBottom();
  });
}

void TTerminalListBox::contextMenuEvent(QContextMenuEvent* event) {
  if (popup_ == nullptr) {
    QListView::contextMenuEvent(event);
    return;
  }
  popup_->popup(event->globalPos());
  event->accept();
}

void TTerminalListBox::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  list_->SetVisibleLines(static_cast<std::size_t>(VisibleLines()));
}
