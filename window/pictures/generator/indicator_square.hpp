#pragma once

#include <QColor>
#include <QImage>

namespace kelvra::pictures {

struct SquareColours {
  QColor top;
  QColor bottom;
  QColor outline;
  QColor mark;
};

enum class SquareMark { kCross, kCheck };

// A glossy rounded square lit from above with a mark across its middle, side x side pixels, on a
// transparent background.
QImage draw_indicator_square(int side, const SquareColours& colours, SquareMark mark);

}  // namespace kelvra::pictures
