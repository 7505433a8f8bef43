#pragma once

#include <string>

namespace kelvra::serial {

// The window's controls whose enabled state the program sets.
enum class Control { Button19, Edit3, GroupBox2, Button3 };

// What the port steps are given by the window.
class SerialUi {
 public:
  virtual ~SerialUi() = default;

  virtual std::string Edit3_text() = 0;
  virtual void set_enabled(Control control, bool enabled) = 0;
  // The modal "Alerta" box: warning icon, one OK button; returns when the operator closed it.
  virtual void alerta(const std::string& text) = 0;
  // The plain message box: the text and one OK button; returns when the operator closed it.
  virtual void show_message(const std::string& text) = 0;
  // The count label, Label15.
  virtual void set_Label15(const std::string& text) = 0;
};

}  // namespace kelvra::serial
