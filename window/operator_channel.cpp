/*
 * Builds the channel that shows real modal boxes, and prepares the caption and text that callers
 * put into a Box.
 */
#include "window/operator_channel.hpp"

#include <QApplication>
#include <QFileInfo>

namespace kelvra::window {

OperatorChannel desktop_channel() {
  return {
      .show_box =
          [](QWidget& parent, const Box& box) {
            QMessageBox message(box.icon, box.caption, box.text, QMessageBox::Ok, &parent);
            // A port name or a pulse time may hold markup characters; they are shown as typed.
            message.setTextFormat(Qt::PlainText);
            // exec() runs a nested event loop, so timers still fire while the box is open.
            message.exec();
          },
      .beep = [] { QApplication::beep(); },
  };
}

QString program_title(const QString& program_file) {
  QString name = QFileInfo(program_file).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  // ".panel" leaves nothing here, and front() needs a character; "PANEL.v2.exe" goes on and gives
  // "Panel".
  if (name.isEmpty()) return name;
  const qsizetype first = name.front().isHighSurrogate() ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

QString display_text(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // Pairs go first, or each would become two line breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

}  // namespace kelvra::window
