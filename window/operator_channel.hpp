#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>

namespace kelvra::window {

// One modal box with one OK button, as the operator is to see it.
struct Box {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  QString text;
};

// The ways the program reaches the operator besides its window: modal boxes and the information
// beep. Tests put their own in place to close boxes and count beeps.
struct OperatorChannel {
  // Returns when the operator has closed the box; `parent` is the window it belongs to.
  std::function<void(QWidget& parent, const Box& box)> show_box;
  std::function<void()> beep;
};

// Real message boxes, their text shown as plain text, and the desktop's beep.
OperatorChannel desktop_channel();

// The title that a program of ours without one of its own shows: the program file's name without
// its folder, cut at its first ".", with its first character kept as it is and every letter after
// it in lower case.
QString program_title(const QString& program_file);

// Messages join their lines with carriage returns alone, which a box would not break at.
QString display_text(const std::string& text);

}  // namespace kelvra::window
