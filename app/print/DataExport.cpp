#include "DataExport.h"

#include <locale.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "AtomicFile.h"

namespace {

SaveError systemError(int err) { return SaveError{err, std::strerror(err)}; }

// The workbook writer prints its own numbers (page margins and the like) with
// the C library, which follows the user's locale; "0,7" in the sheet's XML
// makes the whole workbook unreadable. This thread writes with "." meanwhile.
class PointDecimals {
 public:
  PointDecimals() {
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (!base) return;
    point_ = newlocale(LC_NUMERIC_MASK, "C", base);
    if (!point_) {
      freelocale(base);
      return;
    }
    previous_ = uselocale(point_);
  }
  ~PointDecimals() {
    if (!point_) return;
    uselocale(previous_);
    freelocale(point_);
  }
  PointDecimals(const PointDecimals&) = delete;
  PointDecimals& operator=(const PointDecimals&) = delete;

 private:
  locale_t point_ = nullptr, previous_ = nullptr;
};

}  // namespace

std::string workbookPath(const std::string& chosen) {
  static const std::string ext = ".xlsx";
  const bool has = chosen.size() > ext.size() &&
                   std::equal(ext.begin(), ext.end(), chosen.end() - static_cast<std::ptrdiff_t>(ext.size()),
                              [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  return has ? chosen : chosen + ext;
}

std::optional<SaveError> writeTextExport(const std::string& path, const datatext::GridCells& g,
                                         const std::string& unitCaption,
                                         const std::array<bool, datatext::kCols>& selected) {
  const int err = writeFileAtomically(path, datatext::textExport(g, unitCaption, selected));
  return err ? std::optional(systemError(err)) : std::nullopt;
}

std::optional<SaveError> writeWorkbookExport(const std::string& path, const datatext::GridCells& g,
                                             const std::string& unitCaption,
                                             const std::array<bool, datatext::kCols>& selected) {
  // The workbook writer fills a file of ours beside the target, which takes
  // the target's place only once the workbook is complete.
  AtomicFile out;
  if (const int err = out.open(path)) return systemError(err);
  const PointDecimals pointDecimals;
  lxw_workbook* wb = workbook_new(out.stagedPath().c_str());
  if (!wb) return SaveError{LXW_ERROR_MEMORY_MALLOC_FAILED, lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED)};
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  // A failed step discards the workbook without writing a half-made file.
  auto fail = [wb](lxw_error e) {
    lxw_workbook_free(wb);
    return SaveError{static_cast<int>(e), lxw_strerror(e)};
  };
  if (!ws) return fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
  worksheet_activate(ws);

  auto put = [ws](int row, int col, const std::string& text) {
    return worksheet_write_string(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), text.c_str(), nullptr);
  };
  // Number texts become numbers, so sums and charts work on them, each shown
  // with the digits the table shows; one format per distinct digit pattern.
  std::map<std::string, lxw_format*> formats;
  auto putCell = [&](int row, int col, const std::string& text) -> lxw_error {
    const std::optional<double> v = datatext::numberValue(text);
    if (!v) return put(row, col, text);
    lxw_format*& f = formats[datatext::numberFormat(text)];
    if (!f) {
      f = workbook_add_format(wb);
      if (!f) return LXW_ERROR_MEMORY_MALLOC_FAILED;
      format_set_num_format(f, datatext::numberFormat(text).c_str());
    }
    return worksheet_write_number(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), *v, f);
  };
  // As wide as the text export's zones, which every cell text fits, so a
  // number is never cut to "###".
  if (lxw_error e = worksheet_set_column(ws, 0, datatext::kCols - 1, datatext::kZoneWidth, nullptr)) return fail(e);
  if (lxw_error e = put(0, 0, unitCaption)) return fail(e);
  for (int c = 1; c < datatext::kCols; ++c)
    if (lxw_error e = put(0, c, g.at(0, c))) return fail(e);
  for (int j = 0; j < datatext::kCols; ++j) {
    // A column whose first data cell is empty (an absent channel) is left out whole.
    if (!selected[j] || g.at(1, j).empty()) continue;
    for (int i = 1; i < g.rows(); ++i)
      if (lxw_error e = putCell(i, j, g.at(i, j))) return fail(e);
  }
  if (lxw_error e = workbook_close(wb)) return SaveError{static_cast<int>(e), lxw_strerror(e)};
  if (const int err = out.commit()) return systemError(err);
  return std::nullopt;
}
