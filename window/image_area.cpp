#include "window/image_area.hpp"

#include <QPainter>

namespace kelvra::window {

void ImageArea::set_picture(const QImage& picture) {
  picture_ = picture;
  update();
}

void ImageArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

}  // namespace kelvra::window
