// Start-up of the window offscreen, and the opening of the port.
//
// Cold: this program starts itself anew, each copy doing what the program's main does (the
// application, the real port layer, TForm1, shown in the middle of the screen) and reporting when
// each step was done; the times run from just before the exec to the end of the window's first
// paint. Warm: in one process, TForm1 built, shown and painted again and again, and after each,
// "Abrir porta COM" clicked with a pseudo-terminal's name in "PORTA:" until the first command
// frame has reached the module's end.
//
//   kelvra_bench_startup [runs]      (20 cold starts and 200 warm ones unless told)

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/figures.hpp"
#include "bench/pty_window.hpp"
#include "posix/child_process.hpp"
#include "serial/system_port.hpp"
#include "window/operator_channel.hpp"
#include "window/pictures/builtin_pictures.hpp"

namespace {

using kelvra::bench::Clock;
using kelvra::bench::milliseconds;

constexpr const char* kChildFlag = "--start-once";

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One start as the program's main makes it; prints the steady clock at each step's end.
int start_once(char* program) {
  const long long entered = now_ns();
  kelvra::bench::prefer_offscreen_platform();
  int qt_argc = 1;
  char* qt_argv[] = {program, nullptr};
  QApplication application(qt_argc, qt_argv);
  application.setWindowIcon(kelvra::window::application_icon());
  const long long application_made = now_ns();
  const auto ports = kelvra::serial::make_port_layer();
  kelvra::window::TForm1 Form1(*ports, kelvra::window::desktop_channel());
  const long long form_made = now_ns();
  Form1.move(Form1.screen()->availableGeometry().center() - Form1.rect().center());
  kelvra::bench::show_painted(Form1);
  const long long painted = now_ns();
  std::printf("%lld %lld %lld %lld\n", entered, application_made, form_made, painted);
  std::fflush(stdout);
  return 0;
}

struct ColdStart {
  double to_main = 0;
  double application = 0;
  double form = 0;
  double shown = 0;
};

bool start_cold(ColdStart& times) {
  const auto exec_at = Clock::now();
  kelvra::posix::ChildProcess copy({"/proc/self/exe", kChildFlag},
                                   {.keep_errors = false, .grace = std::chrono::seconds(2)});
  const auto line = copy.output_line(std::chrono::seconds(10));
  if (!line || copy.wait(std::chrono::seconds(5)) != 0) return false;
  long long at[4];
  if (std::sscanf(line->c_str(), "%lld %lld %lld %lld", &at[0], &at[1], &at[2], &at[3]) != 4) {
    return false;
  }
  const long long exec_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(exec_at.time_since_epoch()).count();
  const auto since_exec = [exec_ns](long long t) { return static_cast<double>(t - exec_ns) / 1e6; };
  times = {since_exec(at[0]), since_exec(at[1]), since_exec(at[2]), since_exec(at[3])};
  return true;
}

void print(const char* name, const std::vector<double>& samples) {
  const auto s = kelvra::bench::spread(samples);
  std::printf("%-44s %9.2f %9.2f %9.2f\n", name, s.median, s.p99, s.max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return start_once(argv[0]);
  const int cold_runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const int warm_runs = 10 * cold_runs;
  if (cold_runs <= 0) {
    std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
    return 2;
  }
  if (!kelvra::bench::enter_samples_folder()) return 1;

  std::vector<double> to_main, application, form, shown;
  for (int run = 0; run < cold_runs; ++run) {
    ColdStart times;
    if (!start_cold(times)) {
      std::fprintf(stderr, "a cold start failed\n");
      return 1;
    }
    to_main.push_back(times.to_main);
    application.push_back(times.application);
    form.push_back(times.form);
    shown.push_back(times.shown);
  }

  kelvra::bench::prefer_offscreen_platform();
  int qt_argc = 1;
  QApplication application_here(qt_argc, argv);
  std::vector<double> built, painted, opened;
  int opened_as_expected = 0;
  for (int run = 0; run < warm_runs; ++run) {
    const auto start = Clock::now();
    kelvra::bench::PtyWindow window;
    const auto made = Clock::now();
    window.show();
    const auto shown_at = Clock::now();
    const auto click = Clock::now();
    opened_as_expected += window.open_port();
    const auto first_frame = Clock::now();
    built.push_back(milliseconds(made - start));
    painted.push_back(milliseconds(shown_at - start));
    opened.push_back(milliseconds(first_frame - click));
  }

  std::printf("Start-up offscreen (times in ms)\n");
  const std::string cold = "from exec, " + std::to_string(cold_runs) + " cold starts";
  std::printf("%-44s %9s %9s %9s\n", cold.c_str(), "median", "p99", "max");
  print("  main entered (loading, relocation)", to_main);
  print("  QApplication made", application);
  print("  TForm1 made", form);
  print("  window shown, first paint done", shown);
  std::printf("in one process, %d times\n", warm_runs);
  print("  TForm1 made", built);
  print("  TForm1 made, shown, first paint done", painted);
  print("  Button19Click to first frame at the module", opened);
  std::printf("  port opened and first frame received: %d/%d\n", opened_as_expected, warm_runs);
  return 0;
}
