#pragma once

#include <QColor>
#include <QImage>

namespace kelvra::pictures {

// The colour that a button makes transparent in its picture: that of the bottom-left pixel.
inline constexpr QRgb kTransparentKey = 0xFFFF00FFu;

struct ButtonColours {
  QColor rim;
  QColor body_edge;
  QColor body;
  QColor body_light;
};

enum class ButtonMark { kNone, kArrowDown };

// A glossy round button, 16 x 16, opaque. The pixels outside the circle are the transparent key
// and no other pixel is: edges are antialiased against the rim, never blended into the key,
// which would leave a magenta fringe once the key is cut out.
QImage draw_round_button(const ButtonColours& colours, ButtonMark mark);

}  // namespace kelvra::pictures
