#pragma once

#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace kelvra::window {

// The window's design fixes its colours, fonts and pixel geometry, so it does not follow the
// desktop's theme: it draws with one style of its own and a light palette in which every colour is
// set, so that neither a dark desktop palette nor a style asked for in the environment reaches it.

// The style the window draws with, owned by `owner`.
QStyle* make_fixed_style(QObject& owner);

// The style's light palette with every role of every group set, and so never taken from the
// desktop's palette, now or when the desktop's theme changes.
QPalette fixed_palette(const QStyle& style);

// Gives `widget` and every widget inside it `style`.
void apply_style(QWidget& widget, QStyle& style);

}  // namespace kelvra::window
