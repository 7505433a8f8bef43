/*
 * Paints an indicator picture in layers on a transparent ground: the filled square, its gloss,
 * then the mark on top. Coordinates are on a fixed 32-unit grid that the painter's scale maps to
 * the wanted side, so one set of shapes serves every size.
 */
#include "window/pictures/generator/indicator_square.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kelvra::pictures {
namespace {

// Drawn on a 32-unit grid and scaled to the picture's side.
constexpr double kGrid = 32.0;

// The parameter pixel is the width of one picture pixel in grid units, needed because pen widths
// are scaled along with the shapes.
void draw_square(QPainter& painter, const SquareColours& colours, double pixel) {
  QLinearGradient fill(QPointF(0, 1.5), QPointF(0, 30.5));
  fill.setColorAt(0.0, colours.top);
  fill.setColorAt(1.0, colours.bottom);
  painter.setBrush(fill);
  // At side 16 a pixel is 2 units, so the outline is 2 units wide and still fills one pixel. From
  // side 32 up it is 1 unit and grows with the picture.
  painter.setPen(QPen(colours.outline, std::max(1.0, pixel)));
  painter.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);

  QLinearGradient shine(QPointF(0, 3), QPointF(0, 15));
  shine.setColorAt(0.0, QColor(255, 255, 255, 150));
  shine.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shine);
  painter.drawRoundedRect(QRectF(4, 3, 24, 12), 4.5, 4.5);
}

void draw_mark(QPainter& painter, const SquareColours& colours, SquareMark mark) {
  QPen pen(colours.mark, 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  // The gloss brush is still set from draw_square; without this, drawPath would fill the open
  // check mark with it.
  painter.setBrush(Qt::NoBrush);
  if (mark == SquareMark::kCross) {
    painter.drawLine(QPointF(10, 10), QPointF(22, 22));
    painter.drawLine(QPointF(22, 10), QPointF(10, 22));
    return;
  }
  QPainterPath check(QPointF(9, 16.5));
  check.lineTo(13.8, 21.3);
  check.lineTo(23, 10.5);
  painter.drawPath(check);
}

}  // namespace

QImage draw_indicator_square(int side, const SquareColours& colours, SquareMark mark) {
  QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the picture is converted.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = side / kGrid;
    painter.scale(scale, scale);
    draw_square(painter, colours, 1.0 / scale);
    draw_mark(painter, colours, mark);
  }
  // Painting uses premultiplied pixels; the caller gets plain ARGB.
  return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace kelvra::pictures
