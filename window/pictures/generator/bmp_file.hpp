#pragma once

#include <QByteArray>
#include <QImage>

namespace kelvra::pictures {

// An opaque picture as a Windows bitmap file, 8 bits per pixel, with a palette of exactly the
// colours it uses, uncompressed and stored bottom row first. Alpha is ignored. Throws
// std::invalid_argument for an empty picture or one with more than 256 colours.
QByteArray encode_bmp(const QImage& picture);

}  // namespace kelvra::pictures
