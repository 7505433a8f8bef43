#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_ui.hpp"

namespace kelvra::testing {

// The window as the port steps see it: Edit3 to read from, and a record of what they showed.
class RecordingUi : public serial::SerialUi {
 public:
  explicit RecordingUi(std::string name = "COM6") : edit3(std::move(name)) {}

  std::string Edit3_text() override { return edit3; }
  void set_enabled(serial::Control control, bool on) override { enabled[control] = on; }
  void alerta(const std::string& text) override { alerts.push_back(text); }
  void show_message(const std::string& text) override { messages.push_back(text); }
  void set_Label15(const std::string& text) override { label15.push_back(text); }

  bool shown_nothing() const { return alerts.empty() && messages.empty() && label15.empty(); }

  std::string edit3;
  std::map<serial::Control, bool> enabled = {{serial::Control::Button19, true},
                                             {serial::Control::Edit3, true}};
  std::vector<std::string> alerts;
  std::vector<std::string> messages;
  std::vector<std::string> label15;
};

}  // namespace kelvra::testing
