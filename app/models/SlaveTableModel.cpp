/*
 * Shows a two-column table of cells kept in a shared TSlaveTable and edits it in place, each key
 * reaching the store as it is typed. Painting asks only for a bounded prefix and the length of a
 * cell, while the display and edit roles convert the whole text. Row changes go through the model
 * so that views hear of them, and a load resets the model only once the table is being replaced.
 * The delegate keeps a cell's text from before its first edit so that Escape can put it back.
 */
#include "SlaveTableModel.h"

#include <QLineEdit>
#include <QPersistentModelIndex>

#include <memory>
#include <optional>
#include <string>

#include "Edition.h"

TSlaveTableModel::TSlaveTableModel(std::shared_ptr<TSlaveTable> table, QObject* parent)
    : QAbstractTableModel(parent), table_(std::move(table)) {}

int TSlaveTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_->RowCount();
}

int TSlaveTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TSlaveTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // CellPart copies at most kShownChars bytes and reports the whole length, so painting a cell of
  // megabytes never converts all of it.
  if (role == TCellText::kShownRole || role == TCellText::kLengthRole) {
    std::size_t length = 0;
    const std::string part = table_->CellPart(index.column(), index.row(), TCellText::kShownChars, length);
    if (role == TCellText::kLengthRole) return QVariant::fromValue<qulonglong>(length);
    return TCellText::Shown(part, length);
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  return ToQ(table_->Cell(index.column(), index.row()));
}

std::string TSlaveTableModel::CellText(const QModelIndex& index) const {
  return index.isValid() ? table_->Cell(index.column(), index.row()) : std::string();
}

void TSlaveTableModel::RestoreCell(const QModelIndex& index, const std::string& text) {
  if (!index.isValid()) return;
  table_->SetCell(index.column(), index.row(), text);
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
}

bool TSlaveTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const QString text = value.toString();
  // Stored as typed: no trim, no check.
  table_->SetCell(index.column(), index.row(), FromQ(text));
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  // The callback runs after the store holds the text and views have been told; RestoreCell does
  // not call it.
  if (OnCellEdited) OnCellEdited(index.column(), index.row(), text);
  return true;
}

Qt::ItemFlags TSlaveTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant TSlaveTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return (section == 0 || section == 1) ? captions_[section] : QVariant();
  // Row numbers count from 1: section 0 shows 1.
  return section + 1;
}

bool TSlaveTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || (section != 0 && section != 1)) return false;
  captions_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void TSlaveTableModel::InsertEmptyRow(int row) {
  if (row < 0 || row > rowCount()) return;
  beginInsertRows(QModelIndex(), row, row);
  table_->InsertRow(row);
  endInsertRows();
}

void TSlaveTableModel::DeleteRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  // The only row is emptied rather than removed, so the grid never has zero rows; the count stays
  // the same, so a change is announced instead of a removal.
  if (rowCount() <= 1) {
    table_->DeleteRow(row);  // empties the only row
    emit dataChanged(index(row, 0), index(row, 1));
    return;
  }
  beginRemoveRows(QModelIndex(), row, row);
  table_->DeleteRow(row);
  endRemoveRows();
}

bool TSlaveTableModel::KeepEmptyRowBelow(int current) {
  const int count = rowCount();
  if (current != count - 1) return false;
  // Only whether the cells are empty counts: nothing of them is copied.
  std::size_t request = 0;
  std::size_t answer = 0;
  // A limit of 0 copies nothing and only reports the cell's length.
  table_->CellPart(0, current, 0, request);
  table_->CellPart(1, current, 0, answer);
  // A row is added only when the current row is the last one and either of its cells is non-empty:
  // typing into the last row makes a fresh empty row below it, and two empty cells add nothing.
  if (request == 0 && answer == 0) return false;
  beginInsertRows(QModelIndex(), count, count);
  table_->AppendRow();
  endInsertRows();
  return true;
}

bool TSlaveTableModel::Load(const std::string& fileName, int& error) {
  bool replacing = false;
  // The reset begins only if LoadSlaveTable calls this, and it is ended only then, so a load that
  // never calls it leaves views without a reset.
  const bool ok = LoadSlaveTable(fileName, *table_, error, [&] {
    beginResetModel();
    replacing = true;
  });
  if (replacing) endResetModel();
  return ok;
}

QWidget* TSlaveCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  QWidget* editor = TCellTextDelegate::createEditor(parent, option, index);
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line == nullptr) return editor;
  // createEditor is const, but the connections below need a non-const receiver and sender for
  // commitData and closeEditor.
  auto* self = const_cast<TSlaveCellDelegate*>(this);
  auto* model = dynamic_cast<TSlaveTableModel*>(const_cast<QAbstractItemModel*>(index.model()));
  const QPersistentModelIndex cell(index);
  // The cell's text before this edit's first change: every key reaches the
  // store as it is typed, so nothing else remembers it.
  auto before = std::make_shared<std::optional<std::string>>();
  connect(line, &QLineEdit::textEdited, self, [self, line, model, cell, before] {
    // Read before commitData runs, so the store still holds the text from before this edit.
    if (!before->has_value() && model != nullptr && cell.isValid()) *before = model->CellText(cell);
    emit self->commitData(line);
  });
  // Escape closes the editor with a revert and commits nothing.
  connect(self, &QAbstractItemDelegate::closeEditor, line,
          [line, model, cell, before](QWidget* closed, QAbstractItemDelegate::EndEditHint hint) {
            // Only this editor, closed with the revert hint, is handled; other editors of the same
            // delegate pass.
            if (closed != line || hint != QAbstractItemDelegate::RevertModelCache) return;
            // Nothing typed means nothing to restore; the model must be a TSlaveTableModel and the
            // cell must still exist.
            if (before->has_value() && model != nullptr && cell.isValid()) model->RestoreCell(cell, **before);
          });
  return editor;
}
