#pragma once

#include <QRadioButton>

namespace kelvra::window {

// A radio button of which, among those sharing its parent, only the checked one is a tab stop;
// checking one makes it the tab stop of its set.
class RadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit RadioButton(QWidget* parent = nullptr) : QRadioButton(parent) {
    setFocusPolicy(Qt::ClickFocus);
  }

 protected:
  void checkStateSet() override {
    QRadioButton::checkStateSet();
    setFocusPolicy(isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
};

}  // namespace kelvra::window
