#include "window/accessible_names.hpp"

#include "window/byte_row.hpp"

namespace kelvra::window {

namespace {

// Most replies leave most indicators as they were: an unchanged description is not set again,
// which would build the control's accessible interface and send its event at every reply.
void set_description(QWidget& widget, const QString& text) {
  if (widget.accessibleDescription() != text) widget.setAccessibleDescription(text);
}

}  // namespace

void name_output(SpeedButton& button) {
  button.setAccessibleName(button.text());
}

void name_input(ImageArea& image, int n) {
  image.setAccessibleName(QStringLiteral("ENTRADA %1").arg(n));
}

void name_byte_cells(QTableWidget& grid, const QString& row) {
  grid.setAccessibleName(row);
  for (int column = 0; column < grid.columnCount(); ++column) {
    QTableWidgetItem* cell = grid.item(0, column);
    if (!cell) {
      cell = new ByteCell;
      grid.setItem(0, column, cell);
    }
    cell->setData(Qt::AccessibleTextRole, QStringLiteral("%1, byte %2").arg(row).arg(column + 1));
  }
}

void describe_output(SpeedButton& button, bool on) {
  set_description(button, on ? QStringLiteral("ligada") : QStringLiteral("desligada"));
}

void describe_input(ImageArea& image, bool active) {
  set_description(image, active ? QStringLiteral("ativa") : QStringLiteral("inativa"));
}

void name_count(QLabel& label) {
  label.setAccessibleName(QStringLiteral("Quantidade"));
}

void describe_count(QLabel& label) {
  label.setAccessibleDescription(label.text());
}

}  // namespace kelvra::window
