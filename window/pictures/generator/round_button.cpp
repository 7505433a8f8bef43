/*
 * Draws a small round button in layers, then turns its soft-edged picture into an opaque one with
 * a key colour for the background. Painting happens on a transparent ground, so alpha records how
 * far the circle covers each pixel. Keying comes last because it needs that coverage and discards
 * it.
 */
#include "window/pictures/generator/round_button.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>

namespace kelvra::pictures {
namespace {

constexpr int kSide = 16;

QColor with_alpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

// The rim is a full disc, and the body covers all but its outermost pixel. The order of the
// ellipses matters, as each is painted over the one before.
void draw_body(QPainter& painter, const ButtonColours& colours) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.rim);
  painter.drawEllipse(QRectF(0, 0, kSide, kSide));

  // The focal point lies above and to the left of the centre, which moves the lightest spot there.
  // It has to stay inside the radius of 7.5.
  QRadialGradient body(QPointF(8, 9.5), 7.5, QPointF(6.5, 6));
  body.setColorAt(0.0, colours.body_light);
  body.setColorAt(0.55, colours.body);
  body.setColorAt(1.0, colours.body_edge);
  painter.setBrush(body);
  painter.drawEllipse(QRectF(1, 1, kSide - 2, kSide - 2));

  QLinearGradient shine(QPointF(0, 1.5), QPointF(0, 7.5));
  shine.setColorAt(0.0, QColor(255, 255, 255, 215));
  shine.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.setBrush(shine);
  painter.drawEllipse(QRectF(3.5, 1.5, 9, 6));

  painter.setBrush(with_alpha(colours.body_light, 110));
  painter.drawEllipse(QRectF(5, 11.6, 6, 2.6));
}

void draw_arrow_down(QPainter& painter) {
  // Symmetrical about x = 8: a shaft 2.8 wide from 6.6 to 9.4, and a head 8 wide that ends in the
  // tip at y = 12.2.
  const QPolygonF arrow(
      {{6.6, 3.6}, {9.4, 3.6}, {9.4, 7.4}, {12.0, 7.4}, {8.0, 12.2}, {4.0, 7.4}, {6.6, 7.4}});
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow);
}

// Coverage below one half counts as outside the circle.
QImage key_out_background(const QImage& drawn) {
  QImage keyed(drawn.size(), QImage::Format_RGB32);
  for (int y = 0; y < drawn.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < drawn.width(); ++x) {
      // Alpha 127 becomes the key, while alpha 128 keeps its colour and turns fully opaque. No
      // pixel mixes the two.
      to[x] = qAlpha(from[x]) < 128 ? kTransparentKey : (from[x] | 0xFF000000u);
    }
  }
  return keyed;
}

}  // namespace

QImage draw_round_button(const ButtonColours& colours, ButtonMark mark) {
  QImage drawn(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    draw_body(painter, colours);
    if (mark == ButtonMark::kArrowDown) draw_arrow_down(painter);
  }
  // The conversion must come before keying. In premultiplied form an edge pixel of alpha 128 holds
  // about half its colour values, and making it opaque would darken the rim.
  return key_out_background(drawn.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace kelvra::pictures
