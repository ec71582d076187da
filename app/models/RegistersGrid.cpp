#include "RegistersGrid.h"

#include <QHeaderView>
#include <QMetaObject>

#include <algorithm>

#include "CellTextDelegate.h"
#include "Edition.h"
#include "RegistersStore.h"

TRegistersModel::TRegistersModel(std::shared_ptr<TRegistersStore> store, QObject* parent)
    : QAbstractTableModel(parent), store_(std::move(store)), labels_{QString(), QString(), QString()} {
  rows_ = store_->RowCount() - 1;
  // Runs on the poller's thread: only a posted call crosses to this model. It is
  // called by name, so that Qt makes and frees the call entirely itself: a
  // function object made here would be freed by whichever thread lets go of it
  // last, counted by Qt's own atomics, which the thread checker cannot see.
  store_->SetChangeNotifier([this] { QMetaObject::invokeMethod(this, "FlushChanges", Qt::QueuedConnection); });
}

TRegistersModel::~TRegistersModel() { store_->SetChangeNotifier({}); }

void TRegistersModel::Rebuild(std::vector<std::string> names) {
  beginResetModel();
  store_->Rebuild(std::move(names));
  rows_ = store_->RowCount() - 1;
  endResetModel();
}

void TRegistersModel::FlushChanges() {
  int first = 0;
  int last = 0;
  if (!store_->TakeChangedRows(first, last)) return;
  last = std::min(last, rows_);
  if (first > last) return;
  ++batches_;
  emit dataChanged(index(first - 1, 1), index(last - 1, 1), {Qt::DisplayRole, Qt::EditRole});
}

void TRegistersModel::SetHeaderLabels(const QStringList& labels) {
  bool changed = false;
  for (int column = 0; column < 3; ++column) {
    const QString text = labels.value(column);
    if (labels_[column] != text) {
      labels_[column] = text;
      changed = true;
    }
  }
  if (changed) emit headerDataChanged(Qt::Horizontal, 0, 2);
}

int TRegistersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TRegistersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TRegistersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row() + 1;
  if (role == TCellText::kShownRole || role == TCellText::kLengthRole) {
    std::size_t length = 0;
    const std::string part = store_->CellPart(index.column(), row, TCellText::kShownChars, length);
    if (role == TCellText::kLengthRole) return QVariant::fromValue<qulonglong>(length);
    return TCellText::Shown(part, length);
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case 0: return ToQ(store_->Name(row));
    case 1: return ToQ(store_->CurrentValue(row));
    case 2: return ToQ(store_->NewValue(row));
    default: return {};
  }
}

bool TRegistersModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 2 || role != Qt::EditRole) return false;
  store_->SetNewValue(index.row() + 1, FromQ(value.toString()));
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

QVariant TRegistersModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return labels_.value(section);
}

Qt::ItemFlags TRegistersModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only new values can be typed; the view's edit triggers decide when.
  if (index.column() == 2) flags |= Qt::ItemIsEditable;
  return flags;
}

TRegistersGrid::TRegistersGrid(std::shared_ptr<TRegistersStore> store, QWidget* parent)
    : TCellGridView(parent), model_(new TRegistersModel(std::move(store), this)) {
  setModel(model_);
  // Rows of one fixed height: a grid of 65535 rows lays out without measuring each.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setVisible(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  // A register name may be a whole file long: cells draw a bounded part of it.
  setItemDelegate(new TCellTextDelegate(this));
}

void TRegistersGrid::setHorizontalHeaderLabels(const QStringList& labels) {
  for (int column = 0; column < 3; ++column) captions_[column].text_ = labels.value(column);
  model_->SetHeaderLabels(labels);
}

TGridHeaderCaption* TRegistersGrid::horizontalHeaderItem(int column) {
  return column >= 0 && column < 3 ? &captions_[column] : nullptr;
}

int TRegistersGrid::GridRowCount() const { return model_->rowCount() + 1; }

QString TRegistersGrid::CellText(int column, int row) const {
  if (row == 0) return model_->HeaderLabel(column);
  return model_->data(model_->index(row - 1, column)).toString();
}
