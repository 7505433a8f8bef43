// The floor that the real program is measured against: a bare Qt window of the panel's size with
// about the panel's set of widgets, that opens the serial port it is given, asks for the status
// every 600 ms and shows the bytes it reads every 250 ms. It reads no picture file, checks no
// frame and decodes nothing, so what the panel costs beyond it is the panel's own work.
//
//   kelvra_bench_floor_window WIDTH HEIGHT [PORT]

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBytes = 14;
// The panel's status request as it sends it with the window's design values.
constexpr std::array<std::uint8_t, kBytes> kStatusRequest{10, 0, 0, 0, 0, 10, 0,
                                                          0,  0, 0, 0, 0, 9,  163};

QTableWidget* byte_row(QWidget* parent, int y) {
  auto* grid = new QTableWidget(1, kBytes, parent);
  grid->setGeometry(16, y, 577, 28);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  for (int column = 0; column < kBytes; ++column) {
    grid->setColumnWidth(column, 40);
    grid->setItem(0, column, new QTableWidgetItem);
  }
  return grid;
}

// Raw 9600 8N1, as the panel sets its port.
int open_port(const char* name) {
  const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios settings{};
  if (::tcgetattr(fd, &settings) == 0) {
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT [PORT]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  QWidget window;
  window.resize(std::atoi(argv[1]), std::atoi(argv[2]));

  auto* top = new QLabel(QStringLiteral("PORTA:"), &window);
  top->move(16, 12);
  (new QLineEdit(QStringLiteral("COM6"), &window))->setGeometry(70, 8, 120, 24);
  (new QPushButton(QStringLiteral("Abrir porta"), &window))->setGeometry(200, 8, 120, 24);

  auto* outputs = new QGroupBox(QStringLiteral("Outputs"), &window);
  outputs->setGeometry(8, 40, 300, 520);
  (new QCheckBox(QStringLiteral("Binary"), outputs))->move(10, 20);
  (new QRadioButton(QStringLiteral("On / off"), outputs))->move(10, 44);
  (new QRadioButton(QStringLiteral("Pulse"), outputs))->move(120, 44);
  (new QLineEdit(QStringLiteral("1"), outputs))->setGeometry(220, 44, 60, 22);
  QPixmap picture(16, 16);
  picture.fill(Qt::darkGray);
  for (int n = 0; n < 22; ++n) {
    auto* button = new QPushButton(QStringLiteral("SAÍDA %1").arg(n + 1), outputs);
    button->setIcon(picture);
    button->setGeometry(10 + (n % 2) * 140, 76 + (n / 2) * 38, 130, 34);
  }

  auto* inputs = new QGroupBox(QStringLiteral("Inputs"), &window);
  inputs->setGeometry(316, 40, 280, 520);
  QPixmap input_picture(32, 32);
  input_picture.fill(Qt::gray);
  for (int n = 0; n < 20; ++n) {
    const int x = 10 + (n / 10) * 135;
    const int y = 24 + (n % 10) * 42;
    auto* image = new QLabel(inputs);
    image->setPixmap(input_picture);
    image->setGeometry(x, y, 33, 33);
    (new QLabel(QStringLiteral("ENTRADA %1").arg(n + 1), inputs))->move(x + 38, y + 8);
  }
  (new QPushButton(QStringLiteral("Atualizar"), inputs))->setGeometry(10, 450, 100, 26);

  (new QLabel(QStringLiteral("Sent"), &window))->move(16, 566);
  byte_row(&window, 584);
  (new QLabel(QStringLiteral("Received"), &window))->move(16, 618);
  auto* count = new QLabel(QStringLiteral("Quantidade"), &window);
  count->move(520, 618);
  QTableWidget* received = byte_row(&window, 636);

  const int port = argc > 3 ? open_port(argv[3]) : -1;
  if (argc > 3 && port < 0) {
    std::perror(argv[3]);
    return 1;
  }
  QTimer refresh;
  refresh.setInterval(600);
  QObject::connect(&refresh, &QTimer::timeout, [port] {
    if (::write(port, kStatusRequest.data(), kStatusRequest.size()) < 0) return;
  });
  QTimer poll;
  poll.setInterval(250);
  QObject::connect(&poll, &QTimer::timeout, [port, received, count] {
    std::array<std::uint8_t, kBytes> bytes{};
    const ssize_t got = ::read(port, bytes.data(), bytes.size());
    if (got <= 0) return;
    count->setText(QString::number(got));
    for (int column = 0; column < got; ++column) {
      received->item(0, column)->setText(QString::number(bytes[static_cast<std::size_t>(column)]));
    }
  });
  if (port >= 0) {
    refresh.start();
    poll.start();
  }

  window.move(window.screen()->availableGeometry().center() - window.rect().center());
  window.show();
  const int status = application.exec();
  if (port >= 0) ::close(port);
  return status;
}
