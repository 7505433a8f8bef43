#include <QApplication>
#include <QScreen>

#include "posix/ending_signals.hpp"
#include "serial/system_port.hpp"
#include "window/operator_channel.hpp"
#include "window/orderly_end.hpp"
#include "window/pictures/builtin_pictures.hpp"
#include "window/tform1.hpp"

// The program takes no command line: Qt is handed the program's name alone, which an exec with an
// empty argument list leaves out.
int main(int argc, char** argv) {
  // Before Qt starts any thread, so that none of them is ended by one of these signals.
  kelvra::posix::EndingSignals ending_signals;
  char fallback_name[] = "kelvra-panel";
  int qt_argc = 1;
  char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
  QApplication application(qt_argc, qt_argv);
  application.setWindowIcon(kelvra::window::application_icon());

  const std::unique_ptr<kelvra::serial::PortLayer> ports = kelvra::serial::make_served_port_layer();
  kelvra::window::TForm1 Form1(*ports, kelvra::window::desktop_channel());
  Form1.move(Form1.screen()->availableGeometry().center() - Form1.rect().center());
  Form1.show();
  const kelvra::window::OrderlyEnd orderly_end(ending_signals, Form1);
  return application.exec();
}
