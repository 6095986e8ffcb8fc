// The data table's grid: a read-only table of texts with one fixed header row
// and one fixed sequence column, which stay in place while the rest scrolls.
#pragma once

#include <QTableView>

#include "DataText.h"

class FlexGridModel;

class FlexGrid : public QTableView {
  Q_OBJECT
 public:
  static constexpr int Cols = datatext::kCols;

  explicit FlexGrid(QWidget* parent = nullptr);
  ~FlexGrid() override;

  int Rows() const { return cells_.rows(); }
  void setRows(int n);
  const std::string& TextMatrix(int r, int c) const { return cells_.at(r, c); }
  // Cells are written quietly; flush() tells the view which rows changed.
  void setTextMatrix(int r, int c, std::string text);
  void flush();
  const datatext::GridCells& cells() const { return cells_; }

 protected:
  // Repaints only the part of a changed range that is on screen, so rows
  // written far below the visible ones cost nothing to draw.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  datatext::GridCells cells_;
  FlexGridModel* model_ = nullptr;
  int dirtyFirst_ = -1, dirtyLast_ = -1;
};
