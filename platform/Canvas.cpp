#include <cstring>
#include "Canvas.h"

QColor colorFromBgr(int32_t bgr) {
  uint32_t v = static_cast<uint32_t>(bgr);
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

int32_t bgrFromColor(const QColor& c) {
  return static_cast<int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

Canvas::Canvas(int w, int h, double pxPerUnit) : img_(w, h, QImage::Format_RGB32), scale_(pxPerUnit) {
  img_.fill(Qt::white);
}

Canvas::~Canvas() { endPainter(); }

QPainter& Canvas::painter() const {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&img_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    const_cast<Canvas*>(this)->penDirty_ = true;
  }
  if (penDirty_) {
    QPen pen(colorFromBgr(fore_));
    pen.setWidth(0);
    pen.setStyle(style_ == Dot ? Qt::DotLine : Qt::SolidLine);
    painter_->setPen(pen);
    painter_->setCompositionMode(mode_ == XorPen ? QPainter::RasterOp_SourceXorDestination
                                                 : QPainter::CompositionMode_SourceOver);
    const_cast<Canvas*>(this)->penDirty_ = false;
  }
  return *painter_;
}

void Canvas::flush() const {
  if (pending_ == Pending::None) return;
  auto& p = painter();
  if (pending_ == Pending::Polyline) {
    if (poly_.size() > 1) p.drawPolyline(poly_);
    poly_.resize(0);
  } else if (pending_ == Pending::IntPolyline) {
    if (ipoly_.size() > 1) p.drawPolyline(ipoly_);
    ipoly_.resize(0);
  } else {
    p.drawPoints(points_.data(), static_cast<int>(points_.size()));
    points_.clear();
  }
  pending_ = Pending::None;
}

void Canvas::endPainter() const {
  flush();
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

void Canvas::cls() {
  endPainter();
  // A picture still shared with a copy gets fresh pixels rather than a copy of the old ones.
  if (!img_.isDetached()) img_ = QImage(img_.size(), img_.format());
  img_.fill(colorFromBgr(back_));
  cur_ = {0, 0};
}

void Canvas::setForeColor(int32_t bgr) {
  if (bgr == fore_) return;
  flush();
  fore_ = bgr;
  penDirty_ = true;
}

void Canvas::setDrawStyle(int style) {
  if (style == style_) return;
  flush();
  style_ = style;
  penDirty_ = true;
}

void Canvas::setDrawMode(int mode) {
  if (mode == mode_) return;
  flush();
  mode_ = mode;
  penDirty_ = true;
}

void Canvas::line(double x1, double y1, double x2, double y2) {
  flush();
  auto& p = painter();
  if (x1 == x2 && y1 == y2) p.drawPoint(px(x1, y1));
  else p.drawLine(px(x1, y1), px(x2, y2));
  cur_ = {x2, y2};
}

void Canvas::lineTo(double x, double y) {
  // Runs of connected segments go out as one polyline. In exclusive-or mode that
  // also keeps each joint from being inverted twice, as a chain of LineTo does.
  if (pending_ != Pending::Polyline) {
    flush();
    pending_ = Pending::Polyline;
    poly_.append(px(cur_.x(), cur_.y()));
  }
  poly_.append(px(x, y));
  cur_ = {x, y};
}

void Canvas::lineTo(int x, int y) {
  // Whole units on a one-to-one scale go out as an integer polyline, the
  // rasterizer's fastest path.
  if (scale_ != 1.0) {
    lineTo(static_cast<double>(x), static_cast<double>(y));
    return;
  }
  if (pending_ != Pending::IntPolyline) {
    flush();
    pending_ = Pending::IntPolyline;
    ipoly_.append(QPoint(qRound(cur_.x()), qRound(cur_.y())));
  }
  ipoly_.append(QPoint(x, y));
  cur_ = {static_cast<double>(x), static_cast<double>(y)};
}

void Canvas::pset(double x, double y) {
  if (pending_ != Pending::Points) {
    flush();
    pending_ = Pending::Points;
  }
  points_.push_back(px(x, y));
  cur_ = {x, y};
}

void Canvas::copyFrom(const Canvas& other) {
  endPainter();
  // Shared until either side draws: a copy that is only shown, or replaced
  // again before anyone draws on it, costs no pixels.
  img_ = other.image();
}

const QImage& Canvas::image() const {
  endPainter();
  return img_;
}

QImage& Canvas::mutableImage() {
  endPainter();
  return img_;
}

int32_t Canvas::pixel(int x, int y) const {
  const QImage& im = image();
  if (x < 0 || y < 0 || x >= im.width() || y >= im.height()) return -1;
  return bgrFromColor(QColor(im.pixel(x, y)));
}
