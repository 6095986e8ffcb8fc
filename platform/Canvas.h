// A retained drawing surface with a picture box's primitives: a unit scale,
// pen colour, line style and draw mode, pen position, points and lines, and a
// whole-image copy. Colours are 0x00BBGGRR values.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <cstdint>
#include <memory>
#include <vector>

QColor colorFromBgr(int32_t bgr);
int32_t bgrFromColor(const QColor& c);

class Canvas {
 public:
  enum DrawStyle { Solid = 0, Dot = 2 };
  enum DrawMode { XorPen = 7, CopyPen = 13 };

  // widthPx x heightPx pixels; the scale maps (0,0)-(scaleW,scaleH) onto
  // (0,0)-(scaleW * pxPerUnit, ...).
  Canvas(int widthPx, int heightPx, double pxPerUnit = 1.0);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void cls();
  void setBackColor(int32_t bgr) { back_ = bgr; }
  int32_t backColor() const { return back_; }
  void setForeColor(int32_t bgr);
  int32_t foreColor() const { return fore_; }
  void setDrawStyle(int style);
  int drawStyle() const { return style_; }
  void setDrawMode(int mode);
  int drawMode() const { return mode_; }

  void line(double x1, double y1, double x2, double y2);  // pen ends at (x2, y2)
  void lineTo(double x, double y);                        // from the pen position
  void lineTo(int x, int y);                              // the same, for whole units
  void pset(double x, double y);                          // pen moves there
  void moveTo(double x, double y) { flush(); cur_ = {x, y}; }
  double currentX() const { return cur_.x(); }
  double currentY() const { return cur_.y(); }

  // Block copy of the whole picture (both canvases have the same size).
  void copyFrom(const Canvas& other);
  const QImage& image() const;
  QImage& mutableImage();
  int32_t pixel(int xPx, int yPx) const;

 private:
  enum class Pending { None, Polyline, IntPolyline, Points };
  void flush() const;
  QPainter& painter() const;
  void endPainter() const;
  QPointF px(double x, double y) const { return {x * scale_, y * scale_}; }

  mutable QImage img_;
  mutable std::unique_ptr<QPainter> painter_;
  mutable QPolygonF poly_;
  mutable QPolygon ipoly_;
  mutable std::vector<QPointF> points_;
  mutable Pending pending_ = Pending::None;
  double scale_;
  QPointF cur_{0, 0};
  int32_t back_ = 0xFFFFFF, fore_ = 0;
  int style_ = Solid, mode_ = CopyPen;
  bool penDirty_ = true;
};
