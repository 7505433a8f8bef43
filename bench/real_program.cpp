// The real program under an X server (run it with xvfb-run): how long from the exec until its
// window is mapped, and the processor time and resident size of an open panel with the refresh on
// while the simulated module answers. The operator's part is played with xdotool: the port's name
// typed into "PORTA:", then clicks on "Abrir porta COM" and "Atualizar".
//
//   xvfb-run -a kelvra_bench_real_program [starts] [seconds]     (20 starts, 60 s unless told)

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "bench/pty_window.hpp"
#include "bench/x_display.hpp"
#include "posix/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;
using kelvra::posix::ChildProcess;

// The children see the X server, whatever platform this program's own Qt uses.
std::vector<std::string> program_environment() {
  return kelvra::posix::environment_without({"QT_QPA_PLATFORM"});
}

// A started program whose standard streams are this program's, or kept for reading.
ChildProcess start(const std::vector<std::string>& args, bool keep_streams) {
  return ChildProcess(args, {.environment = program_environment(),
                             .keep_output = keep_streams,
                             .keep_errors = keep_streams,
                             .grace = 2s});
}

// Runs a program to its end, its output unread; its exit status, or nothing if it could not run
// or took too long.
std::optional<int> run(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  ChildProcess child(args, {.keep_errors = false, .grace = 2s});
  if (!child.started()) return std::nullopt;
  return child.wait(timeout);
}

// Where the operator clicks, in the window's own coordinates, from the window's design.
struct Targets {
  QPoint edit3;
  QPoint button19;
  QPoint button3;
};

Targets click_targets() {
  kelvra::bench::PtyWindow window;
  const kelvra::window::TForm1& form = *window.form;
  const auto centre = [&form](const QWidget* control) {
    return control->mapTo(&form, control->rect().center());
  };
  return {centre(form.Edit3), centre(form.Button19), centre(form.Button3)};
}

bool click(unsigned long window, QPoint at) {
  return run({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
              std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
             5s) == 0;
}

bool type_into(unsigned long window, QPoint field, const std::string& text) {
  return click(window, field) && run({"xdotool", "key", "ctrl+a"}, 5s) == 0 &&
         run({"xdotool", "type", "--delay", "5", text}, 10s) == 0;
}

bool is_command(const std::string& line) {
  return line.rfind("rx ", 0) == 0;
}

bool is_reply(const std::string& line) {
  return line.rfind("tx ", 0) == 0;
}

// Waits for the simulated module to log a command.
bool command_seen(ChildProcess& module, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto line = module.error_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (line && is_command(*line)) return true;
  }
  return false;
}

int start_up(kelvra::bench::XDisplay& display, int starts) {
  std::vector<double> mapped;
  for (int run = 0; run < starts; ++run) {
    display.forget_events();
    const auto exec_at = Clock::now();
    ChildProcess panel = start({KELVRA_PANEL_PROGRAM}, false);
    const auto window = display.wait_for_map(10s);
    if (!panel.started() || !window) {
      std::fprintf(stderr, "the program's window did not come up\n");
      return 1;
    }
    mapped.push_back(kelvra::bench::milliseconds(Clock::now() - exec_at));
  }
  const auto s = kelvra::bench::spread(mapped);
  std::printf("Start-up of %s on the X server (ms)\n", KELVRA_PANEL_PROGRAM);
  std::printf("%-36s %9s %9s %9s\n", "", "median", "p99", "max");
  std::printf("%-36s %9.2f %9.2f %9.2f\n",
              ("exec to window mapped, " + std::to_string(starts) + " starts").c_str(), s.median,
              s.p99, s.max);
  return 0;
}

int open_panel(kelvra::bench::XDisplay& display, const Targets& targets, int seconds) {
  ChildProcess module = start({KELVRA_MODULE_PROGRAM, "-v"}, true);
  const auto port = module.output_line(5s);
  if (!port) {
    std::fprintf(stderr, "the simulated module gave no port\n");
    return 1;
  }
  display.forget_events();
  ChildProcess panel = start({KELVRA_PANEL_PROGRAM}, false);
  const auto window = display.wait_for_map(10s);
  if (!window) {
    std::fprintf(stderr, "the program's window did not come up\n");
    return 1;
  }
  if (!type_into(*window, targets.edit3, *port) || !click(*window, targets.button19) ||
      !command_seen(module, 3s)) {
    std::fprintf(stderr, "the port %s was not opened through the window\n", port->c_str());
    return 1;
  }
  if (!click(*window, targets.button3) || !command_seen(module, 3s)) {
    std::fprintf(stderr, "the refresh did not start\n");
    return 1;
  }

  const auto start = Clock::now();
  const double panel_cpu_before = kelvra::bench::cpu_seconds(panel.pid()).value_or(0);
  const double module_cpu_before = kelvra::bench::cpu_seconds(module.pid()).value_or(0);
  const long rss_before = kelvra::bench::resident_kib(panel.pid()).value_or(0);
  const auto end = start + std::chrono::seconds(seconds);
  int commands = 0;
  int replies = 0;
  while (Clock::now() < end) {
    const auto line = module.error_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    commands += line && is_command(*line);
    replies += line && is_reply(*line);
  }
  const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
  const double panel_cpu = kelvra::bench::cpu_seconds(panel.pid()).value_or(0) - panel_cpu_before;
  const double module_cpu =
      kelvra::bench::cpu_seconds(module.pid()).value_or(0) - module_cpu_before;
  const long rss_after = kelvra::bench::resident_kib(panel.pid()).value_or(0);
  if (panel.wait(0ms)) {
    std::fprintf(stderr, "the program ended during the run\n");
    return 1;
  }
  // Any box the program showed would have been mapped as a window of its own.
  int boxes = 0;
  while (display.wait_for_map(0ms)) ++boxes;

  std::printf("Open panel on %s, refresh on, simulated module answering, %d s\n", port->c_str(),
              seconds);
  std::printf("  commands the module received: %d (%.1f per minute), replies sent: %d\n", commands,
              commands / minutes, replies);
  std::printf("  boxes shown by the program: %d\n", boxes);
  std::printf(
      "  processor time, user + system, per minute: panel %.3f s (%.2f %% of one core), "
      "module %.3f s\n",
      panel_cpu / minutes, panel_cpu / minutes / 60.0 * 100.0, module_cpu / minutes);
  std::printf("  panel VmRSS: %ld KiB at the start, %ld KiB at the end (%+ld)\n", rss_before,
              rss_after, rss_after - rss_before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 20;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (starts <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: %s [starts] [seconds]\n", argv[0]);
    return 2;
  }
  auto display = kelvra::bench::XDisplay::open();
  if (!display) {
    std::fprintf(stderr, "no X server: run this under xvfb-run -a\n");
    return 1;
  }
  if (run({"xdotool", "version"}, 5s) != 0) {
    std::fprintf(stderr, "xdotool is needed (Debian package xdotool)\n");
    return 1;
  }
  kelvra::bench::prefer_offscreen_platform();
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  if (!kelvra::bench::enter_samples_folder()) return 1;
  const Targets targets = click_targets();

  const int started = start_up(*display, starts);
  if (started != 0) return started;
  return open_panel(*display, targets, seconds);
}
