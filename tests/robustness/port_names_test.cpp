/*
 * Runs the panel's opening sequence on names of files, devices, links and terminals, and checks
 * which of three endings each name gets. OddFiles supplies the unusual files and PtyPair a real
 * terminal. Each name is opened on a worker thread with a time limit, because a blocking open
 * would otherwise stall the whole run. A last test holds a terminal with one panel and tries it
 * from others, before and after the holder goes away.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "posix/scratch_folder.hpp"
#include "serial/system_port.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::panel {
namespace {

namespace fs = std::filesystem;
using serial::TermiosPortLayer;
using testing::FakePanelUi;
using testing::PtyPair;

// "Abrir porta COM" as the operator clicks it; true when the opening went through every step.
bool open_port(Panel& panel, FakePanelUi& ui) {
  // GroupBox2 becomes enabled only when the whole sequence succeeds; a file that opens but is no
  // terminal still gives false.
  panel.Button19Click();
  return ui.enabled[Control::GroupBox2];
}

// A call blocked in open() cannot be stopped from outside, so one that has not come back in time
// ends the test program with the row's name rather than leaving it hanging until a time-out.
template <typename Call>
void returns_within(std::chrono::seconds limit, const std::string& row, Call call) {
  // The promise is fulfilled only after the call returns, so a ready future means that the join
  // below will not block for long.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    call();
    done.set_value();
  });
  if (finished.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "Abre_Porta still hangs after %lld s on: %s\n",
                 static_cast<long long>(limit.count()), row.c_str());
    // Returning here is no option: the worker still refers to this function's locals and to the
    // caller's, and destroying a joinable std::thread ends the program anyway, without the row's
    // name.
    std::abort();
  }
  worker.join();
}

// A folder holding files of every kind that is no serial port.
class OddFiles {
 public:
  // Each entry stops an opening in its own way: "loop" points to itself, "dangling" to a name that
  // is never created, and "socket" is a bound socket, which open() refuses. The two regular files
  // and the FIFO can be opened but are no terminals.
  OddFiles() : dir_("kelvra-names-") {
    std::ofstream(dir_ / "regular") << "not a port";
    std::ofstream(dir_ / "pörtá€");
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir_ / "socket").string();
    // The address was zeroed and the copy leaves its last byte alone, so the path stays
    // terminated. A longer folder path would be cut short and the socket would get another name.
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // A copy would close the same socket descriptor a second time.
  OddFiles(const OddFiles&) = delete;
  OddFiles& operator=(const OddFiles&) = delete;
  ~OddFiles() { ::close(socket_); }

  std::string operator/(const char* name) const { return (dir_ / name).string(); }
  std::string dir() const { return dir_.path().string(); }

 private:
  posix::ScratchFolder dir_;
  int socket_ = -1;
};

enum class Outcome {
  Alerta,          // nothing opens: the open-failure box, Button19 and Edit3 untouched
  NotASerialPort,  // a file opens but is no terminal: the GetCommState message with the name
  Opens,
};

struct Row {
  std::string name;  // of the row
  std::string port;  // as typed into Edit3
  Outcome outcome;
};

// "/dev/" then "./" as often as it takes, then `tail`: a name of exactly `length` characters.
std::string long_path_to(const std::string& tail, std::size_t length) {
  // With "null" the path starts at 9 characters. For a length of 4096, 2043 rounds of "./" give
  // 4095 and the extra slash makes 4096; for 4095 no slash is needed. Neither addition changes
  // which file is named. The length must be at least that of "/dev/" plus the tail.
  std::string path = "/dev/";
  while (path.size() + tail.size() + 2 <= length) path += "./";
  if (path.size() + tail.size() < length) path += '/';
  return path + tail;
}

TEST(PortNames, EachNameGetsItsMessageOfTheOpenSequenceAndNothingHangs) {
  const OddFiles files;
  const PtyPair pty;
  const std::string pts = pty.slave_path();
  // "/dev/pts/7" gives "7", from which a second spelling of the same terminal is built.
  const std::string pts_number = pts.substr(pts.rfind('/') + 1);

  // PATH_MAX counts the closing NUL, so PATH_MAX - 1 characters is the longest name that can open.
  // The 12-character row holds "/dev/null", a NUL and "/x"; cut at the NUL it would open
  // /dev/null, so the alert shows that the whole name is looked at.
  const std::vector<Row> rows = {
      {"empty", "", Outcome::Alerta},
      {"one blank", " ", Outcome::Alerta},
      {"blanks", "   ", Outcome::Alerta},
      {"the usual name, absent here", "COM6", Outcome::Alerta},
      {"a nonexistent device", "/dev/ttyKELVRA99", Outcome::Alerta},
      {"a nonexistent bare device name", "ttyKELVRA99", Outcome::Alerta},
      {"a directory", files.dir(), Outcome::Alerta},
      {"a directory with a slash behind", "/dev/pts/", Outcome::Alerta},
      {"dot dot under /dev is the root folder", "..", Outcome::Alerta},
      {"a path through a file", "/dev/null/port", Outcome::Alerta},
      {"a symbolic link loop", files / "loop", Outcome::Alerta},
      {"a dangling symbolic link, as an unplugged adapter leaves", files / "dangling",
       Outcome::Alerta},
      {"a socket", files / "socket", Outcome::Alerta},
      {"a name component longer than any file's", "/tmp/" + std::string(300, 'a'), Outcome::Alerta},
      {"PATH_MAX characters", long_path_to("null", PATH_MAX), Outcome::Alerta},
      {"far beyond PATH_MAX", std::string(100'000, 'x'), Outcome::Alerta},
      {"non-ASCII letters", "COM\u00e9", Outcome::Alerta},
      {"bytes that are no UTF-8", "/dev/tty\xff\xfe", Outcome::Alerta},
      {"a NUL alone", std::string(1, '\0'), Outcome::Alerta},
      {"a network name in upper case is a device", "TCP://127.0.0.1:1", Outcome::Alerta},
      {"a network name short of a slash is a device", "tcp:/127.0.0.1:1", Outcome::Alerta},
      {"a NUL behind a file that opens", std::string("/dev/null\0/x", 12), Outcome::Alerta},
      {"/dev/null", "/dev/null", Outcome::NotASerialPort},
      {"/dev/zero", "/dev/zero", Outcome::NotASerialPort},
      {"a regular file", files / "regular", Outcome::NotASerialPort},
      {"a regular file with a non-ASCII name", files / "pörtá€", Outcome::NotASerialPort},
      {"a FIFO that nobody writes", files / "fifo", Outcome::NotASerialPort},
      {"a path with dot dot", "/dev/../dev/./null", Outcome::NotASerialPort},
      {"one character short of PATH_MAX", long_path_to("null", PATH_MAX - 1),
       Outcome::NotASerialPort},
      {"a terminal by a path with dot dot", "/dev/pts/../pts/" + pts_number, Outcome::Opens},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serial::SystemPortLayer ports;
    FakePanelUi ui;
    Panel panel(ui, ports);
    const serial::SerialLink& link = panel.link();
    ui.edit3 = row.port;
    bool opened = false;
    // The worker writes `opened` and is joined before returns_within comes back, so reading it
    // below is no data race.
    returns_within(std::chrono::seconds(5), row.name, [&] { opened = open_port(panel, ui); });

    EXPECT_EQ(link.CommPort(), row.port) << "the name is kept as typed";
    // The endings differ in what is held: after an alert there is no connection and the controls
    // are untouched, while a file that is no terminal stays open with Button19 and Edit3 disabled.
    switch (row.outcome) {
      case Outcome::Alerta:
        EXPECT_FALSE(opened);
        EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kOpenFailureText)});
        EXPECT_EQ(ui.log, std::vector<std::string>{"alerta"}) << "no control is touched";
        EXPECT_FALSE(link.holds_connection());
        break;
      case Outcome::NotASerialPort:
        EXPECT_FALSE(opened);
        EXPECT_TRUE(ui.alerts.empty());
        EXPECT_EQ(ui.messages,
                  std::vector<std::string>{std::string(kGetCommStateFailure) + row.port});
        EXPECT_FALSE(ui.enabled[Control::Button19]);
        EXPECT_FALSE(ui.enabled[Control::Edit3]);
        EXPECT_TRUE(link.holds_connection()) << "the file stays open, as the port would";
        break;
      case Outcome::Opens:
        EXPECT_TRUE(opened);
        EXPECT_TRUE(ui.alerts.empty() && ui.messages.empty());
        break;
    }
  }
}

// The claim must belong to the terminal and not to the spelling of its name, so the same path and
// a detour through ".." are both refused.
TEST(PortNames, APortHeldIsRefusedUnderEveryNameUntilItIsLetGo) {
  const PtyPair pty;
  const std::string pts = pty.slave_path();
  const std::string other_name = "/dev/pts/../pts/" + pts.substr(pts.rfind('/') + 1);
  TermiosPortLayer ports;

  FakePanelUi holding;
  // The holder lives on the heap so that it can be destroyed in mid-test. Its port layer and its
  // UI are declared earlier and outlive it.
  auto holder = std::make_unique<Panel>(holding, ports);
  holding.edit3 = pts;
  ASSERT_TRUE(open_port(*holder, holding));

  for (const std::string& name : {pts, other_name}) {
    SCOPED_TRACE(name);
    FakePanelUi ui;
    Panel second(ui, ports);
    ui.edit3 = name;
    EXPECT_FALSE(open_port(second, ui));
    EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kOpenFailureText)});
    EXPECT_TRUE(ui.enabled[Control::Button19]) << "the operator may try again";
  }

  // Destroying the panel is what lets the port go; the same name then opens for a new panel on the
  // same layer.
  holder.reset();
  FakePanelUi ui;
  Panel after(ui, ports);
  ui.edit3 = pts;
  EXPECT_TRUE(open_port(after, ui));
}

}  // namespace
}  // namespace kelvra::panel
