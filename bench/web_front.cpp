// kelvrad's HTTP front end as a browser and a script see it, with the simulated module (paced as
// at 9600 baud) and every client on the loopback interface.
//
// 1. An input changed at the module, then the event at a server-sent events client (kelvrad
//    polling every 40 ms, its default), beside the same change to `kelvra-ctl watch --events`
//    through the server's socket (its own polls every 20 ms, its shortest): median and p99 over
//    the changes.
// 2. GET /api/state on one kept connection: median and p99 (goal: 1 ms, served from the hub).
// 3. kelvrad's processor time over 10 s with no page open, then with ten open and idle.
//
//   kelvra_bench_web [changes] [requests]      (100 changes, 2000 requests unless told)

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.hpp"
#include "posix/child_process.hpp"
#include "posix/file_descriptor.hpp"
#include "posix/scratch_folder.hpp"
#include "tests/server/frame_client.hpp"
#include "tests/server/server_process.hpp"
#include "tests/support/sim_process.hpp"

namespace {

using namespace std::chrono_literals;
using kelvra::bench::Clock;
using kelvra::posix::FileDescriptor;

constexpr auto kWait = 5s;

int fail(const std::string& message) {
  std::fprintf(stderr, "kelvra_bench_web: %s\n", message.c_str());
  return 1;
}

FileDescriptor connect_to(std::uint16_t port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return FileDescriptor();
  }
  return socket;
}

bool send_all(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads from `fd` into `buffer` until it holds `end` past `from`, or the wait is over.
bool read_until(int fd, std::string& buffer, const std::string& end, std::size_t from = 0) {
  const auto deadline = Clock::now() + kWait;
  while (buffer.find(end, from) == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char bytes[4096];
    const ssize_t count = ::read(fd, bytes, sizeof bytes);
    if (count <= 0) return false;
    buffer.append(bytes, static_cast<std::size_t>(count));
  }
  return true;
}

// A client of GET /api/events that waits for a state whose input 5 is as asked.
class EventClient {
 public:
  explicit EventClient(std::uint16_t port) : socket_(connect_to(port)) {
    if (socket_) send_all(socket_.get(), "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  bool open() const { return static_cast<bool>(socket_); }

  std::optional<Clock::time_point> wait_input_5(bool active) {
    while (true) {
      const std::size_t data = buffer_.find("data: ", seen_);
      if (data == std::string::npos) {
        if (!read_until(socket_.get(), buffer_, "data: ", seen_)) return std::nullopt;
        continue;
      }
      if (!read_until(socket_.get(), buffer_, "\n", data)) return std::nullopt;
      const std::size_t end = buffer_.find('\n', data);
      const auto now = Clock::now();
      seen_ = end + 1;
      const auto state =
          nlohmann::json::parse(buffer_.substr(data + 6, end - data - 6), nullptr, false);
      if (state.is_object() && state.contains("inputs") && state["inputs"][4] == active) {
        return now;
      }
    }
  }

 private:
  FileDescriptor socket_;
  std::string buffer_;
  std::size_t seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvra;
  const int changes = argc > 1 ? std::atoi(argv[1]) : 100;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (changes < 1 || requests < 1) return fail("usage: kelvra_bench_web [changes] [requests]");

  posix::ScratchFolder folder("kelvra-bench-web-");
  const std::string link = folder / "COM6";
  sim::testing::SimProcess sim({"--link", link});
  if (!sim.read_line(kWait)) return fail("the simulator did not start");
  const std::uint16_t port = server::testing::free_tcp_port();
  server::testing::ServerProcess server({"--http", "127.0.0.1:" + std::to_string(port), link},
                                        folder.path().string());
  if (!server.wait_serving()) return fail("kelvrad did not start: " + server.error_text());

  // 1. The change to an event, beside the same to kelvra-ctl watch.
  EventClient events(port);
  if (!events.open() || !events.wait_input_5(false)) return fail("no first event");
  const auto change_input = [&sim](int i) {
    const bool on = i % 2 == 0;
    const auto changed = Clock::now();
    sim.write_input(on ? "in 5 1\n" : "in 5 0\n");
    return std::pair(on, changed);
  };
  const auto pause = [](int i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + i % 7 * 13));
  };
  std::vector<double> event_ms;
  for (int i = 0; i < changes; ++i) {
    const auto [on, changed] = change_input(i);
    const auto event = events.wait_input_5(on);
    if (!event) return fail("no event for change " + std::to_string(i));
    event_ms.push_back(bench::milliseconds(*event - changed));
    pause(i);
  }

  // kelvra-ctl's own status requests go through kelvrad's queue and so would speed up the events
  // too: it watches alone.
  posix::ChildProcess watch(
      {KELVRA_CTL_PROGRAM, "watch", "--events", "--interval", "20", "-p", link},
      {.environment = std::vector<std::string>{"KELVRA_RUN_DIR=" + folder.path().string()}});
  // kelvra-ctl says nothing at the start with --events: it is given time to find the server.
  std::this_thread::sleep_for(1s);
  std::vector<double> watch_ms;
  for (int i = changes; i < 2 * changes; ++i) {
    const auto [on, changed] = change_input(i);
    const auto line = watch.output_line(kWait);
    if (!line || line->find(on ? "in5 on" : "in5 off") == std::string::npos) {
      return fail("kelvra-ctl watch did not show change " + std::to_string(i));
    }
    watch_ms.push_back(bench::milliseconds(Clock::now() - changed));
    pause(i);
  }
  // Its polls would hold the line, and so the loop, in the figures below.
  watch.signal(SIGTERM);
  watch.wait(kWait);
  const bench::Spread event = bench::spread(event_ms);
  const bench::Spread watched = bench::spread(watch_ms);
  std::printf("input change to its event, %d changes: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
              changes, event.median, event.p99, event.max);
  std::printf(
      "the same to kelvra-ctl watch --events --interval 20: median %.1f ms, p99 %.1f ms, max "
      "%.1f ms\n",
      watched.median, watched.p99, watched.max);

  // 2. GET /api/state on one kept connection.
  const FileDescriptor client = connect_to(port);
  std::vector<double> get_ms;
  std::string answer;
  for (int i = 0; i < requests; ++i) {
    answer.clear();
    const auto start = Clock::now();
    if (!send_all(client.get(), "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") ||
        !read_until(client.get(), answer, "}\n")) {
      return fail("GET /api/state went unanswered");
    }
    get_ms.push_back(bench::milliseconds(Clock::now() - start));
  }
  const bench::Spread got = bench::spread(get_ms);
  std::printf(
      "GET /api/state, %d requests on one connection: median %.3f ms, p99 %.3f ms, max %.3f ms "
      "(goal: 1 ms)\n",
      requests, got.median, got.p99, got.max);

  // 3. kelvrad's processor time, idle, without pages and with ten.
  const auto cpu_over = [&server](std::chrono::seconds length) {
    const double before = bench::run_time_seconds(server.pid()).value_or(0);
    std::this_thread::sleep_for(length);
    return (bench::run_time_seconds(server.pid()).value_or(0) - before) * 1000 /
           static_cast<double>(length.count());
  };
  const double alone = cpu_over(10s);
  std::vector<EventClient> pages;
  for (int n = 0; n < 10; ++n) {
    pages.emplace_back(port);
    if (!pages.back().open() || !pages.back().wait_input_5(false)) return fail("a page failed");
  }
  const double with_pages = cpu_over(10s);
  std::printf(
      "kelvrad's processor time, module idle and polled every 40 ms: %.2f ms a second with no "
      "page, %.2f with ten pages open\n",
      alone, with_pages);
  return 0;
}
