#include "window/accessible_names.hpp"

namespace kelvra::window {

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
      cell = new QTableWidgetItem;
      grid.setItem(0, column, cell);
    }
    cell->setData(Qt::AccessibleTextRole, QStringLiteral("%1, byte %2").arg(row).arg(column + 1));
  }
}

void describe_output(SpeedButton& button, bool on) {
  button.setAccessibleDescription(on ? QStringLiteral("ligada") : QStringLiteral("desligada"));
}

void describe_input(ImageArea& image, bool active) {
  image.setAccessibleDescription(active ? QStringLiteral("ativa") : QStringLiteral("inativa"));
}

void describe_byte_cell(QTableWidgetItem& cell) {
  cell.setData(Qt::AccessibleDescriptionRole, cell.text());
}

void name_count(QLabel& label) {
  label.setAccessibleName(QStringLiteral("Quantidade"));
}

void describe_count(QLabel& label) {
  label.setAccessibleDescription(label.text());
}

}  // namespace kelvra::window
