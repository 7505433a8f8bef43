#include <grp.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "posix/standard_streams.hpp"
#include "posix/whole_number.hpp"
#include "serial/server_socket.hpp"
#include "serial/system_port.hpp"
#include "server/event_loop.hpp"
#include "server/history/history_recorder.hpp"
#include "server/history/history_requests.hpp"
#include "server/http/history_routes.hpp"
#include "server/http/http_front.hpp"
#include "server/http/web_api.hpp"
#include "server/kept_outputs.hpp"
#include "server/listeners.hpp"
#include "server/modbus/modbus_front.hpp"
#include "server/mqtt_feed.hpp"
#include "server/options.hpp"
#include "server/output_policies.hpp"
#include "server/run_folder.hpp"
#include "server/server.hpp"

namespace {

using namespace kelvra;

constexpr int kBadOption = 2;
constexpr int kCannotStart = 3;
// The page's timeline draws with the system's Chart.js (libjs-chart.js), served from where the
// package puts it.
constexpr const char* kChartJs = "/usr/share/javascript/chart.js/chart.min.js";

int fail(const std::string& message, int status) {
  std::cerr << "kelvrad: " << message << '\n';
  return status;
}

// Whether this process may give its files to `gid`: an ordinary user (the unit's dynamic user too)
// only to a group it is in.
bool may_give_to_group(gid_t gid) {
  if (::geteuid() == 0 || ::getegid() == gid) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(count, 0), gid) != groups.end();
}

// The socket's group: the one named, else the device's, so that whoever may open the port may use
// the socket. Nothing for a port that is no device here (tcp://), or a group that cannot be found.
std::optional<gid_t> socket_group(const server::Options& options, std::string& failure) {
  if (options.group) {
    std::optional<gid_t> gid;
    if (const group* found = ::getgrnam(options.group->c_str())) {
      gid = found->gr_gid;
    } else if (const auto number =
                   whole_number(*options.group, 0, std::numeric_limits<gid_t>::max())) {
      gid = static_cast<gid_t>(*number);
    } else {
      failure = "option '--group': no group '" + *options.group + "'";
      return std::nullopt;
    }
    if (!may_give_to_group(*gid)) {
      failure = "option '--group': kelvrad is not in the group '" + *options.group +
                "', so it cannot give the socket to it; under the unit, add it with a drop-in "
                "(systemctl edit kelvrad@NAME): [Service] SupplementaryGroups=" +
                *options.group;
      return std::nullopt;
    }
    return gid;
  }
  if (serial::is_tcp_name(options.port)) return std::nullopt;
  struct stat device {};
  if (::stat(serial::device_path(options.port).c_str(), &device) != 0) return std::nullopt;
  return device.st_gid;
}

// The address of `option` resolved; a warning when other machines can reach it, since no client is
// authenticated there. Nothing, with the reason in `failure`, when it names nothing.
std::unique_ptr<server::TcpListener> tcp_listener(const std::string& option,
                                                  const std::string& address,
                                                  std::string& failure) {
  auto listener = std::make_unique<server::TcpListener>(address);
  std::error_code error;
  if (!listener->resolve(error)) {
    failure = "option '" + option + "': " + address + ": " + error.message();
    return nullptr;
  }
  if (!listener->loopback_only()) {
    std::cerr << "kelvrad: warning: " << address
              << " can be reached from other machines, and clients are not authenticated: "
                 "anyone who reaches it can switch the outputs\n";
  }
  return listener;
}

// The whole of a file, for a certificate or a key; nothing when it cannot be read.
std::optional<std::string> file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The token of --http-token-file: its first line, without its line end. Nothing, with the reason
// in `failure`, when the file cannot be read or the line is empty.
std::optional<std::string> http_token(const std::string& path, std::string& failure) {
  std::ifstream file(path);
  std::string token;
  if (!file || !std::getline(file, token)) {
    failure = "option '--http-token-file': cannot read '" + path + "'";
    return std::nullopt;
  }
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) {
    failure = "option '--http-token-file': '" + path + "' has no token on its first line";
    return std::nullopt;
  }
  return token;
}

// The page's files: those named, else those beside the program (a build tree), else those
// installed with it.
std::string web_root(const server::Options& options) {
  if (options.http_root) return *options.http_root;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (!error && std::filesystem::exists(program / "web" / "index.html", error)) {
    return (program / "web").string();
  }
  return (program / KELVRA_WEB_FROM_PROGRAM).lexically_normal().string();
}

// The HTTP settings of the options, the token and TLS files read; nothing, with the reason in
// `failure`, when one cannot be read.
std::optional<server::http::HttpSettings> http_settings(const server::Options& options,
                                                        std::string& failure) {
  server::http::HttpSettings settings;
  settings.port = options.port;
  settings.verbose = options.verbose;
  if (options.http_token_file) {
    settings.token = http_token(*options.http_token_file, failure);
    if (!settings.token) return std::nullopt;
  }
  if (options.http_cert) {
    settings.certificate = file_text(*options.http_cert);
    settings.key = file_text(*options.http_key);
    if (!settings.certificate || !settings.key) {
      failure = "option '" + std::string(settings.certificate ? "--http-key" : "--http-cert") +
                "': cannot read '" +
                (settings.certificate ? *options.http_key : *options.http_cert) + "'";
      return std::nullopt;
    }
  }
  return settings;
}

