#pragma once
// The main window's list as a table model over the current view. It holds
// nothing but the view and its row count: each cell's text is asked for
// when the cell is drawn, so only the rows on screen cost anything (the
// km/h column walks a minute of track per cell).
#include <QAbstractTableModel>
#include <vector>

#include "shell/view_table.h"

namespace kx {

struct AppState;

class ViewModel final : public QAbstractTableModel {
 public:
  explicit ViewModel(const AppState& state, QObject* parent = nullptr);

  // Reloads the view from the state: its mode, display and rows. A busy
  // state shows no rows, because a job's completion may be replacing the
  // data the cells would read.
  void Load(int viewMode, bool utm, bool busy);
  int ViewMode() const { return mode_; }
  bool Utm() const { return utm_; }
  const std::vector<ViewColumn>& Columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const AppState& state_;
  int mode_ = -1;
  bool utm_ = false;
  int rows_ = 0;
  std::vector<ViewColumn> columns_;
};

}  // namespace kx
