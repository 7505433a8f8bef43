#include "window/pictures/generator/monitor.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace kelvra::pictures {
namespace {

// Drawn on a 96-unit grid and scaled to the picture's side.
constexpr double kGrid = 96.0;

const QColor kOutline(105, 110, 122);

// Outlines stay at least one pixel wide at the small sizes, or they vanish.
QPen outline_pen(double pixel) {
  return QPen(kOutline, std::max(1.5, pixel));
}

void draw_stand(QPainter& painter, double pixel) {
  QLinearGradient neck(QPointF(38, 0), QPointF(58, 0));
  neck.setColorAt(0.0, QColor(200, 203, 210));
  neck.setColorAt(0.5, QColor(245, 246, 248));
  neck.setColorAt(1.0, QColor(185, 188, 196));
  painter.setPen(outline_pen(pixel));
  painter.setBrush(neck);
  painter.drawPolygon(QPolygonF({{41, 66}, {55, 66}, {59, 84}, {37, 84}}));

  QLinearGradient foot(QPointF(0, 78), QPointF(0, 92));
  foot.setColorAt(0.0, QColor(255, 255, 255));
  foot.setColorAt(1.0, QColor(196, 199, 206));
  painter.setBrush(foot);
  painter.drawEllipse(QRectF(20, 78, 56, 14));
}

const QRectF kFrame(3, 6, 90, 64);

// The white border keeps at least a pixel and a half at the smallest sizes, or the outlines of
// frame and screen swallow it.
QRectF screen_area(double pixel) {
  const double border = std::max(7.0, 1.6 * pixel);
  return kFrame.adjusted(border, border, -border, -border - 1);
}

void draw_frame(QPainter& painter, double pixel) {
  QLinearGradient frame(kFrame.topLeft(), kFrame.bottomLeft());
  frame.setColorAt(0.0, QColor(255, 255, 255));
  frame.setColorAt(1.0, QColor(224, 227, 234));
  painter.setPen(outline_pen(pixel));
  painter.setBrush(frame);
  painter.drawRoundedRect(kFrame, 7, 7);
}

void draw_screen(QPainter& painter, const QRectF& screen, double pixel) {
  QLinearGradient blue(screen.topLeft(), screen.bottomRight());
  blue.setColorAt(0.0, QColor(110, 185, 255));
  blue.setColorAt(0.5, QColor(40, 115, 225));
  blue.setColorAt(1.0, QColor(12, 52, 150));
  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawRect(screen);

  painter.setBrush(QColor(255, 255, 255, 34));
  painter.drawPolygon(QPolygonF({screen.topLeft(),
                                 {screen.left() + 0.68 * screen.width(), screen.top()},
                                 {screen.left(), screen.top() + 0.68 * screen.height()}}));

  // The screen's edge line lies inside it, leaving the frame its full width.
  const double edge = std::max(1.0, pixel);
  painter.setPen(QPen(QColor(20, 50, 120), edge));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(screen.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2));
}

// A pale power sign in the middle of the screen.
void draw_emblem(QPainter& painter, const QRectF& screen) {
  const QPointF centre = screen.center();
  const double radius = 0.265 * screen.height();
  QPen pen(QColor(235, 245, 255, 120), 4.5, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
  painter.drawArc(ring, 125 * 16, 290 * 16);
  painter.drawLine(QPointF(centre.x(), centre.y() - 1.23 * radius), centre);
}

}  // namespace

QImage draw_monitor(int side) {
  QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = side / kGrid;
    painter.scale(scale, scale);
    const double pixel = 1.0 / scale;
    draw_stand(painter, pixel);
    draw_frame(painter, pixel);
    const QRectF screen = screen_area(pixel);
    draw_screen(painter, screen, pixel);
    draw_emblem(painter, screen);
  }
  return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace kelvra::pictures
