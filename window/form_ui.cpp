#include "window/form_ui.hpp"

#include <QCoreApplication>
#include <algorithm>

#include "window/accessible_names.hpp"
#include "window/byte_row.hpp"
#include "window/design.hpp"
#include "window/messages.hpp"
#include "window/picture_files.hpp"
#include "window/pictures/builtin_pictures.hpp"
#include "window/tform1.hpp"

namespace kelvra::window {

namespace {

// Only a cell whose text changes is set, so that an unchanged cell is not drawn again.
void set_cell_text(QTableWidget& grid, int column, const QString& text) {
  QTableWidgetItem* cell = grid.item(0, column);
  if (cell ? cell->text() == text : text.isEmpty()) return;
  if (!cell) {
    cell = new ByteCell;
    grid.setItem(0, column, cell);
  }
  cell->setText(text);
}

// The first `count` bytes, the cells behind them empty. A byte the row already shows is neither
// formatted nor compared as text again.
void show_row(QTableWidget& grid, const Frame& frame, std::size_t count,
              std::optional<ShownRow>& shown) {
  count = std::min(count, frame.size());
  for (int column = 0; column < grid.columnCount(); ++column) {
    const auto i = static_cast<std::size_t>(column);
    if (i < count && shown && i < shown->count && shown->bytes[i] == frame[i]) continue;
    set_cell_text(grid, column, i < count ? QString::number(frame[i]) : QString());
  }
  shown = ShownRow{frame, count};
}

}  // namespace

FormUi::FormUi(TForm1& form, OperatorChannel channel, Report report)
    : form_(form),
      channel_(std::move(channel)),
      report_(std::move(report)),
      builtin_input_(input_picture().toImage()),
      builtin_output_(output_picture().toImage()) {}

std::string FormUi::Edit3_text() {
  return form_.Edit3->text().toStdString();
}

QWidget& FormUi::control(panel::Control control) {
  switch (control) {
    case panel::Control::Button19:
      return *form_.Button19;
    case panel::Control::Edit3:
      return *form_.Edit3;
    case panel::Control::GroupBox2:
      return *form_.GroupBox2;
    case panel::Control::Button3:
      break;
  }
  return *form_.Button3;
}

void FormUi::set_enabled(panel::Control which, bool enabled) {
  QWidget& widget = control(which);
  if (!enabled) keep_focus_from_moving_on(widget);
  widget.setEnabled(enabled);
}

// Qt hands the focus of a control being disabled to the next one in tab order, where the next key
// meant for the disabled control would act (a Space after opening the port would switch the
// refresh). The window itself takes it instead, so that no control has it.
void FormUi::keep_focus_from_moving_on(QWidget& widget) {
  QWidget* focused = form_.focusWidget();
  if (focused && (focused == &widget || widget.isAncestorOf(focused))) {
    form_.setFocus(Qt::OtherFocusReason);
  }
}

void FormUi::show_box(QMessageBox::Icon icon, const QString& caption, const std::string& text) {
  channel_.show_box(form_, Box{.icon = icon, .caption = caption, .text = display_text(text)});
}

void FormUi::alerta(const std::string& text) {
  show_box(QMessageBox::Warning, from_utf8(kAlertaCaption), text);
}

void FormUi::show_message(const std::string& text) {
  show_box(QMessageBox::NoIcon, program_title(QCoreApplication::applicationFilePath()), text);
}

void FormUi::show_error(const std::string& text) {
  show_box(QMessageBox::Critical, program_title(QCoreApplication::applicationFilePath()), text);
}

void FormUi::set_Label15(const std::string& text) {
  const QString shown = QString::fromStdString(text);
  if (form_.Label15->text() == shown) return;
  set_right_aligned_text(*form_.Label15, kLabel15Right, shown);
  describe_count(*form_.Label15);
}

bool FormUi::CheckBin_checked() {
  return form_.CheckBin->isChecked();
}

bool FormUi::RadioButtonPulsar_checked() {
  return form_.RadioButtonPulsar->isChecked();
}

std::string FormUi::EditTempoPulso_text() {
  return form_.EditTempoPulso->text().toStdString();
}

void FormUi::show_sent(const Frame& frame) {
  show_row(*form_.StringGridTx, frame, frame.size(), sent_shown_);
}

// Every frame read is shown here before its inputs and outputs: the reply's pictures start here.
void FormUi::show_received(const Frame& frame, std::size_t count) {
  pictures_.begin_reply();
  show_row(*form_.StringGridRx, frame, count, received_shown_);
}

// A file that stays missing would otherwise bring its box back at every reply, as soon as the last
// one was closed, and hide the rest of each reply. It is reported again once it has been read and
// lost again, or when the reason changes; a report dropped under another box is made at a later
// reply.
QImage FormUi::picture_or_builtin(const QString& name, bool icon, const QImage& builtin) {
  try {
    QImage picture = icon ? pictures_.icon(name) : pictures_.bitmap(name);
    unreadable_.erase(name);
    return picture;
  } catch (const PictureError& error) {
    const auto reported = unreadable_.find(name);
    if ((reported == unreadable_.end() || reported->second != error.what()) &&
        report_(error.what())) {
      unreadable_[name] = error.what();
    }
    return builtin;
  }
}

void FormUi::show_input(int n, bool active) {
  form_.input_image(n)->set_picture(picture_or_builtin(
      active ? QStringLiteral("eon.ico") : QStringLiteral("eoff.ico"), true, builtin_input_));
  describe_input(*form_.input_image(n), active);
  if (active) channel_.beep();
}

void FormUi::show_output(int n, bool on) {
  form_.output_button(n)->set_glyph(picture_or_builtin(
      on ? QStringLiteral("on.bmp") : QStringLiteral("off.bmp"), false, builtin_output_));
  describe_output(*form_.output_button(n), on);
}

QTimer& FormUi::timer(panel::Timer which) {
  return which == panel::Timer::Timer1 ? *form_.Timer1 : *form_.Timer2;
}

// QTimer::start() restarts a running timer's interval, which the poll and the refresh must not do.
void FormUi::set_timer(panel::Timer which, bool on) {
  QTimer& t = timer(which);
  if (!on) {
    t.stop();
  } else if (!t.isActive()) {
    t.start();
  }
}

bool FormUi::timer_on(panel::Timer which) {
  return timer(which).isActive();
}

}  // namespace kelvra::window
