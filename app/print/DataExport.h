// The data table's two writers: a text file and a spreadsheet workbook.
// Plain C++ over the grid's cells; no windows.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "DataText.h"

// A failed save: the number and description shown to the user.
struct SaveError {
  int number = 0;
  std::string description;
};

// Writes the text export as the whole new content of the file (file errors
// are reported with the system's error number and text). A failed write
// leaves no half file, and an earlier file of that name as it was.
std::optional<SaveError> writeTextExport(const std::string& path, const datatext::GridCells& g,
                                         const std::string& unitCaption, const std::array<bool, datatext::kCols>& selected);

// Writes a workbook with one sheet: A1 the unit caption, B1..G1 the six channel
// headers, then each selected column whose first data cell is not empty, from
// row 2 on: a text that reads as a number as a number shown with the same
// digits, any other as text (errors are the workbook writer's numbers and texts,
// or the system's for the file). Like the text, it replaces a file whole or not at all.
std::optional<SaveError> writeWorkbookExport(const std::string& path, const datatext::GridCells& g,
                                             const std::string& unitCaption,
                                             const std::array<bool, datatext::kCols>& selected);

// The workbook is the 2007 format: its name ends in ".xlsx", or spreadsheet
// programs warn that name and content disagree. Any other name gets it added.
std::string workbookPath(const std::string& chosen);
