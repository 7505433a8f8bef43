#include "window/image_area.hpp"

#include <QPainter>

namespace kelvra::window {

// The same picture again draws nothing: most replies leave most indicators as they were.
void ImageArea::set_picture(const QImage& picture) {
  if (picture == picture_) return;
  picture_ = picture;
  update();
}

void ImageArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

}  // namespace kelvra::window
