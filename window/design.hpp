#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace kelvra::window {

// The window was designed for fonts that Linux does not have. Liberation Sans has the metrics of
// the Arial it was laid out with, and stands in for the bitmap sans serif of the window's own text
// as well.
inline constexpr const char* kArial = "Liberation Sans";
inline constexpr const char* kMsSansSerif = "Liberation Sans";

inline const QColor kNavy{0, 0, 128};
inline const QColor kRed{255, 0, 0};
inline const QColor kBlack{0, 0, 0};
inline const QColor kSilver{192, 192, 192};
inline const QColor kGrayText{128, 128, 128};

inline QFont design_font(const char* family, int pixel_size, bool bold) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

// The colour of a control's text, passed on to the controls inside it like its font. Disabled
// controls keep the window's greyed text.
inline void set_text_colour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(group, role, colour);
    }
  }
  widget.setPalette(palette);
}

// Label15's right edge: its text grows and shrinks to the left.
inline constexpr int kLabel15Right = 587;

// A label sized to its text with its right edge kept at `right`.
inline void set_right_aligned_text(QLabel& label, int right, const QString& text) {
  label.setText(text);
  const QSize size = label.sizeHint();
  label.setGeometry(right - size.width(), label.y(), size.width(), size.height());
}

}  // namespace kelvra::window
