#include "server/options.hpp"

#include <charconv>

namespace kelvra::server {

namespace {

constexpr std::string_view kUsage = R"(Usage: kelvrad [OPTION]... PORT
Holds the Kelvra module's port and serves the module to many programs at once: each client writes
the module's 14-byte command frames to the server's socket and gets the module's reply to each.
PORT is named as in the panel: COM6 or ttyUSB0 (a device under /dev), a path such as
/dev/serial/by-id/..., or tcp://HOST:PORT for a port that ser2net serves.

  --socket PATH      listen at PATH; default /run/kelvra/NAME.sock, NAME the last part of PORT
                     (the folder is $KELVRA_RUN_DIR when that is set)
  --group GROUP      the socket's group (mode 0660); default the device's group
  --listen HOST:PORT also serve on TCP (repeatable); clients are not authenticated there
  --poll MS          ask for the module's status after MS ms without a command (10 to
                     86400000); default 250
  -v, --verbose      log every exchange on standard error
  -h, --help         print this text
  --version          print the version

Exit status: 0 after SIGTERM or SIGINT, 2 for a bad option, 3 when the port cannot be opened or
the socket cannot be made at the start. After a link failure the port is opened again every 500 ms.
)";

std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args) {
  Options options;
  std::vector<std::string_view> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view option = args[i];
    if (option == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      args.end());
      break;
    }
    if (option == "-v" || option == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (option == "-h" || option == "--help") {
      options.help = true;
      continue;
    }
    if (option == "--version") {
      options.version = true;
      continue;
    }
    if (!option.starts_with("-") || option == "-") {
      operands.push_back(option);
      continue;
    }

    std::optional<std::string_view> value;
    if (const auto equals = option.find('='); option.starts_with("--") && equals != option.npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    if (option != "--socket" && option != "--group" && option != "--listen" && option != "--poll") {
      return OptionError{"unknown option '" + std::string(option) + "'"};
    }
    if (!value) {
      if (i + 1 == args.size()) {
        return OptionError{"option '" + std::string(option) + "' needs a value"};
      }
      value = args[++i];
    }
    if (value->empty()) return OptionError{"option '" + std::string(option) + "' is empty"};

    if (option == "--socket") {
      options.socket = std::string(*value);
    } else if (option == "--group") {
      options.group = std::string(*value);
    } else if (option == "--listen") {
      options.listen.emplace_back(*value);
    } else {
      const auto ms = whole_number(*value, 10, 86'400'000);
      if (!ms) {
        return OptionError{
            "option '--poll': expected a whole number of ms from 10 to 86400000, got '" +
            std::string(*value) + "'"};
      }
      options.poll = std::chrono::milliseconds(*ms);
    }
  }
  if (options.help || options.version) return options;
  if (operands.empty()) return OptionError{"no PORT given"};
  if (operands.size() > 1) {
    return OptionError{"one PORT only; '" + std::string(operands[1]) + "' is one too many"};
  }
  options.port = std::string(operands[0]);
  return options;
}

std::string_view usage_text() {
  return kUsage;
}

}  // namespace kelvra::server
