#pragma once

#include <QImage>
#include <QWidget>

namespace kelvra::window {

// Draws its picture at the picture's own size from its top-left corner, neither stretched nor
// centred; what does not fit is cut off.
class ImageArea : public QWidget {
  Q_OBJECT

 public:
  explicit ImageArea(QWidget* parent = nullptr) : QWidget(parent) {}

  void set_picture(const QImage& picture);
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

}  // namespace kelvra::window
