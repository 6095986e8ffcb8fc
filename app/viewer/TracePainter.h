// Draws one channel on a canvas: the start point, then the runs and pen
// placings the channel's walk asks for. Screen and page differ only in how a
// sample value becomes a point, which the caller gives as positionOf(i).
#pragma once

#include <QPoint>

#include "Canvas.h"
#include "TraceWalk.h"

template <typename PositionOf>
void drawTrace(Canvas& c, const RecordArrays& r, int ch, bool lineMode, double startX, double startY,
               PositionOf&& positionOf) {
  c.pset(startX, startY);
  walkTrace(
      r, ch, lineMode,
      [&](double a, double b) {
        for (double i = a; i <= b; i += 1) {
          QPoint p = positionOf(i);
          if (lineMode) c.lineTo(p.x(), p.y());
          else c.pset(p.x(), p.y());
        }
      },
      [&](double i) {
        QPoint p = positionOf(i);
        c.line(p.x(), p.y(), p.x(), p.y());
      });
}
