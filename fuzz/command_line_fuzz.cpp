// kelvra-ctl's command line: every input parses into a call whose values are all within their
// ranges, or into help, or into a usage error that says what is wrong; none crashes or hangs. The
// parser is given no port layer, so it cannot reach a port.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/arguments.hpp"
#include "fuzz/require.hpp"
#include "serial/tcp_name.hpp"

using kelvra::fuzz::require;

namespace {

// Words the command line is made of, so that the fuzzer meets its shapes early: an argument of
// "\x01" and one more byte stands for the word that byte picks.
constexpr std::string_view kWords[] = {"status",
                                       "get",
                                       "on",
                                       "off",
                                       "all",
                                       "pulse",
                                       "set",
                                       "watch",
                                       "wait",
                                       "ports",
                                       "udev-rule",
                                       "help",
                                       "--help",
                                       "--version",
                                       "-p",
                                       "--port",
                                       "-q",
                                       "--quiet",
                                       "--json",
                                       "--timeout",
                                       "--retries",
                                       "--wait",
                                       "--direct",
                                       "--ms",
                                       "--interval",
                                       "--count",
                                       "--idle-timeout",
                                       "--for",
                                       "--edge",
                                       "--level",
                                       "--name",
                                       "rising",
                                       "falling",
                                       "both",
                                       "high",
                                       "low",
                                       "in3",
                                       "out20",
                                       "in21",
                                       "1,3,5-8",
                                       "10100_00000_00000_00001",
                                       "none",
                                       "500ms",
                                       "30s",
                                       "24h",
                                       "-qp",
                                       "tcp://host:3001",
                                       "tcp://[fd00::7]:1",
                                       "tcp://:0",
                                       "--",
                                       "=",
                                       "1",
                                       "10",
                                       "20"};

// Splits the input at zero bytes, so an argument can hold any byte but that one. Empty arguments
// are kept: "a", 0, 0, "b" gives "a", "" and "b". Past 64 arguments the rest of the input is
// dropped.
std::vector<std::string> arguments_of(std::string_view data) {
  std::vector<std::string> args;
  std::size_t start = 0;
  // `<=` lets a last empty argument through: empty input gives one "", and "a" with a zero byte
  // after it gives "a" and "". When no zero byte is left, `start` becomes size + 1 and the loop
  // ends.
  while (start <= data.size() && args.size() < 64) {
    std::size_t end = data.find('\0', start);
    if (end == std::string_view::npos) end = data.size();
    std::string arg(data.substr(start, end - start));
    if (arg.size() == 2 && arg[0] == '\x01') {
      // The cast keeps the index from going negative where char is signed, and the remainder makes
      // every byte pick some word: byte 2 picks "on", and so does 56, as there are 54 words.
      arg = kWords[static_cast<unsigned char>(arg[1]) % std::size(kWords)];
    }
    args.push_back(std::move(arg));
    start = end + 1;
  }
  return args;
}

// Holds for a call of any command, so the values a command does not use must be within their
// ranges as well.
void check_call(const kelvra::ctl::Invocation& call) {
  using kelvra::ctl::CommandName;
  // Starting from 0, this one comparison demands numbers from 1 up, in rising order and without
  // repeats: 3, 3 fails, and so does 5, 2.
  int previous = 0;
  for (const int output : call.outputs) {
    require(output > previous && output <= kelvra::kPoints);
    previous = output;
  }
  for (const kelvra::Point& point : call.points) {
    require(point.number >= 1 && point.number <= kelvra::kPoints);
  }
  // Twenty points take two bytes and four bits, so the high half of the first byte must stay
  // clear.
  require((call.pattern[0] & 0xF0) == 0);
  // Both ends of these ranges are allowed. Zero is valid for the retries, the count, the limit and
  // the wait, but not for the timeout or the interval. The longest interval, limit and wait are
  // all one day: 86,400,000 ms or 86,400 s.
  require(call.timeout_ms >= 15 && call.timeout_ms <= 60000);
  require(call.retries >= 0 && call.retries <= 100);
  require(call.interval_ms >= 20 && call.interval_ms <= 86'400'000);
  require(call.count >= 0 && call.count <= 1'000'000);
  require(call.limit_ms >= 0 && call.limit_ms <= 86'400'000);
  require(call.wait_seconds >= 0 && call.wait_seconds <= 86400);
  if (call.port) {
    require(!call.port->empty());
    std::error_code error;
    // A name that has the TCP form must also parse as one; any other name need only be non-empty.
    require(!kelvra::serial::is_tcp_name(*call.port) ||
            kelvra::serial::parse_tcp_name(*call.port, error).has_value());
  }
  // Commands that act on points must name some. wait takes exactly one, and a pulse length of 0
  // units is refused. The remaining commands have no demands beyond the ranges above.
  switch (call.command) {
    case CommandName::On:
    case CommandName::Off:
      require(!call.outputs.empty());
      break;
    case CommandName::Pulse:
      require(!call.outputs.empty());
      require(call.pulse.units >= 1 && call.pulse.units <= 255);
      break;
    case CommandName::Get:
      require(!call.points.empty());
      break;
    case CommandName::Wait:
      require(call.points.size() == 1);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      arguments_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const kelvra::ctl::ParsedCall parsed = kelvra::ctl::parse_arguments(args);
  if (const auto* error = std::get_if<kelvra::ctl::UsageError>(&parsed)) {
    require(!error->message.empty());
    // The hint must be a command to type, with or without a subcommand: in "kelvra-ctl --help" the
    // single space satisfies both tests.
    require(error->help_hint.starts_with("kelvra-ctl ") && error->help_hint.ends_with(" --help"));
  } else if (const auto* info = std::get_if<kelvra::ctl::InfoRequest>(&parsed)) {
    require(!info->text.empty());
  } else {
    // std::get throws if the result holds another alternative, so a new kind of result not handled
    // above would end the run here.
    check_call(std::get<kelvra::ctl::Invocation>(parsed));
  }
  return 0;
}