// The HTTP address resolved; an address other machines can reach needs the token, and draws a
// warning without TLS, since the token then crosses the network as it is.
std::unique_ptr<server::TcpListener> http_listener(const server::Options& options,
                                                   std::string& failure) {
  auto listener = std::make_unique<server::TcpListener>(*options.http);
  std::error_code error;
  if (!listener->resolve(error)) {
    failure = "option '--http': " + *options.http + ": " + error.message();
    return nullptr;
  }
  if (!listener->loopback_only()) {
    if (!options.http_token_file) {
      failure = "option '--http': " + *options.http +
                " can be reached from other machines: it needs '--http-token-file FILE', or a "
                "loopback address and an ssh tunnel";
      return nullptr;
    }
    std::cerr << "kelvrad: warning: " << *options.http
              << " can be reached from other machines: anyone who has the token can switch the "
                 "outputs, and anyone can see them"
              << (options.http_cert ? ""
                                    : "; without --http-cert the token crosses the network "
                                      "unencrypted")
              << "\n";
  }
  return listener;
}

// The plant file named, or the port's own when there is one; nothing to say is no plant file.
std::optional<PlantConfig> plant_of(const server::Options& options, const std::string& path,
                                    std::string& failure) {
  if (!options.config && ::access(path.c_str(), F_OK) != 0) return PlantConfig{};
  Parsed<PlantConfig> plant = read_plant_config(path);
  if (const auto* error = std::get_if<ParseError>(&plant)) {
    failure = error->message;
    return std::nullopt;
  }
  return std::get<PlantConfig>(std::move(plant));
}

bool any_loss_policy(const PlantConfig& plant) {
  return std::ranges::any_of(
      plant.outputs, [](const OutputPolicy& output) { return output.lost != LostPolicy::keep; });
}

// The interlock that restoring `kept` would break, for the outputs whose policies restore it.
const Interlock* restore_breaks(const PlantConfig& plant, const std::optional<PackedBits>& kept) {
  if (!kept) return nullptr;
  PackedBits restored{};
  for (int n = 1; n <= kPoints; ++n) {
    const OutputPolicy& policy = plant.output(n);
    const bool restores =
        policy.start == StartPolicy::restore || policy.back == ReturnPolicy::restore;
    set_packed_bit(restored, n, restores && packed_bit(*kept, n));
  }
  return plant.broken_by(restored);
}

