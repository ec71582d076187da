#pragma once
// A table view whose cells take keys as a grid's cells do: a key typed on the
// current cell edits that cell at once, however soon after a click, and no key
// ever moves the current cell to another row.
//
// QAbstractItemView opens the editor of a clicked cell that was selected
// already only once the double-click interval has passed (a double click may
// still come), and until then hands a typed key to its type-to-find search,
// which jumps to the next row whose text starts with that key; the keys after
// it were typed over that row. Here the click's wait runs on a timer of the
// view's own, which a key (or any other way into an editor, or a move of the
// current cell) ends, and there is no search.

#include <QBasicTimer>
#include <QPersistentModelIndex>
#include <QTableView>

class TCellGridView : public QTableView {
  Q_OBJECT

public:
  explicit TCellGridView(QWidget* parent = nullptr);

  using QTableView::edit;
  // No type-to-find: a key that edits nothing does nothing.
  void keyboardSearch(const QString& search) override;

protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

private:
  // A click on the selected cell, waiting for the double-click interval.
  QBasicTimer clickEdit_;
  QPersistentModelIndex clicked_;
};
