/*
 * Measures colours in pictures for the tests, averaging an area's opaque, unkeyed pixels so that a
 * check can bound a mean instead of exact values.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cmath>

namespace kelvra::pictures::testing {

inline constexpr QRgb kMagenta = 0xFFFF00FFu;

// The average colour of the pixels of `area` that are neither transparent nor the magenta key.
inline QColor mean_colour(const QImage& picture, QRect area) {
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  double red = 0, green = 0, blue = 0;
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = argb.pixel(x, y);
      // Partly transparent pixels are left out as well, so antialiased edges do not pull the mean.
      if (qAlpha(pixel) < 255 || pixel == kMagenta) continue;
      red += qRed(pixel);
      green += qGreen(pixel);
      blue += qBlue(pixel);
      ++count;
    }
  }
  // An invalid QColor reads as 0 in its channels, so an area without a counted pixel fails a lower
  // bound but passes an upper one.
  if (count == 0) return {};
  return QColor(static_cast<int>(std::lround(red / count)),
                static_cast<int>(std::lround(green / count)),
                static_cast<int>(std::lround(blue / count)));
}

inline int brightness(const QColor& colour) {
  return colour.red() + colour.green() + colour.blue();
}

}  // namespace kelvra::pictures::testing