int serve(const server::Options& options) {
  std::string failure;
  const std::optional<gid_t> group = socket_group(options, failure);
  if (!failure.empty()) return fail(failure, kBadOption);
  const std::string plant_file = options.config.value_or(default_plant_file(options.port));
  const std::optional<PlantConfig> plant = plant_of(options, plant_file, failure);
  if (!plant) return fail(failure, kBadOption);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  const posix::FileDescriptor signals(::signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK));

  server::EventLoop loop;
  loop.watch(signals.get(), POLLIN, [&loop](short) { loop.stop(); });

  serial::SystemPortLayer ports;
  server::ServerSettings settings{options.port, options.poll, std::chrono::milliseconds(500),
                                  options.verbose};
  server::Server server(loop, ports, settings, std::cerr);
  server.set_plant(*plant);
  const std::string state_file =
      options.state_file.value_or(server::default_state_file(options.port));
  server::OutputPolicies policies(loop, server,
                                  {.outputs = plant->outputs,
                                   .automation_grace_ms = plant->automation_grace_ms,
                                   .state_file = state_file,
                                   .forget = options.forget},
                                  std::cerr);
  if (const Interlock* broken = restore_breaks(*plant, policies.kept())) {
    return fail(plant_file + " line " + std::to_string(broken->line) + ": the outputs kept in " +
                    state_file + " would restore two outputs of interlock '" + broken->name +
                    "' together ('kelvrad --forget' discards them)",
                kBadOption);
  }
  server.control().handle(
      "forget", [&policies, &state_file](const nlohmann::json&, const server::ChangeSource& peer) {
        policies.forget(peer.text());
        return nlohmann::json{{"forgotten", true}, {"state_file", state_file}};
      });
  std::unique_ptr<server::MqttFeed> mqtt;
  if (options.mqtt) {
    auto bridge = mqtt::make_bridge_settings(*options.mqtt, options.port, KELVRA_VERSION);
    if (const auto* error = std::get_if<ParseError>(&bridge))
      return fail(error->message, kBadOption);
    auto& bridge_settings = std::get<mqtt::BridgeSettings>(bridge);
    // The plant file's names win over the --mqtt-points file's.
    for (int n = 1; n <= kPoints; ++n) {
      const auto at = static_cast<std::size_t>(n - 1);
      if (!plant->output_names[at].empty())
        bridge_settings.points.outputs[at] = plant->output_names[at];
      if (!plant->input_names[at].empty())
        bridge_settings.points.inputs[at] = plant->input_names[at];
    }
    mqtt = std::make_unique<server::MqttFeed>(loop, server, std::move(bridge_settings), std::cerr);
    if (any_loss_policy(*plant)) {
      mqtt->follow_reach([&policies](bool reachable) { policies.automation(reachable); },
                         plant->automation_home_assistant);
    }
  }

  if (!options.socket) {
    const std::string folder_failure = server::make_run_folder(serial::server_run_dir());
    if (!folder_failure.empty()) return fail(folder_failure, kCannotStart);
  }
  const std::string socket_path =
      options.socket.value_or(serial::default_server_socket(options.port));
  server.add_listener(std::make_unique<server::UnixListener>(socket_path, group));
  server.set_control_socket(serial::control_socket_for(socket_path), group);
  for (const std::string& address : options.listen) {
    auto listener = tcp_listener("--listen", address, failure);
    if (!listener) return fail(failure, kBadOption);
    server.add_listener(std::move(listener));
  }
  std::unique_ptr<server::ModbusFront> modbus;
  if (!options.modbus.empty()) {
    modbus = std::make_unique<server::ModbusFront>(
        loop, server,
        server::ModbusSettings{
            .unit = options.modbus_unit, .idle = options.modbus_idle, .verbose = options.verbose},
        std::cerr);
  }
  for (const std::string& address : options.modbus) {
    auto listener = tcp_listener("--modbus", address, failure);
    if (!listener) return fail(failure, kBadOption);
    if (!modbus->add_listener(std::move(listener), failure)) return fail(failure, kCannotStart);
  }

  std::unique_ptr<server::http::WebApi> web;
  std::unique_ptr<server::http::HttpFront> http;
  std::unique_ptr<server::TcpListener> http_address;
  if (options.http) {
    http_address = http_listener(options, failure);
    if (!http_address) return fail(failure, kBadOption);
    auto http_options = http_settings(options, failure);
    if (!http_options) return fail(failure, kBadOption);
    web = std::make_unique<server::http::WebApi>(loop, server, web_root(options));
    http = std::make_unique<server::http::HttpFront>(loop, web->routes(), std::move(*http_options),
                                                     std::cerr);
    web->count_clients("socket", [&server] { return server.client_count(); });
    web->count_clients("http", [&http] { return http->connection_count(); });
    if (modbus) web->count_clients("modbus", [&modbus] { return modbus->client_count(); });
  }
  // After the other front ends, so that the hub tells them each change first.
  server::HistoryRecorder history(loop, server.hub(),
                                  {.path = server::history_path(options),
                                   .days = options.history_days,
                                   .module = server::module_name(options.port),
                                   .journal = server::JournalFeed::under_journal()},
                                  std::cerr);
  server::serve_history(server.control(), history);
  if (http) {
    server::http::add_history_routes(web->routes(), history, options.port, kChartJs);
    if (!http->start(std::move(http_address), failure)) return fail(failure, kCannotStart);
  }

  if (!server.start(failure)) return fail(failure, kCannotStart);
  // One write, so that the MQTT bridge's thread cannot put its line in the middle.
  std::string serving = "kelvrad: serving " + options.port + " on " + socket_path;
  for (const std::string& address : options.listen) serving += " and " + address;
  for (const std::string& address : options.modbus) serving += " and Modbus TCP on " + address;
  if (options.http) serving += " and HTTP on " + *options.http;
  std::cerr << serving + "\n" << std::flush;
  ::sd_notify(0, "READY=1");

  loop.run();
  ::sd_notify(0, "STOPPING=1");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  posix::fill_standard_streams();
  // The program's name is skipped. With argc 0 there is none, and starting at argv + 1 would lie
  // past the end of the range.
  const std::vector<std::string> stored(argv + (argc > 0 ? 1 : 0), argv + argc);
  // These views point into stored, which must live as long as they are used.
  const std::vector<std::string_view> args(stored.begin(), stored.end());
  const auto parsed = server::parse_options(args);
  if (const auto* error = std::get_if<server::OptionError>(&parsed)) {
    return fail(error->message + "\nTry 'kelvrad --help'.", kBadOption);
  }
  const server::Options& options = std::get<server::Options>(parsed);
  if (options.help) {
    std::cout << server::usage_text();
    return 0;
  }
  if (options.version) {
    std::cout << "kelvrad " << KELVRA_VERSION << '\n';
    return 0;
  }
  // Catching here makes the stack unwind, so the destructors in serve() run before the process
  // ends, the one that removes the socket file among them.
  try {
    return serve(options);
  } catch (const std::exception& error) {
    return fail(error.what(), 1);
  }
}
