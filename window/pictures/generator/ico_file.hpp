#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace kelvra::pictures {

// Pictures as one Windows icon file, one image per picture in the order given, each stored as
// a 32-bit bitmap with its alpha channel and the AND mask that older readers fall back on
// (set where a pixel is fully transparent). Throws std::invalid_argument for no pictures, an
// empty one, or one wider or higher than 256 pixels.
QByteArray encode_ico(const QList<QImage>& pictures);

}  // namespace kelvra::pictures
