// The floors that the real program is measured against: a bare Qt window of the panel's size with
// about the panel's set of widgets and its captions, that opens the serial port it is given (raw
// 9600 8N1) and asks for the status every 600 ms.
//
// Bare, it shows the bytes it reads every 250 ms and does nothing else: it reads no picture file
// and decodes nothing.
//
// With --required-work it does, as cheaply as Qt allows, the least that a faithful panel must do:
// each 250 ms tick one read bounded by a 15 ms wait; for each whole frame a stat of the four
// picture files (a file that changed is read again), a repaint of the indicators that changed, one
// beep per active input, the received cells that changed and the count; and each status request
// carries the outputs of the last whole reply, as a faithful panel's does, and its sent cells that
// changed are shown. What the panel costs beyond it is the panel's own work.
//
//   kelvra_bench_floor_window [--required-work] WIDTH HEIGHT [PORT]

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kBytes = 14;
// The panel's status request as it sends it with the window's design values.
constexpr std::array<std::uint8_t, kBytes> kStatusRequest{10, 0, 0, 0, 0, 10, 0,
                                                          0,  0, 0, 0, 0, 9,  163};

// CRC-16/UMTS of bytes 0 to 11, into bytes 12 and 13, high byte first.
void close_frame(std::array<std::uint8_t, kBytes>& frame) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (frame[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
  }
  frame[12] = static_cast<std::uint8_t>(crc >> 8);
  frame[13] = static_cast<std::uint8_t>(crc & 0xff);
}

// Shows the bytes of `frame` that differ from `cells`, or all of them when `any` is false.
void show_changed(QTableWidget* row, const std::array<std::uint8_t, kBytes>& frame,
                  std::array<std::uint8_t, kBytes>& cells, bool& any) {
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (any && cells[i] == frame[i]) continue;
    row->item(0, static_cast<int>(i))->setText(QString::number(frame[i]));
  }
  cells = frame;
  any = true;
}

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

// The indicators' pictures from the working directory, each read again when a stat of its file
// says it changed; a picture that cannot be read is drawn grey.
class Pictures {
 public:
  enum Which { kActive, kInactive, kOn, kOff, kCount };

  Pictures() {
    for (int which = 0; which < kCount; ++which) read(which);
  }

  // One stat per file, as a panel that shows changed files at the next reply must at least make.
  void look() {
    for (int which = 0; which < kCount; ++which) {
      struct stat status {};
      const bool found = ::stat(kNames[which], &status) == 0;
      if (!found ||
          std::memcmp(&status.st_mtim, &seen_[which].st_mtim, sizeof status.st_mtim) != 0 ||
          status.st_ino != seen_[which].st_ino || status.st_size != seen_[which].st_size) {
        read(which);
      }
    }
  }

  const QPixmap& operator[](int which) const { return pixmaps_[which]; }

 private:
  static constexpr const char* kNames[kCount] = {"eon.ico", "eoff.ico", "on.bmp", "off.bmp"};

  void read(int which) {
    ::stat(kNames[which], &seen_[which]);
    QPixmap pixmap(QString::fromLatin1(kNames[which]));
    if (pixmap.isNull()) {
      pixmap = QPixmap(16, 16);
      pixmap.fill(Qt::gray);
    }
    pixmaps_[which] = pixmap;
  }

  QPixmap pixmaps_[kCount];
  struct stat seen_[kCount] {};
};

// The bit of point N (1 to 20) in three bytes from `first`: 1 to 4 in the first byte's low bits,
// 5 to 12 in the second, 13 to 20 in the third.
bool bit(const std::array<std::uint8_t, kBytes>& frame, std::size_t first, int n) {
  const int at = n <= 4 ? n - 1 : (n + 3);
  return ((frame[first + static_cast<std::size_t>(at / 8)] >> (at % 8)) & 1) != 0;
}

