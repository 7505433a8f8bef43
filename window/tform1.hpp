#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "panel/error_report.hpp"
#include "panel/panel.hpp"
#include "serial/port_layer.hpp"
#include "window/image_area.hpp"
#include "window/operator_channel.hpp"
#include "window/radio_button.hpp"
#include "window/speed_button.hpp"

namespace kelvra::window {

class FormUi;
class PictureFiles;

// The program's one window: every control of its design under its design name, the panel that
// runs the module, and the binding of each control event to its handler. Every handler runs
// through the general error report, so that no exception crosses Qt's event loop.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  TForm1(serial::PortLayer& ports, OperatorChannel channel, QWidget* parent = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Top row.
  QLabel* Label5 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QPushButton* Button19 = nullptr;

  // The output group.
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* CheckBin = nullptr;
  RadioButton* RadioButtonLD = nullptr;
  RadioButton* RadioButtonPulsar = nullptr;
  QLineEdit* EditTempoPulso = nullptr;
  QLabel* Label25 = nullptr;
  SpeedButton* SpeedButton1 = nullptr;
  SpeedButton* SpeedButton2 = nullptr;
  SpeedButton* SpeedButton3 = nullptr;
  SpeedButton* SpeedButton4 = nullptr;
  SpeedButton* SpeedButton5 = nullptr;
  SpeedButton* SpeedButton6 = nullptr;
  SpeedButton* SpeedButton7 = nullptr;
  SpeedButton* SpeedButton8 = nullptr;
  SpeedButton* SpeedButton9 = nullptr;
  SpeedButton* SpeedButton10 = nullptr;
  SpeedButton* SpeedButton11 = nullptr;
  SpeedButton* SpeedButton12 = nullptr;
  SpeedButton* SpeedButton13 = nullptr;
  SpeedButton* SpeedButton14 = nullptr;
  SpeedButton* SpeedButton15 = nullptr;
  SpeedButton* SpeedButton16 = nullptr;
  SpeedButton* SpeedButton17 = nullptr;
  SpeedButton* SpeedButton18 = nullptr;
  SpeedButton* SpeedButton19 = nullptr;
  SpeedButton* SpeedButton20 = nullptr;
  SpeedButton* SpeedButton21 = nullptr;
  SpeedButton* SpeedButton22 = nullptr;

  // The input group: ImageEN shows input N; the labels beside them name the inputs.
  QGroupBox* GroupBox3 = nullptr;
  ImageArea* ImageE1 = nullptr;
  ImageArea* ImageE2 = nullptr;
  ImageArea* ImageE3 = nullptr;
  ImageArea* ImageE4 = nullptr;
  ImageArea* ImageE5 = nullptr;
  ImageArea* ImageE6 = nullptr;
  ImageArea* ImageE7 = nullptr;
  ImageArea* ImageE8 = nullptr;
  ImageArea* ImageE9 = nullptr;
  ImageArea* ImageE10 = nullptr;
  ImageArea* ImageE11 = nullptr;
  ImageArea* ImageE12 = nullptr;
  ImageArea* ImageE13 = nullptr;
  ImageArea* ImageE14 = nullptr;
  ImageArea* ImageE15 = nullptr;
  ImageArea* ImageE16 = nullptr;
  ImageArea* ImageE17 = nullptr;
  ImageArea* ImageE18 = nullptr;
  ImageArea* ImageE19 = nullptr;
  ImageArea* ImageE20 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label14 = nullptr;
  QLabel* Label13 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label18 = nullptr;
  QLabel* Label19 = nullptr;
  QLabel* Label20 = nullptr;
  QLabel* Label21 = nullptr;
  QLabel* Label22 = nullptr;
  QLabel* Label23 = nullptr;
  QLabel* Label24 = nullptr;
  QPushButton* Button3 = nullptr;

  // The traffic rows.
  QLabel* Label16 = nullptr;
  QTableWidget* StringGridTx = nullptr;
  QLabel* Label17 = nullptr;
  QLabel* Label15 = nullptr;
  QTableWidget* StringGridRx = nullptr;

  // The reply poll (250 ms) and the periodic refresh (600 ms).
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;

  // Output N's button and input N's image area, N from 1 to 20, from the design's table of them.
  SpeedButton* output_button(int n) const;
  ImageArea* input_image(int n) const;

  // The window's own handlers.
  void FormActivate();
  void EditTempoPulsoChange();

  panel::Panel& panel() { return panel_; }
  const panel::ErrorReport& error_report() const { return errors_; }
  // The indicator pictures as last read from the working directory.
  const PictureFiles& pictures() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void create_controls();
  void connect_events();

  template <typename Handler>
  void handle(Handler&& handler) {
    errors_.run(std::forward<Handler>(handler));
  }

  std::unique_ptr<FormUi> ui_;
  panel::ErrorReport errors_;
  panel::Panel panel_;
};

}  // namespace kelvra::window
