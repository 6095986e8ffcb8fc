/*
 * Draws every toolbar picture in code with QPainter on a 20-unit grid, and also draws a scope logo
 * at any size. toolbarIcon maps a button number to one drawing function, scales the painter so the
 * grid fills a transparent 64-pixel pixmap, and wraps the result in a QIcon. The helpers sine and
 * page build a wave path and a ruled sheet, and several pictures share them, along with the colour
 * constants.
 */
#include "ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

// Every picture is drawn on a 20 x 20 grid and rendered large, so the icon
// scales down cleanly.
constexpr int kRender = 64;

const QColor kInk(40, 48, 60);
const QColor kPaper(252, 252, 248);
const QColor kTrace(0, 140, 70);
const QColor kBlue(30, 100, 200);

// Builds one full sine period from x0 to x1 in steps segments. y subtracts because screen y grows
// downward. With steps 40, i 10 gives the first quarter point at y = mid - amp, the peak above
// mid.
QPainterPath sine(double x0, double x1, double mid, double amp, int steps = 40) {
  QPainterPath p;
  for (int i = 0; i <= steps; ++i) {
    double x = x0 + (x1 - x0) * i / steps;
    double y = mid - amp * std::sin(2 * M_PI * i / steps);
    if (i == 0) p.moveTo(x, y);
    else p.lineTo(x, y);
  }
  return p;
}

void page(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(kPaper);
  p.drawRect(r);
  p.setPen(QPen(QColor(150, 150, 150), 0.8));
  for (double y = r.top() + 3; y < r.bottom() - 1.5; y += 2.5) p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// The back panel with its tab is drawn first, and the lighter front flap is painted over it.
// Swapping the order would hide the flap.
void drawOpen(QPainter& p) {
  p.setPen(QPen(QColor(150, 110, 20), 1.0));
  p.setBrush(QColor(240, 200, 80));
  QPainterPath back;
  back.moveTo(2, 5); back.lineTo(7, 5); back.lineTo(9, 7); back.lineTo(17, 7); back.lineTo(17, 16); back.lineTo(2, 16);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(QColor(250, 220, 120));
  QPainterPath front;
  front.moveTo(2, 16); front.lineTo(5, 10); front.lineTo(19, 10); front.lineTo(16, 16);
  front.closeSubpath();
  p.drawPath(front);
}

// The magnifier is drawn after the sheet so its lens covers the lower-right corner.
void drawPreview(QPainter& p) {
  page(p, QRectF(3, 2, 11, 15));
  p.setPen(QPen(kInk, 1.6));
  p.setBrush(QColor(200, 230, 255, 200));
  p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
  p.drawLine(QPointF(14.6, 14.6), QPointF(18, 18));
}

void drawPrinter(QPainter& p) {
  page(p, QRectF(5, 2, 10, 7));
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(QColor(170, 175, 185));
  p.drawRoundedRect(QRectF(2, 8, 16, 7), 1.5, 1.5);
  p.setBrush(kPaper);
  p.drawRect(QRectF(5, 13, 10, 5));
  p.setBrush(QColor(60, 200, 90));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(15.5, 10.5), 0.9, 0.9);
}

void drawTable(QPainter& p) {
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(kPaper);
  p.drawRect(QRectF(2, 3, 16, 14));
  p.setBrush(QColor(120, 160, 220));
  p.drawRect(QRectF(2, 3, 16, 3.5));
  // The column dividers at 7.3 and 12.6 split the width from 2 to 18 into about thirds.
  for (double x : {7.3, 12.6}) p.drawLine(QPointF(x, 3), QPointF(x, 17));
  for (double y : {10.0, 13.5}) p.drawLine(QPointF(2, y), QPointF(18, y));
}

void drawGrid(QPainter& p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(QColor(20, 40, 60));
  p.drawRect(QRectF(2, 3, 16, 14));
  QPen dots(QColor(120, 220, 255), 0.9, Qt::DotLine);
  p.setPen(dots);
  // The dotted lines fall at x 6, 10 and 14, and at y 6.5, 10 and 13.5.
  for (double x = 6; x < 18; x += 4) p.drawLine(QPointF(x, 3.5), QPointF(x, 16.5));
  for (double y = 6.5; y < 17; y += 3.5) p.drawLine(QPointF(2.5, y), QPointF(17.5, y));
}

void drawLineMode(QPainter& p) {
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(QColor(20, 40, 60));
  p.drawRect(QRectF(2, 3, 16, 14));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 230, 60), 1.6));
  p.drawPath(sine(3, 17, 10, 4.5));
}

void drawPointMode(QPainter& p) {
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(QColor(20, 40, 60));
  p.drawRect(QRectF(2, 3, 16, 14));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 230, 60));
  // The 11 dots sample the same wave that drawLineMode draws (x 3 to 17, mid 10, amplitude 4.5),
  // so the two mode icons match.
  for (int i = 0; i <= 10; ++i) {
    double x = 3 + 14.0 * i / 10;
    double y = 10 - 4.5 * std::sin(2 * M_PI * i / 10);
    p.drawEllipse(QPointF(x, y), 1.0, 1.0);
  }
}

void drawPort(QPainter& p) {
  // A serial connector seen from the front.
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(QColor(180, 185, 195));
  QPainterPath shell;
  shell.moveTo(2, 6); shell.lineTo(18, 6); shell.lineTo(16, 14); shell.lineTo(4, 14);
  shell.closeSubpath();
  p.drawPath(shell);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  // Five pins sit from x 5 to 15. The four pins of the lower row are shifted 1.25 so they fall
  // between them.
  for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(5 + 2.5 * i, 8.6), 0.8, 0.8);
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(6.25 + 2.5 * i, 11.4), 0.8, 0.8);
  p.setPen(QPen(kInk, 1.2));
  p.drawLine(QPointF(10, 14), QPointF(10, 18));
}

