// The real program under an X server (run it with xvfb-run), measured against floors in the same
// run (floor_window.cpp): a bare Qt window of the panel's size for the start, and the same window
// doing the least work a faithful panel must do with the port open. They take turns, round after
// round, under the same X server, so that the figures are ratios taken under the same load: how
// long from the exec until the window is mapped, and with the port open, the refresh on and the
// simulated module answering, the resident size and the processor time of the program and of the
// X server. One input of the module changes from reply to reply, the same for both: input 1 on,
// then off, then input 2 on, and so along 1 to 20. The operator's part in the panel is played with
// xdotool: the port's name typed into "PORTA:", then clicks on "Abrir porta COM" and "Atualizar".
//
//   xvfb-run -a kelvra_bench_real_program [rounds] [seconds] [program]
//
// 7 rounds of 10 s unless told; the program is the panel of this build unless another build's is
// named, for a figure before and after a change.

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Where the operator clicks, in the window's own coordinates, from the window's design, and the
// window's size, which the floor takes.
struct Targets {
  QPoint edit3;
  QPoint button19;
  QPoint button3;
  QSize size;
  std::string panel = KELVRA_PANEL_PROGRAM;
};

Targets click_targets() {
  kelvra::bench::PtyWindow window;
  const kelvra::window::TForm1& form = *window.form;
  const auto centre = [&form](const QWidget* control) {
    return control->mapTo(&form, control->rect().center());
  };
  return {.edit3 = centre(form.Edit3),
          .button19 = centre(form.Button19),
          .button3 = centre(form.Button3),
          .size = form.size()};
}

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

