#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/panel_ui.hpp"

namespace kelvra::testing {

// Records what the panel does to the window, in order, and plays the mode controls.
class FakePanelUi : public panel::PanelUi {
 public:
  // Controls the panel reads.
  std::string edit3 = "COM6";
  bool check_bin = false;
  bool pulsar = false;
  std::string tempo_pulso = "10";

  // What the window shows.
  std::map<panel::Control, bool> enabled = {{panel::Control::Button19, true},
                                            {panel::Control::Edit3, true},
                                            {panel::Control::GroupBox2, false},
                                            {panel::Control::Button3, true}};
  std::map<panel::Timer, bool> timers = {{panel::Timer::Timer1, false},
                                         {panel::Timer::Timer2, false}};
  std::string label15 = "Quantidade";
  std::vector<Frame> sent;
  std::vector<Frame> received;
  std::vector<std::size_t> received_counts;  // the bytes of each that the row shows
  std::vector<std::string> alerts;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  // Every call that changes the window, in order, e.g. "Label15 14", "input 3 1", "timer1 off".
  std::vector<std::string> log;

  // Makes showing a picture throw, as a missing file does.
  std::function<void(const std::string& kind, int n, bool on)> picture_hook;
  // Runs while a message box is open, as the nested event loop would.
  std::function<void()> while_box_open;

  std::string Edit3_text() override { return edit3; }
  bool CheckBin_checked() override { return check_bin; }
  bool RadioButtonPulsar_checked() override { return pulsar; }
  std::string EditTempoPulso_text() override { return tempo_pulso; }

  void set_enabled(panel::Control control, bool on) override {
    enabled[control] = on;
    log.push_back(std::string(name(control)) + (on ? " enabled" : " disabled"));
  }
  void alerta(const std::string& text) override {
    alerts.push_back(text);
    log.push_back("alerta");
    box_open();
  }
  void show_message(const std::string& text) override {
    messages.push_back(text);
    log.push_back("message");
    box_open();
  }
  void show_error(const std::string& text) override {
    errors.push_back(text);
    log.push_back("error");
    box_open();
  }
  void set_Label15(const std::string& text) override {
    label15 = text;
    log.push_back("Label15 " + text);
  }
  void show_sent(const Frame& frame) override {
    sent.push_back(frame);
    log.push_back("sent");
  }
  void show_received(const Frame& frame, std::size_t count) override {
    received.push_back(frame);
    received_counts.push_back(count);
    log.push_back("received");
  }
  void show_input(int n, bool active) override {
    if (picture_hook) picture_hook("input", n, active);
    log.push_back("input " + std::to_string(n) + (active ? " 1" : " 0"));
  }
  void show_output(int n, bool on) override {
    if (picture_hook) picture_hook("output", n, on);
    log.push_back("output " + std::to_string(n) + (on ? " 1" : " 0"));
  }
  void set_timer(panel::Timer timer, bool on) override {
    timers[timer] = on;
    log.push_back(std::string(timer == panel::Timer::Timer1 ? "timer1" : "timer2") +
                  (on ? " on" : " off"));
  }
  bool timer_on(panel::Timer timer) override { return timers[timer]; }

  // Matches from the start of an entry, so "input 1" also counts "input 10 1"; a trailing space,
  // as in "input 1 ", keeps to input 1. An empty prefix counts the whole log.
  int count(const std::string& entry_prefix) const {
    int found = 0;
    for (const std::string& entry : log) found += entry.rfind(entry_prefix, 0) == 0 ? 1 : 0;
    return found;
  }

 private:
  static const char* name(panel::Control control) {
    switch (control) {
      case panel::Control::Button19:
        return "Button19";
      case panel::Control::Edit3:
        return "Edit3";
      case panel::Control::GroupBox2:
        return "GroupBox2";
      case panel::Control::Button3:
        return "Button3";
    }
    // Reached just for a value outside the four cases, and keeps the function from ending without
    // a return.
    return "?";
  }
  void box_open() {
    // The hook stays set while it runs, so a box opened from inside it calls it again; a hook that
    // leads to another box has to stop that recursion itself.
    if (while_box_open) while_box_open();
  }
};

}  // namespace kelvra::testing
