#pragma once

#include <QImage>
#include <QString>
#include <stdexcept>

namespace kelvra::window {

// A picture file that cannot be opened or read, or whose content is not a picture of its kind.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The files are named relative to the process's current working directory and read anew at every
// call, so that a file replaced while the program runs shows from its next use on.

// Reads a Windows icon file. Of an icon with several images, the one shown is the largest that fits
// an input's 33 x 33 image area (the smallest when none fits).
QImage load_icon_file(const QString& name);
// Reads a Windows bitmap file as one single image.
QImage load_bitmap_file(const QString& name);

// A button's picture: the colour of its bottom-left pixel is made transparent everywhere.
QImage transparent_where_bottom_left(const QImage& picture);

}  // namespace kelvra::window