void drawGetData(QPainter& p) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(2, 12); tray.lineTo(2, 17); tray.lineTo(18, 17); tray.lineTo(18, 12);
  p.drawPath(tray);
  p.setPen(Qt::NoPen);
  p.setBrush(kTrace);
  QPainterPath arrow;
  // The shaft spans x 8 to 12, the head widens to x 5 to 15, and the tip at (10, 14) points into
  // the tray.
  arrow.moveTo(8, 2); arrow.lineTo(12, 2); arrow.lineTo(12, 8); arrow.lineTo(15, 8); arrow.lineTo(10, 14);
  arrow.lineTo(5, 8); arrow.lineTo(8, 8);
  arrow.closeSubpath();
  p.drawPath(arrow);
}

void drawAutoGet(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kTrace, 2.0, Qt::SolidLine, Qt::FlatCap));
  QRectF r(3.5, 3.5, 13, 13);
  // Qt measures arcs in sixteenths of a degree. Two 150-degree arcs starting at 30 and 210 degrees
  // leave two 30-degree gaps, and the arrowheads a1 and a2 sit in those gaps.
  p.drawArc(r, 30 * 16, 150 * 16);
  p.drawArc(r, 210 * 16, 150 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kTrace);
  QPolygonF a1({QPointF(15.2, 2.5), QPointF(18.8, 7.8), QPointF(12.6, 7.6)});
  QPolygonF a2({QPointF(4.8, 17.5), QPointF(1.2, 12.2), QPointF(7.4, 12.4)});
  p.drawPolygon(a1);
  p.drawPolygon(a2);
}

void drawStop(QPainter& p) {
  p.setPen(QPen(QColor(120, 0, 0), 1.0));
  p.setBrush(QColor(210, 40, 40));
  QPolygonF oct;
  for (int i = 0; i < 8; ++i) {
    // Offsetting each corner by pi/8 from the axes gives flat top, bottom and side edges. The
    // radius is 8 around (10, 10).
    double a = M_PI / 8 + i * M_PI / 4;
    oct << QPointF(10 + 8 * std::cos(a), 10 + 8 * std::sin(a));
  }
  p.drawPolygon(oct);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6, 8.8, 8, 2.4));
}

void drawHelp(QPainter& p) {
  p.setPen(QPen(QColor(20, 60, 140), 1.0));
  p.setBrush(kBlue);
  p.drawEllipse(QPointF(10, 10), 8, 8);
  p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath q;
  q.moveTo(7.2, 7.8);
  q.cubicTo(7.2, 4.2, 12.8, 4.2, 12.8, 7.8);
  q.cubicTo(12.8, 10, 10, 10, 10, 12.2);
  p.drawPath(q);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(10, 15), 1.2, 1.2);
}

}  // namespace

QIcon toolbarIcon(int button) {
  void (*draw)(QPainter&) = nullptr;
  switch (button) {
    case 2: draw = drawOpen; break;
    case 3: draw = drawPreview; break;
    case 4: draw = drawPrinter; break;
    case 6: draw = drawTable; break;
    case 7: draw = drawGrid; break;
    case 8: draw = drawLineMode; break;
    case 9: draw = drawPointMode; break;
    case 11: draw = drawPort; break;
    case 12: draw = drawGetData; break;
    case 13: draw = drawAutoGet; break;
    case 14: draw = drawStop; break;
    case 16: draw = drawHelp; break;
    // Buttons 1, 5, 10 and 15, and any other number, return before draw is used, which gives a
    // null icon.
    default: return {};
  }
  QPixmap pm(kRender, kRender);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A scale of 64 / 20 = 3.2 makes the 20-unit picture fill the pixmap.
  p.scale(kRender / 20.0, kRender / 20.0);
  draw(p);
  // Painting must end before the pixmap is wrapped in the icon.
  p.end();
  return QIcon(pm);
}

// Uses the same 20-unit grid scaled to size, so size 20 draws at a scale of 1.
QPixmap scopeLogo(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 20.0, size / 20.0);
  p.setPen(QPen(QColor(60, 70, 80), 0.6));
  p.setBrush(QColor(90, 100, 115));
  p.drawRoundedRect(QRectF(0.5, 1.5, 19, 17), 2, 2);
  p.setBrush(QColor(10, 30, 45));
  p.drawRect(QRectF(2, 3, 16, 11));
  p.setPen(QPen(QColor(60, 120, 140), 0.25, Qt::DotLine));
  for (double x = 4; x < 18; x += 2) p.drawLine(QPointF(x, 3), QPointF(x, 14));
  // The screen runs from y 3 to 14, which is 11 units. A spacing of 2.75 gives four rows with
  // rules at 5.75, 8.5 and 11.25.
  for (double y = 5.75; y < 14; y += 2.75) p.drawLine(QPointF(2, y), QPointF(18, y));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 230, 60), 0.6));
  // 80 steps keeps the curve smooth when the logo is drawn large.
  p.drawPath(sine(2.5, 17.5, 8.5, 3.5, 80));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 205, 210));
  for (double x : {5.0, 10.0, 15.0}) p.drawEllipse(QPointF(x, 16.3), 1.0, 1.0);
  return pm;
}
