// Where a page is laid out: the printer, or the preview's page picture. Both
// draw in twips from their upper-left corner (the printable area's corner on
// the printer), with a current position, pen colour and style, a font size,
// text output, lines, boxes and a stretched copy of a picture.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPrinter>

#include "Printer.h"

// A failure while a page is laid out or drawn: its number and description.
struct PrintFailure {
  int number;
  std::string description;
  // How a failure is shown: its number, a line break, its description.
  std::string numbered() const { return std::to_string(number) + "\r\n" + description; }
};
namespace failure {
inline PrintFailure overflow() { return {6, "Overflow"}; }
inline PrintFailure subscript() { return {9, "Subscript out of range"}; }
inline PrintFailure divisionByZero() { return {11, "Division by zero"}; }
inline PrintFailure printer() { return {482, "Printer error"}; }
}  // namespace failure

class PageDest {
 public:
  virtual ~PageDest();
  virtual bool isPrinter() const { return false; }

  double CurrentX = 0, CurrentY = 0;
  void setFontSize(double points);
  double fontSize() const { return fontPoints_; }
  void setForeColor(int32_t bgr) { fore_ = bgr; }
  int32_t foreColor() const { return fore_; }
  void setDrawStyle(int style) { style_ = style; }  // 0 solid, 2 dotted
  int drawStyle() const { return style_; }

  // Writes text with its top at the current position; ending the line moves
  // down one text line (x back to 0), otherwise x moves to the end of the text.
  void print(const QString& text, bool endLine);
  void line(double x1, double y1, double x2, double y2);  // the position ends at (x2, y2)
  void box(double x, double y, double w, double h);
  void paintPicture(const QImage& img, double x, double y, double w, double h);
  double textHeight() const;

 protected:
  // Runs one drawing step on a painter whose coordinates are twips of this
  // destination, now or when the page is complete.
  virtual void paint(std::function<void(QPainter&)> step) = 0;

 private:
  QFont font() const;
  QPen pen() const;
  double fontPoints_ = 9;
  int32_t fore_ = 0;
  int style_ = 0;
};

// The printer: one page, one print job. The page is drawn in full first and
// the job starts only when it is ended, because a job once started reaches
// the printer even when it is aborted: a page that fails is never printed.
class PrinterPage final : public PageDest {
 public:
  explicit PrinterPage(std::unique_ptr<QPrinter> printer);
  ~PrinterPage() override;
  bool isPrinter() const override { return true; }
  QPrinter& printer() { return *printer_; }
  void newPage();
  void endDoc();    // prints the page as one job; a printer that refuses it is a failure
  void abortDoc();  // drops the page: nothing reaches the printer

 protected:
  void paint(std::function<void(QPainter&)> step) override;

 private:
  std::unique_ptr<QPrinter> printer_;
  std::vector<std::function<void(QPainter&)>> page_;
};

// The preview's page picture: a hidden picture box whose drawing is kept in
// an image, one pixel per 15 twips.
class PagePicture final : public QWidget, public PageDest {
  Q_OBJECT
 public:
  explicit PagePicture(QWidget* parent);
  ~PagePicture() override;

  bool AutoRedraw = false;  // retained drawing

  // The printer's page as the picture's owner last read it; the page is laid
  // out on it without asking the print system again. Not set: every layout
  // reads the current printer's page itself.
  struct PrinterPageSize {
    bool known = false;  // false: there was no printer, or it could not tell
    PageMetrics metrics;
  };
  std::optional<PrinterPageSize> printerPage;

  void cls();
  void resizeTwips(double width, double height);  // keeps nothing of the old picture
  const QImage& image();

 protected:
  void paint(std::function<void(QPainter&)> step) override;

 private:
  QPainter& painter();
  void endPainter();
  QImage img_;
  std::unique_ptr<QPainter> painter_;
};
