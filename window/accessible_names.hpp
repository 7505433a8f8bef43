#pragma once

#include <QLabel>
#include <QString>
#include <QTableWidget>

#include "window/image_area.hpp"
#include "window/speed_button.hpp"

namespace kelvra::window {

// What a screen reader or a desktop test tool reads of the indicators: each has a name, and the
// state it shows in its description, set in the same step that draws that state.

// Output N's button, named by its caption; input N's indicator, "ENTRADA N".
void name_output(SpeedButton& button);
void name_input(ImageArea& image, int n);
// The count display, "Quantidade".
void name_count(QLabel& label);
// The cells of a byte row, "<row>, byte 1" to "<row>, byte 14"; the row itself is named `row`. A
// cell describes the value it shows (ByteCell).
void name_byte_cells(QTableWidget& grid, const QString& row);

// "ligada" or "desligada"; "ativa" or "inativa".
void describe_output(SpeedButton& button, bool on);
void describe_input(ImageArea& image, bool active);
// The count display describes what it shows.
void describe_count(QLabel& label);

}  // namespace kelvra::window