// Reads up to a whole frame into `frame` from `have` on, waiting at most 15 ms in all.
void read_bounded(int port, std::array<std::uint8_t, kBytes>& frame, std::size_t& have) {
  constexpr int kWaitMs = 15;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const ssize_t got = ::read(port, frame.data() + have, frame.size() - have);
    if (got > 0) have += static_cast<std::size_t>(got);
    if (have == frame.size() || (got < 0 && errno != EAGAIN)) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long waited =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= kWaitMs) return;
    pollfd wait{.fd = port, .events = POLLIN, .revents = 0};
    if (::poll(&wait, 1, static_cast<int>(kWaitMs - waited)) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool required_work = argc > 1 && std::strcmp(argv[1], "--required-work") == 0;
  if (required_work) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--required-work] WIDTH HEIGHT [PORT]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  QWidget window;
  window.resize(std::atoi(argv[1]), std::atoi(argv[2]));

  auto* top = new QLabel(QStringLiteral("PORTA:"), &window);
  top->move(16, 12);
  (new QLineEdit(QStringLiteral("COM6"), &window))->setGeometry(70, 8, 120, 24);
  (new QPushButton(QStringLiteral("Abrir porta COM"), &window))->setGeometry(200, 8, 120, 24);

  auto* outputs =
      new QGroupBox(QStringLiteral(" Acionamento por botões de comando individuais: "), &window);
  outputs->setGeometry(8, 40, 300, 520);
  (new QCheckBox(QStringLiteral("Comando Binário (Funções 15 e 17)"), outputs))->move(10, 20);
  (new QRadioButton(QStringLiteral("Função Liga/Desliga"), outputs))->move(10, 44);
  (new QRadioButton(QStringLiteral("Função Pulsar"), outputs))->move(120, 44);
  (new QLineEdit(QStringLiteral("1"), outputs))->setGeometry(220, 44, 60, 22);
  QPixmap picture(16, 16);
  picture.fill(Qt::darkGray);
  std::vector<QPushButton*> output_buttons;
  for (int n = 0; n < 22; ++n) {
    auto* button = new QPushButton(QStringLiteral("SAÍDA %1").arg(n + 1), outputs);
    button->setIcon(picture);
    button->setGeometry(10 + (n % 2) * 140, 76 + (n / 2) * 38, 130, 34);
    output_buttons.push_back(button);
  }

  auto* inputs = new QGroupBox(QStringLiteral(" Entradas digitais: "), &window);
  inputs->setGeometry(316, 40, 280, 520);
  QPixmap input_picture(32, 32);
  input_picture.fill(Qt::gray);
  std::vector<QLabel*> input_images;
  for (int n = 0; n < 20; ++n) {
    const int x = 10 + (n / 10) * 135;
    const int y = 24 + (n % 10) * 42;
    auto* image = new QLabel(inputs);
    image->setPixmap(input_picture);
    image->setGeometry(x, y, 33, 33);
    input_images.push_back(image);
    (new QLabel(QStringLiteral("ENTRADA %1").arg(n + 1), inputs))->move(x + 38, y + 8);
  }
  (new QPushButton(QStringLiteral("Atualizar"), inputs))->setGeometry(10, 450, 100, 26);

  (new QLabel(QStringLiteral("Enviados"), &window))->move(16, 566);
  QTableWidget* sent = byte_row(&window, 584);
  (new QLabel(QStringLiteral("Recebidos (retorno do módulo)"), &window))->move(16, 618);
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
  if (!required_work) {
    QObject::connect(&refresh, &QTimer::timeout, [port] {
      if (::write(port, kStatusRequest.data(), kStatusRequest.size()) < 0) return;
    });
  }
  QTimer poll;
  poll.setInterval(250);
  if (!required_work) {
    QObject::connect(&poll, &QTimer::timeout, [port, received, count] {
      std::array<std::uint8_t, kBytes> bytes{};
      const ssize_t got = ::read(port, bytes.data(), bytes.size());
      if (got <= 0) return;
      count->setText(QString::number(got));
      for (int column = 0; column < got; ++column) {
        received->item(0, column)->setText(
            QString::number(bytes[static_cast<std::size_t>(column)]));
      }
    });
  }

  // What the required work keeps between ticks: the frame being read and what is shown.
  struct Shown {
    std::array<std::uint8_t, kBytes> frame{};
    std::size_t have = 0;
    std::array<std::uint8_t, kBytes> cells{};
    bool any_cells = false;
    std::array<std::uint8_t, kBytes> request = kStatusRequest;
    std::array<std::uint8_t, kBytes> sent_cells{};
    bool any_sent = false;
    std::array<int, 40> states{};  // inputs then outputs; -1 until drawn
  };
  Shown shown;
  shown.states.fill(-1);
  std::unique_ptr<Pictures> pictures;
  if (required_work) {
    pictures = std::make_unique<Pictures>();
    QObject::connect(&refresh, &QTimer::timeout, [&] {
      if (::write(port, shown.request.data(), shown.request.size()) < 0) return;
      show_changed(sent, shown.request, shown.sent_cells, shown.any_sent);
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
      read_bounded(port, shown.frame, shown.have);
      if (shown.have < shown.frame.size()) return;
      shown.have = 0;
      const auto& frame = shown.frame;
      count->setText(QStringLiteral("14"));
      show_changed(received, frame, shown.cells, shown.any_cells);
      std::copy(frame.begin() + 3, frame.begin() + 6, shown.request.begin() + 2);
      close_frame(shown.request);
      pictures->look();
      for (int n = 1; n <= 20; ++n) {
        const bool active = bit(frame, 0, n);
        int& state = shown.states[static_cast<std::size_t>(n - 1)];
        if (state != int{active}) {
          input_images[static_cast<std::size_t>(n - 1)]->setPixmap(
              (*pictures)[active ? Pictures::kActive : Pictures::kInactive]);
          state = active;
        }
        if (active) QApplication::beep();
      }
      for (int n = 1; n <= 20; ++n) {
        const bool on = bit(frame, 3, n);
        int& state = shown.states[static_cast<std::size_t>(19 + n)];
        if (state != int{on}) {
          output_buttons[static_cast<std::size_t>(n - 1)]->setIcon(
              (*pictures)[on ? Pictures::kOn : Pictures::kOff]);
          state = on;
        }
      }
    });
  }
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
