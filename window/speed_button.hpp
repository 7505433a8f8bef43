#pragma once

#include <QAbstractButton>
#include <QImage>

namespace kelvra::window {

// A momentary push button that takes no keyboard focus, with its picture drawn at its own size to
// the right of its caption, the two centred together. The picture's bottom-left colour is drawn
// transparent, and the picture keeps its colours while the button is disabled.
class SpeedButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SpeedButton(QWidget* parent = nullptr);

  // Replaces the picture as one single image; the same picture again draws nothing.
  void set_glyph(const QImage& picture);
  // The picture as drawn, transparency applied; null when the button has none.
  const QImage& glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage source_;
  QImage glyph_;
  // The picture shown before, kept with its transparency made: an output goes back and forth
  // between two pictures, which are made transparent once each, not at every change.
  QImage previous_source_;
  QImage previous_glyph_;
};

}  // namespace kelvra::window
