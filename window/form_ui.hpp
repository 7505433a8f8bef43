#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "panel/panel_ui.hpp"
#include "window/operator_channel.hpp"
#include "window/picture_files.hpp"

namespace kelvra::window {

class TForm1;

// What a byte row shows: the first `count` bytes of a frame.
struct ShownRow {
  Frame bytes;
  std::size_t count = 0;
};

// The panel's view of the window: its mode controls, display steps, timers and boxes, carried out
// on the real controls.
class FormUi : public panel::PanelUi {
 public:
  // Tells the general error report; false when it dropped the report.
  using Report = std::function<bool(const std::string& message)>;

  FormUi(TForm1& form, OperatorChannel channel, Report report);

  std::string Edit3_text() override;
  void set_enabled(panel::Control control, bool enabled) override;
  void alerta(const std::string& text) override;
  void show_message(const std::string& text) override;
  void set_Label15(const std::string& text) override;

  bool CheckBin_checked() override;
  bool RadioButtonPulsar_checked() override;
  std::string EditTempoPulso_text() override;

  void show_sent(const Frame& frame) override;
  void show_received(const Frame& frame, std::size_t count) override;
  // The pictures are taken from the working directory at every reply: each file is opened once per
  // reply and decoded again when it changed. A picture that cannot be read is reported, once, and
  // its indicator shows the built-in picture.
  void show_input(int n, bool active) override;
  void show_output(int n, bool on) override;

  void set_timer(panel::Timer timer, bool on) override;
  bool timer_on(panel::Timer timer) override;

  void show_error(const std::string& text) override;

  const PictureFiles& pictures() const { return pictures_; }

 private:
  QWidget& control(panel::Control control);
  void keep_focus_from_moving_on(QWidget& widget);
  QTimer& timer(panel::Timer which);
  void show_box(QMessageBox::Icon icon, const QString& caption, const std::string& text);
  QImage picture_or_builtin(const QString& name, bool icon, const QImage& builtin);

  TForm1& form_;
  OperatorChannel channel_;
  Report report_;
  PictureFiles pictures_;
  const QImage builtin_input_;
  const QImage builtin_output_;
  // The pictures whose last load failed and was reported, with the reason reported.
  std::map<QString, std::string> unreadable_;
  std::optional<ShownRow> sent_shown_;
  std::optional<ShownRow> received_shown_;
};

}  // namespace kelvra::window
