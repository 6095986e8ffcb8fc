// The print preview: renders the page through PrintSource's PrintResult into
// a hidden page picture and shows it as stretched page images inside a frame
// that the mouse drags. The render percent and the redraw option are the
// shared print settings, so they outlive the window.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <cstdint>
#include <vector>

class FrmCom;
class PagePicture;
class QAction;
class QMenu;
class QMenuBar;

// A control that reports mouse events in twips of its own coordinates; the
// page images also show their picture stretched to their size.
class PreviewSurface : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewSurface(QWidget* parent, bool showsPicture);
  QImage Picture;  // empty: nothing shown

 signals:
  void mouseDown(int button, int shift, float x, float y);
  void mouseMove(int button, int shift, float x, float y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  bool showsPicture_;
};

// The window whose PrintResult the preview calls; set by the Print Preview command.
QPointer<FrmCom>& PrintSource();

class frmPrintPreview : public QDialog {
  Q_OBJECT
 public:
  explicit frmPrintPreview(QWidget* owner);
  ~frmPrintPreview() override;

  void Form_Load();
  void Form_Resize();
  void Form_Unload();
  void Form_MouseDown(int Button, int Shift, float X, float Y);
  void frameA_MouseDown(int Button, int Shift, float X, float Y);
  void frameA_MouseMove(int Button, int Shift, float X, float Y);
  void imgView_MouseDown(int Index, int Button, int Shift, float X, float Y);
  void imgView_MouseMove(int Index, int Button, int Shift, float X, float Y);
  void mnuSetup_Click();
  void mnuPrint_Click();
  void mnuClose_Click();
  void mnuView100_Click();
  void mnuViewFullPage_Click();
  void mnuViewCustomize_Click();
  void changeCaption();

  // Called by the page layout with the rendered page.
  void setPageImage(int index, const QImage& picture);

  // Window fields.
  double HeightPerWidth = 297.0 / 210;
  double WidthPerHeight = 210.0 / 297;
  int32_t PageCount = 1;
  int32_t ViewPercent = 100;
  int32_t DragOriginX = 0, DragOriginY = 0;

  // Controls, by their design names; positions are kept in twips.
  PagePicture* picPrint = nullptr;
  PreviewSurface* frameA = nullptr;
  std::vector<PreviewSurface*> imgView;  // from 1; element 0 is unused
  QMenuBar* menuBar = nullptr;
  QMenu *mnuFile = nullptr, *mnuView = nullptr;
  QAction *mnuSetup = nullptr, *mnuPrint = nullptr, *mnuSep1 = nullptr, *mnuClose = nullptr;
  QAction *mnuView100 = nullptr, *mnuViewFullPage = nullptr, *mnuViewCustomize = nullptr;
  QWidget* client = nullptr;  // the inner area the pages are laid out in

  QRectF frameRect() const { return frame_; }
  QRectF imageRect(int index) const { return images_.at(index); }
  double clientWidth() const;   // sw, twips
  double clientHeight() const;  // sh, twips

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildControls();
  void RedrawPreview();
  void FitFullPage();
  void LayoutPreview();
  void render();
  void readPrinterPage();
  void placeFrame(double left, double top);
  void sizeFrame();
  void setImageRect(int index, QRectF r);

  QRectF frame_;
  std::vector<QRectF> images_;  // from 1
  bool loaded_ = false;
  bool unloaded_ = false;
};

// Runs the preview modally for the main window.
void runPrintPreview(FrmCom& main);
