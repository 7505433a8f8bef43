#pragma once

#include <QTableWidget>
#include <QWheelEvent>

namespace kelvra::window {

// A row of byte cells that always shows its first cell at its left edge: selecting a cell, moving
// to one with the keys or turning the wheel never scrolls it, so the 14 columns stay where they
// were designed even where they do not quite fit.
class ByteRow : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

  void scrollTo(const QModelIndex&, ScrollHint) override {}

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace kelvra::window
