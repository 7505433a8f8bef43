#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelvra::window {

// The pictures that are part of the window's design, compiled into the program.

// The output buttons' picture: 16 x 16, its corners in the colour that the buttons make
// transparent (that of the bottom-left pixel).
QPixmap output_picture();
// The input image areas' picture: 32 x 32 with an alpha channel.
QPixmap input_picture();
// The application icon, in the sizes 16, 24, 32, 48, 64 and 96.
QIcon application_icon();

}  // namespace kelvra::window
