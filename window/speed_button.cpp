#include "window/speed_button.hpp"

#include <QPainter>
#include <QStyleOptionButton>
#include <utility>

#include "window/picture_files.hpp"

namespace kelvra::window {

namespace {

constexpr int kSpacing = 4;  // between caption and picture

}  // namespace

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void SpeedButton::set_glyph(const QImage& picture) {
  if (!source_.isNull() && picture == source_) return;
  if (!previous_source_.isNull() && picture == previous_source_) {
    std::swap(source_, previous_source_);
    std::swap(glyph_, previous_glyph_);
  } else {
    previous_source_ = std::exchange(source_, picture);
    previous_glyph_ = std::exchange(glyph_, transparent_where_bottom_left(picture));
  }
  update();
}

void SpeedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  option.initFrom(this);
  option.features = QStyleOptionButton::None;
  if (isDown())
    option.state |= QStyle::State_Sunken;
  else
    option.state |= QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

  const int text_width = fontMetrics().horizontalAdvance(text());
  const int glyph_width = glyph_.isNull() ? 0 : glyph_.width();
  const int gap = glyph_.isNull() || text().isEmpty() ? 0 : kSpacing;
  const int shift = isDown() ? 1 : 0;
  int x = (width() - text_width - gap - glyph_width) / 2 + shift;

  const QRect text_rect(x, shift, text_width, height());
  style()->drawItemText(&painter, text_rect, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                        isEnabled(), text(), QPalette::ButtonText);
  x += text_width + gap;
  // The picture is the output's reported state, which the operator must read also while the
  // group is disabled: it keeps its colours, unlike a disabled icon.
  if (!glyph_.isNull()) painter.drawImage(x, (height() - glyph_.height()) / 2 + shift, glyph_);
}

}  // namespace kelvra::window
