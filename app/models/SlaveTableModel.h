#pragma once
// The Slave grid's model: the two columns of the shared Slave table store,
// shown and edited through a QTableView. Every change goes through here on the
// user-interface thread, so the view hears of it; the responder reads the
// store itself.

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <string>

#include "CellTextDelegate.h"
#include "SlaveTable.h"

class TSlaveTableModel : public QAbstractTableModel {
public:
  explicit TSlaveTableModel(std::shared_ptr<TSlaveTable> table, QObject* parent = nullptr);

  const std::shared_ptr<TSlaveTable>& Table() const { return table_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

  // The store's editing operations, announced to the view.
  void InsertEmptyRow(int row);
  void DeleteRow(int row);
  bool KeepEmptyRowBelow(int current);
  // Fills the store from a Slave table file; the view is reset only when the
  // rows were replaced. Error: why it failed (LoadSlaveTable).
  bool Load(const std::string& fileName, int& error);

  // Called after every cell change made through setData (column, row, text).
  std::function<void(int, int, const QString&)> OnCellEdited;

  // A cell's text as the store holds it, and that text put back as it was
  // (an abandoned edit); the put-back is no edit, so OnCellEdited is not called.
  std::string CellText(const QModelIndex& index) const;
  void RestoreCell(const QModelIndex& index, const std::string& text);

private:
  std::shared_ptr<TSlaveTable> table_;
  QString captions_[2];
};

// A single-line cell editor that hands every change of its text to the model
// at once, so the table follows the typing and not only the end of an edit.
// An edit abandoned with Escape gives the cell back the text it had before
// its first change. Cells are drawn and edited as TCellTextDelegate does, a
// bounded part of a text megabytes long.
class TSlaveCellDelegate : public TCellTextDelegate {
public:
  using TCellTextDelegate::TCellTextDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
