#pragma once
// The Registers grid on screen: a table view over the Qt-free store of its
// cells. Model row i shows grid row i + 1 (register i + 1); the grid's header
// row is the view's horizontal header.
//
// The poller writes current values into the store from its own thread; the
// model is told by the store's change notifier, which only posts a call to the
// user-interface thread, and there announces the changed rows as one batch.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include "CellGridView.h"

#include <memory>
#include <string>
#include <vector>

class TRegistersStore;

class TRegistersModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TRegistersModel(std::shared_ptr<TRegistersStore> store, QObject* parent = nullptr);
  ~TRegistersModel() override;

  const std::shared_ptr<TRegistersStore>& Store() const { return store_; }

  // Rows 1..names.size() get the names; columns 1 and 2 are emptied.
  void Rebuild(std::vector<std::string> names);
  // Announces the rows the poller changed since the last batch (also called
  // by the posted notification).
  Q_INVOKABLE void FlushChanges();
  // Number of batches announced so far (for measurements).
  int BatchesShown() const { return batches_; }

  void SetHeaderLabels(const QStringList& labels);
  QString HeaderLabel(int column) const { return labels_.value(column); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  std::shared_ptr<TRegistersStore> store_;
  QStringList labels_;
  int rows_ = 0;  // the model's row count as last announced
  int batches_ = 0;
};

// One header caption, read back as the caption of a widget grid would be.
class TGridHeaderCaption {
public:
  QString text() const { return text_; }

private:
  friend class TRegistersGrid;
  QString text_;
};

// Keys typed on a new-value cell edit it at once, as on the Slave grid; the
// other columns take no keys at all.
class TRegistersGrid : public TCellGridView {
  Q_OBJECT

public:
  explicit TRegistersGrid(std::shared_ptr<TRegistersStore> store, QWidget* parent = nullptr);

  TRegistersModel* Model() const { return model_; }
  const std::shared_ptr<TRegistersStore>& Store() const { return model_->Store(); }

  // The header captions (the window layout writes them again on every pass).
  void setHorizontalHeaderLabels(const QStringList& labels);
  TGridHeaderCaption* horizontalHeaderItem(int column);

  // True while a cell's editor is open.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
  // Rows of the grid, the header row included.
  int GridRowCount() const;
  // The text of a cell of the grid (row 0: the header captions).
  QString CellText(int column, int row) const;

private:
  TRegistersModel* model_;
  TGridHeaderCaption captions_[3];
};
