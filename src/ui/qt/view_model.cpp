/*
 * Load fixes the view's columns and row count between Qt's reset signals, and the overrides answer
 * from that snapshot while cell text comes from the live state, which must outlive the model.
 */
#include "ui/qt/view_model.h"

#include "state/app_state.h"

namespace kx {

ViewModel::ViewModel(const AppState& state, QObject* parent) : QAbstractTableModel(parent), state_(state) {}

void ViewModel::Load(int viewMode, bool utm, bool busy) {
  beginResetModel();
  mode_ = viewMode;
  utm_ = utm;
  columns_ = ViewColumns(viewMode, utm);
  rows_ = busy ? 0 : ViewRowCount(state_, viewMode);
  endResetModel();
}

// A valid parent is a cell, and cells in a table have no children.
int ViewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ViewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ViewModel::data(const QModelIndex& index, int role) const {
  // While busy rows_ is 0, so this returns before the state is touched.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  return QString::fromStdString(ViewCellText(state_, mode_, utm_, index.row(), index.column()));
}

QVariant ViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return QString::fromStdString(columns_[static_cast<std::size_t>(section)].title);
}

}  // namespace kx
