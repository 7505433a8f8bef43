#include "window/tform1.hpp"

#include <QEvent>

#include "panel/str_to_int.hpp"
#include "window/form_ui.hpp"
#include "window/messages.hpp"

namespace kelvra::window {

namespace {

constexpr std::int32_t kLongestPulseTime = 255;

}  // namespace

TForm1::TForm1(serial::PortLayer& ports, OperatorChannel channel, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<FormUi>(
          *this, std::move(channel),
          [this](const std::string& message) { return errors_.report(message); })),
      errors_(*ui_,
              [this](std::function<void()> show) {
                QMetaObject::invokeMethod(this, std::move(show), Qt::QueuedConnection);
              }),
      panel_(*ui_, ports) {
  // The design is applied before any event is bound, so that no handler runs for it.
  create_controls();
  connect_events();
}

TForm1::~TForm1() = default;

const PictureFiles& TForm1::pictures() const {
  return ui_->pictures();
}

void TForm1::connect_events() {
  connect(EditTempoPulso, &QLineEdit::textChanged, this,
          [this] { handle([this] { EditTempoPulsoChange(); }); });
  connect(Button19, &QPushButton::clicked, this,
          [this] { handle([this] { panel_.Button19Click(); }); });
  for (int n = 1; n <= kPoints; ++n) {
    connect(output_button(n), &SpeedButton::clicked, this,
            [this, n] { handle([this, n] { panel_.SpeedButtonClick(n); }); });
  }
  connect(SpeedButton21, &SpeedButton::clicked, this,
          [this] { handle([this] { panel_.SpeedButton21Click(); }); });
  connect(SpeedButton22, &SpeedButton::clicked, this,
          [this] { handle([this] { panel_.SpeedButton22Click(); }); });
  connect(Button3, &QPushButton::clicked, this,
          [this] { handle([this] { panel_.Button3Click(); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { handle([this] { panel_.Timer1Timer(); }); });
  connect(Timer2, &QTimer::timeout, this, [this] { handle([this] { panel_.Timer2Timer(); }); });
}

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) handle([this] { FormActivate(); });
  return QWidget::event(event);
}

// A grid without fixed cells would otherwise show its first cell highlighted.
void TForm1::FormActivate() {
  StringGridTx->selectionModel()->clear();
  StringGridRx->selectionModel()->clear();
}

// Limits the pulse time to what one byte of the command carries. Setting the text raises this
// handler again, which then finds 255 and lets the message show once.
void TForm1::EditTempoPulsoChange() {
  const std::int32_t pulse_time = panel::StrToInt(EditTempoPulso->text().toStdString());
  if (pulse_time > kLongestPulseTime) {
    EditTempoPulso->setText(QString::number(kLongestPulseTime));
    ui_->show_message(std::string(kPulseTimeLimitText));
  }
}

}  // namespace kelvra::window
