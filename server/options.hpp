#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mqtt/bridge_options.hpp"

namespace kelvra::server {

struct Options {
  std::string port;
  std::optional<std::string> socket;  // nothing: the default socket of the port
  std::optional<std::string> group;   // nothing: the device's group
  std::vector<std::string> listen;    // HOST:PORT, each
  std::chrono::milliseconds poll{40};
  std::optional<mqtt::BridgeOptions> mqtt;  // nothing: no MQTT bridge
  std::vector<std::string> modbus;          // HOST:PORT, each; none: no Modbus TCP
  std::optional<int> modbus_unit;           // nothing: every unit id
  std::chrono::seconds modbus_idle{60};
  // The history's file: nothing for the default (history_path), "off" for none.
  std::optional<std::string> history;
  int history_days = 30;
  std::optional<std::string> config;           // nothing: the port's plant file, if there is one
  std::optional<std::string> state_file;       // nothing: default_state_file()
  bool forget = false;                         // discard the kept state at start
  std::optional<std::string> http;             // HOST:PORT; nothing: no HTTP
  std::optional<std::string> http_token_file;  // nothing: no token
  std::optional<std::string> http_cert;        // with http_key: TLS
  std::optional<std::string> http_key;
  std::optional<std::string> http_root;  // nothing: the page's installed folder
  bool verbose = false;
  bool help = false;
  bool version = false;
};

struct OptionError {
  std::string message;  // names the option or argument at fault
};

// The command line after the program's name. An option's value is the next argument or follows
// "=". A later option overrides an earlier one, save --listen and --modbus, which add.
std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args);

std::string_view usage_text();

// The last part of a port's name, which names its socket and its history: "COM6", "ttyUSB0".
std::string module_name(std::string_view port);

// The history's file for `options`: --history's, else NAME.db in the state folder
// (state_folder()), NAME the last part of the port's name; nothing for --history off.
std::optional<std::string> history_path(const Options& options);

}  // namespace kelvra::server
