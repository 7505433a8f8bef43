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

// A cell of a byte row, whose accessible description is the value it shows: read from its text, not
// kept beside it, so that showing a byte is one change of the row's model, not two.
class ByteCell : public QTableWidgetItem {
 public:
  QVariant data(int role) const override {
    return QTableWidgetItem::data(role == Qt::AccessibleDescriptionRole ? Qt::DisplayRole : role);
  }
  QTableWidgetItem* clone() const override { return new ByteCell(*this); }
};

}  // namespace kelvra::window
