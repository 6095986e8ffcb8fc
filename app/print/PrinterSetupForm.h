// The setup form of the printer dialog: which printer, which paper and which
// orientation; it confirms with "OK" and prints nothing.
#pragma once

#include <QDialog>

#include "Printer.h"

class QComboBox;
class QRadioButton;

class PrinterSetupForm final : public QDialog {
  Q_OBJECT
 public:
  // Starts from the request's printer, paper size and orientation.
  PrinterSetupForm(const PrinterDialogRequest& req, QWidget* owner);
  // Writes the choices back; the other settings stay as they came.
  void applyTo(PrinterDialogRequest& req) const;

 private:
  void fillPaperSizes(int16_t keep);

  QComboBox* printers_ = nullptr;
  QComboBox* paper_ = nullptr;
  QRadioButton* portrait_ = nullptr;
  QRadioButton* landscape_ = nullptr;
};
