/*
 * Shows a GridCells table through a model that reads the cells in place, with grid row 0 as the
 * column headers and column 0 as the row headers. Writers fill cells with setTextMatrix, which
 * only widens a dirty row range. flush then signals the part of that range that is on screen, and
 * the dataChanged override repaints only its visible rectangle.
 */
#include "FlexGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>

#include <algorithm>
#include <functional>

class FlexGridModel final : public QAbstractTableModel {
 public:
  // Reads the FlexGrid's cells by reference, so each change to them must go through reset or
  // rowsChanged before the view sees it.
  FlexGridModel(const datatext::GridCells& cells, QObject* parent) : QAbstractTableModel(parent), cells_(cells) {}

  // Row 0 and column 0 of the grid are the view's headers.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : std::max(0, cells_.rows() - 1);
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FlexGrid::Cols - 1; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(cells_.at(index.row() + 1, index.column() + 1));
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // Horizontal section s is grid column s+1 and vertical section s is grid row s+1, matching
    // data().
    const std::string& t = o == Qt::Horizontal ? cells_.at(0, section + 1) : cells_.at(section + 1, 0);
    return QString::fromStdString(t);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }
  void rowsChanged(int first, int last) {
    // Grid row 0 holds the column titles, so it refreshes the horizontal header over view columns
    // 0..Cols-2.
    if (first == 0) emit headerDataChanged(Qt::Horizontal, 0, FlexGrid::Cols - 2);
    first = std::max(first, 1);
    if (first > last) return;
    // Grid rows first..last are view rows first-1..last-1: grid rows 3..5 refresh view rows 2..4.
    emit headerDataChanged(Qt::Vertical, first - 1, last - 1);
    emit dataChanged(index(first - 1, 0), index(last - 1, FlexGrid::Cols - 2), {Qt::DisplayRole});
  }

 private:
  const datatext::GridCells& cells_;
};

FlexGrid::FlexGrid(QWidget* parent) : QTableView(parent) {
  cells_.setRows(2);
  model_ = new FlexGridModel(cells_, this);
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setCornerButtonEnabled(false);
  setWordWrap(false);
  const QFontMetrics fm(font());
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Columns fit a signed seven-digit exponent text such as singleText writes, plus 14 pixels.
  horizontalHeader()->setDefaultSectionSize(fm.horizontalAdvance(QStringLiteral("-1.234567E-05")) + 14);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(fm.height() + 2);
  verticalHeader()->setDefaultSectionSize(fm.height() + 4);
  verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  verticalHeader()->setHighlightSections(false);
}

FlexGrid::~FlexGrid() = default;

void FlexGrid::setRows(int n) {
  if (n < 1) n = 1;
  model_->reset([&] { cells_.setRows(n); });
  // The reset makes the view reread every cell, so pending rows need no notice.
  dirtyFirst_ = dirtyLast_ = -1;
  // The sequence column is as wide as the largest row number will be, written or not.
  verticalHeader()->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QString::number(n - 1)) + 12);
}

void FlexGrid::setTextMatrix(int r, int c, std::string text) {
  if (!cells_.set(r, c, std::move(text))) return;
  // The range only grows: writing rows 2 and 9 marks 2..9, with the rows between included.
  if (dirtyFirst_ < 0 || r < dirtyFirst_) dirtyFirst_ = r;
  if (r > dirtyLast_) dirtyLast_ = r;
}

void FlexGrid::flush() {
  if (dirtyFirst_ < 0) return;
  int first = dirtyFirst_, last = dirtyLast_;
  dirtyFirst_ = dirtyLast_ = -1;
  // The view keeps no copy of the cells: rows off screen (or a hidden grid)
  // are drawn from the cells when they come into view, so only the rows on
  // screen need telling.
  if (!isVisible()) return;
  if (first == 0) model_->rowsChanged(0, 0);
  // rowAt gives view rows, which are one below grid rows, and -1 past the end stands for the last
  // data row. Example: with view rows 10..30 on screen, dirty grid rows 1..500 narrow to 11..31.
  const int top = rowAt(0), bottom = rowAt(viewport()->height() - 1);
  first = std::max(first, (top < 0 ? 0 : top) + 1);
  last = std::min(last, (bottom < 0 ? Rows() - 2 : bottom) + 1);
  if (first <= last) model_->rowsChanged(first, last);
}

void FlexGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&) {
  if (!isVisible() || !topLeft.isValid() || !bottomRight.isValid()) return;
  // A range wholly off screen intersects the viewport in an empty rectangle, so nothing is
  // updated.
  const QRect r = visualRect(topLeft).united(visualRect(bottomRight)).intersected(viewport()->rect());
  if (!r.isEmpty()) viewport()->update(r);
}
