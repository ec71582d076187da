#include "CellGridView.h"

#include <QApplication>
#include <QTimerEvent>

TCellGridView::TCellGridView(QWidget* parent) : QTableView(parent) {}

void TCellGridView::keyboardSearch(const QString&) {}

bool TCellGridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (trigger != SelectedClicked) {
    // A key, a double click, F2, a move of the current cell or a call: the
    // click's wait is over. The toolkit's own wait never runs, so nothing
    // refuses this edit.
    clickEdit_.stop();
    return QTableView::edit(index, trigger, event);
  }
  if (!(editTriggers() & SelectedClicked) || !index.isValid() || state() == EditingState) return false;
  const Qt::ItemFlags flags = index.flags();
  if (!(flags & Qt::ItemIsEditable) || !(flags & Qt::ItemIsEnabled)) return false;
  clicked_ = index;
  clickEdit_.start(QApplication::doubleClickInterval(), this);
  return true;
}

void TCellGridView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != clickEdit_.timerId()) {
    QTableView::timerEvent(event);
    return;
  }
  clickEdit_.stop();
  // The click counts only for the cell that is still current.
  if (clicked_.isValid() && clicked_ == currentIndex()) edit(currentIndex());
}