bool click(unsigned long window, QPoint at) {
  return run({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
              std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
             5s) == 0;
}

bool type_into(unsigned long window, QPoint field, const std::string& text) {
  return click(window, field) && run({"xdotool", "key", "ctrl+a"}, 5s) == 0 &&
         run({"xdotool", "type", "--delay", "5", text}, 10s) == 0;
}

// With KELVRA_BENCH_CALLGRIND set to a folder, the programs with the port open run under callgrind,
// which counts their instructions over the measured seconds alone (zeroed at the start, dumped at
// the end): a figure that does not move with the machine's load, where the processor times do.
const char* callgrind_folder() {
  const char* folder = std::getenv("KELVRA_BENCH_CALLGRIND");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

std::vector<std::string> under_callgrind(std::vector<std::string> args) {
  const char* folder = callgrind_folder();
  if (folder == nullptr) return args;
  args.insert(args.begin(), {"valgrind", "--tool=callgrind", "--quiet",
                             std::string("--callgrind-out-file=") + folder + "/callgrind.%p"});
  return args;
}

// The instructions of the dump that `callgrind_control -d` made of process `pid`.
std::optional<double> dumped_instructions(pid_t pid) {
  const std::string prefix = std::string(callgrind_folder()) + "/callgrind." + std::to_string(pid);
  for (const std::string& name : {prefix + ".1", prefix}) {
    std::ifstream dump(name);
    for (std::string line; std::getline(dump, line);) {
      if (line.rfind("summary: ", 0) == 0 || line.rfind("totals: ", 0) == 0) {
        return std::strtod(line.c_str() + line.find(' ') + 1, nullptr);
      }
    }
  }
  return std::nullopt;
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

// The bare floor is started only; the floor with the required work runs with the port open only.
enum class Program { Panel, Floor, RequiredFloor };

const char* name_of(Program program) {
  switch (program) {
    case Program::Panel:
      return "panel";
    case Program::Floor:
      return "floor";
    case Program::RequiredFloor:
      break;
  }
  return "required-work floor";
}

std::vector<std::string> command(Program program, const Targets& targets,
                                 const std::string& port = {}) {
  if (program == Program::Panel) return {targets.panel};
  std::vector<std::string> args{KELVRA_FLOOR_PROGRAM};
  if (program == Program::RequiredFloor) args.emplace_back("--required-work");
  args.push_back(std::to_string(targets.size.width()));
  args.push_back(std::to_string(targets.size.height()));
  if (!port.empty()) args.push_back(port);
  return args;
}

// Milliseconds from the exec until the program's window is mapped.
std::optional<double> time_to_map(kelvra::bench::XDisplay& display,
                                  const std::vector<std::string>& args) {
  display.forget_events();
  const auto exec_at = Clock::now();
  ChildProcess program = start(args, false);
  const auto window = display.wait_for_map(10s);
  if (!program.started() || !window) return std::nullopt;
  return kelvra::bench::milliseconds(Clock::now() - exec_at);
}

struct Open {
  double cpu_ms_per_10s = 0;
  double x_cpu_ms_per_10s = 0;
  double rss_kib = 0;
  double instructions_per_10s = 0;  // under callgrind only
  int commands = 0;
  int replies = 0;
  int boxes = 0;
};

// What changes at the module after each reply, for the next reply to show: one input (input 1 on,
// then off, then input 2, and so on), or, as in a busy plant, all 20 inputs and six outputs
// spread over the three output bytes.
enum class Feed { OneInput, Heavy };

const char* name_of(Feed feed) {
  return feed == Feed::OneInput ? "one input a reply" : "20 inputs and 6 outputs a reply";
}

std::string change_text(Feed feed, int change) {
  const bool active = change % 2 == 0;
  if (feed == Feed::OneInput) {
    return "in " + std::to_string(change / 2 % 20 + 1) + (active ? " 1\n" : " 0\n");
  }
  std::string text = active ? "in all 1\n" : "in all 0\n";
  for (const int n : {1, 4, 8, 12, 16, 20}) {
    text += "out " + std::to_string(n) + (active ? " 1\n" : " 0\n");
  }
  return text;
}

// Reads the module's log until `until`, counting the commands it received and the replies it sent,
// and changes the module after each reply.
void follow(ChildProcess& module, Feed feed, Clock::time_point until, Open* counts, int* changes) {
  while (Clock::now() < until) {
    const auto line = module.error_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    if (counts != nullptr) {
      counts->commands += line && is_command(*line);
      counts->replies += line && is_reply(*line);
    }
    if (line && is_reply(*line)) module.write_input(change_text(feed, (*changes)++));
  }
}

// The program with the port open on the simulated module and the refresh on, for `seconds`.
std::optional<Open> open_port(kelvra::bench::XDisplay& display, Program program, Feed feed,
                              const Targets& targets, int seconds, pid_t x_server) {
  ChildProcess module({KELVRA_MODULE_PROGRAM, "-v"},
                      {.environment = program_environment(), .pipe_input = true, .grace = 2s});
  const auto port = module.output_line(5s);
  if (!port) {
    std::fprintf(stderr, "the simulated module gave no port\n");
    return std::nullopt;
  }
  display.forget_events();
  ChildProcess child = start(under_callgrind(command(program, targets, *port)), false);
  const auto window = display.wait_for_map(callgrind_folder() ? 60s : 10s);
  if (!window) {
    std::fprintf(stderr, "the %s's window did not come up\n", name_of(program));
    return std::nullopt;
  }
  if (program == Program::Panel) {
    if (!type_into(*window, targets.edit3, *port) || !click(*window, targets.button19) ||
        !command_seen(module, 3s)) {
      std::fprintf(stderr, "the port %s was not opened through the window\n", port->c_str());
      return std::nullopt;
    }
    if (!click(*window, targets.button3)) {
      std::fprintf(stderr, "the refresh was not switched on\n");
      return std::nullopt;
    }
  }
  if (!command_seen(module, 3s)) {
    std::fprintf(stderr, "the %s sent no status request\n", name_of(program));
    return std::nullopt;
  }
  // The start and the operator's clicks are over before the figures are taken.
  int changes = 0;
  follow(module, feed, Clock::now() + 3s, nullptr, &changes);

  Open open;
  const auto start = Clock::now();
  const double cpu_before = kelvra::bench::run_time_seconds(child.pid()).value_or(0);
  const double x_before = kelvra::bench::run_time_seconds(x_server).value_or(0);
  const std::string pid = std::to_string(child.pid());
  if (callgrind_folder()) run({"callgrind_control", "-z", pid}, 30s);
  follow(module, feed, start + std::chrono::seconds(seconds), &open, &changes);
  const double per_10s = 10.0 / std::chrono::duration<double>(Clock::now() - start).count();
  open.cpu_ms_per_10s =
      (kelvra::bench::run_time_seconds(child.pid()).value_or(0) - cpu_before) * 1000 * per_10s;
  open.x_cpu_ms_per_10s =
      (kelvra::bench::run_time_seconds(x_server).value_or(0) - x_before) * 1000 * per_10s;
  open.rss_kib = static_cast<double>(kelvra::bench::resident_kib(child.pid()).value_or(0));
  if (callgrind_folder()) {
    run({"callgrind_control", "-d", pid}, 30s);
    open.instructions_per_10s = dumped_instructions(child.pid()).value_or(0) * per_10s;
  }
  if (child.wait(0ms)) {
    std::fprintf(stderr, "the %s ended during the run\n", name_of(program));
    return std::nullopt;
  }
  // Any box the program showed would have been mapped as a window of its own.
  while (display.wait_for_map(0ms)) ++open.boxes;
  return open;
}

double median(std::vector<double> values) {
  return values.empty() ? 0 : kelvra::bench::spread(std::move(values)).median;
}

struct Figures {
  std::vector<double> mapped;
  std::vector<double> rss;
  std::vector<double> cpu;
  std::vector<double> x_cpu;
  std::vector<double> both;
  std::vector<double> instructions;
  int commands = 0;
  int replies = 0;
  int boxes = 0;
};

void print_row(const char* what, double panel, double floor, const char* goal) {
  std::printf("%-44s %10.1f %10.1f %8.2f   %s\n", what, panel, floor,
              floor > 0 ? panel / floor : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  constexpr int kStartsPerRound = 3;
  if (rounds <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: %s [rounds] [seconds] [program]\n", argv[0]);
    return 2;
  }
  auto display = kelvra::bench::XDisplay::open();
  const auto x_server = kelvra::bench::x_server_pid();
  if (!display || !x_server) {
    std::fprintf(stderr, "no X server of this machine: run this under xvfb-run -a\n");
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
  Targets targets = click_targets();
  if (argc > 3) targets.panel = argv[3];

  Figures figures[3];
  const auto figures_of = [&figures](Program program) -> Figures& {
    return figures[static_cast<int>(program)];
  };
  // With the port open, for each feed, the panel [0] and the required-work floor [1].
  constexpr Feed kFeeds[] = {Feed::OneInput, Feed::Heavy};
  Figures opened[2][2];
  for (int round = 0; round < rounds; ++round) {
    // Each round the other one goes first, so that neither always follows the other's traces.
    const bool panel_first = round % 2 == 0;
    for (const Program program : {panel_first ? Program::Panel : Program::Floor,
                                  panel_first ? Program::Floor : Program::Panel}) {
      for (int start = 0; start < kStartsPerRound; ++start) {
        const auto mapped = time_to_map(*display, command(program, targets));
        if (!mapped) {
          std::fprintf(stderr, "the %s's window did not come up\n", name_of(program));
          return 1;
        }
        figures_of(program).mapped.push_back(*mapped);
      }
    }
    for (int feed = 0; feed < 2; ++feed) {
      for (const Program program : {panel_first ? Program::Panel : Program::RequiredFloor,
                                    panel_first ? Program::RequiredFloor : Program::Panel}) {
        const auto open = open_port(*display, program, kFeeds[feed], targets, seconds, *x_server);
        if (!open) return 1;
        Figures& f = opened[feed][program == Program::Panel ? 0 : 1];
        f.rss.push_back(open->rss_kib);
        f.cpu.push_back(open->cpu_ms_per_10s);
        f.x_cpu.push_back(open->x_cpu_ms_per_10s);
        f.both.push_back(open->cpu_ms_per_10s + open->x_cpu_ms_per_10s);
        f.instructions.push_back(open->instructions_per_10s / 1e6);
        f.commands += open->commands;
        f.replies += open->replies;
        f.boxes += open->boxes;
      }
    }
  }

  const Figures& panel = figures_of(Program::Panel);
  const Figures& floor = figures_of(Program::Floor);
  std::printf(
      "%s against floors of its size, %d rounds taken in turn under the same X server:\n"
      "the start against a bare Qt window (%d starts each); with the port open on the simulated\n"
      "module and the refresh on, %d s a round for each feed, against the same window doing the\n"
      "required work. Medians.\n",
      targets.panel.c_str(), rounds, rounds * kStartsPerRound, seconds);
  std::printf("%-44s %10s %10s %8s   %s\n", "", "panel", "floor", "ratio", "goal");
  print_row("exec to window mapped (ms)", median(panel.mapped), median(floor.mapped), "<= 1.1");
  for (int feed = 0; feed < 2; ++feed) {
    const Figures& open = opened[feed][0];
    const Figures& required = opened[feed][1];
    std::printf("feed: %s\n", name_of(kFeeds[feed]));
    print_row("VmRSS, port open (KiB)", median(open.rss), median(required.rss), "<= 1.05");
    print_row("processor time per 10 s, program (ms)", median(open.cpu), median(required.cpu),
              "<= 1.2");
    print_row("processor time per 10 s, X server (ms)", median(open.x_cpu), median(required.x_cpu),
              "<= 1.2");
    print_row("processor time per 10 s, both (ms)", median(open.both), median(required.both),
              "<= 1.2");
    if (callgrind_folder()) {
      print_row("instructions per 10 s, program (millions)", median(open.instructions),
                median(required.instructions), "<= 1.2");
    }
    // Each round's own ratio, taken under that round's load: their spread shows the noise.
    std::vector<double> ratios;
    for (std::size_t round = 0; round < open.both.size(); ++round) {
      if (required.both[round] > 0) ratios.push_back(open.both[round] / required.both[round]);
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) {
      std::printf(
          "processor time, both, ratio of each round: %.2f lowest, %.2f median, %.2f highest\n",
          ratios.front(), median(ratios), ratios.back());
    }
    std::printf(
        "commands the module received: panel %d, floor %d; replies sent: panel %d, floor %d\n",
        open.commands, required.commands, open.replies, required.replies);
    std::printf("boxes shown by the panel: %d\n", open.boxes);
  }
  return 0;
}
