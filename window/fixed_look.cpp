/*
 * Makes the Fusion style, fills a palette from it and gives the style to a whole widget tree.
 */
#include "window/fixed_look.hpp"

#include <QStyleFactory>

namespace kelvra::window {

QStyle* make_fixed_style(QObject& owner) {
  QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
  // The result is null if Qt has no Fusion style, and the caller has to test for that.
  if (style) style->setParent(&owner);
  return style;
}

QPalette fixed_palette(const QStyle& style) {
  QPalette palette = style.standardPalette();
  for (int group = 0; group < QPalette::NColorGroups; ++group) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      if (role == QPalette::NoRole) continue;
      const auto g = static_cast<QPalette::ColorGroup>(group);
      const auto r = static_cast<QPalette::ColorRole>(role);
      // Setting a brush to its own value still marks the role as set, and Qt then no longer fills
      // it from another palette.
      palette.setBrush(g, r, palette.brush(g, r));
    }
  }
  return palette;
}

void apply_style(QWidget& widget, QStyle& style) {
  if (widget.style() != &style) widget.setStyle(&style);
  for (QWidget* inside : widget.findChildren<QWidget*>()) {
    if (inside->style() != &style) inside->setStyle(&style);
  }
}

}  // namespace kelvra::window
