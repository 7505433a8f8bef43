// A message as the broker hands it to the bridge: the first byte says whether it was retained and
// gives the outputs last reported, then the topic, a zero byte and the payload. Nothing but a
// command the module can do, making a well-formed frame, may come out, and only for a fresh
// message on one of the bridge's command topics.
#include <cstdlib>
#include <string_view>

#include "fuzz/require.hpp"
#include "mqtt/commands.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/module_command.hpp"

using kelvra::fuzz::require;

namespace {

constexpr std::string_view kPrefix = "kelvra/COM6/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  if (size == 0) return 0;
  const bool retained = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const std::string_view topic = rest.substr(0, split);
  const std::string_view payload =
      split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  const PackedBits standing{static_cast<std::uint8_t>(data[0] >> 4), 0x5A, 0xA5};

  const Parsed<ModuleCommand> outcome =
      mqtt::command_for_message(kPrefix, topic, payload, retained);
  if (const auto* error = std::get_if<ParseError>(&outcome)) {
    require(!error->message.empty());
    return 0;
  }
  require(!retained && topic.starts_with(kPrefix));
  require(payload.size() <= mqtt::kLongestPayload);
  const ModuleCommand& command = std::get<ModuleCommand>(outcome);
  require(within_module(command));
  const Frame frame = command_frame(command, standing);
  require(check_holds(frame));
  for (std::size_t i = 6; i < kCheckedBytes; ++i) require(frame[i] == 0);
  switch (frame[0]) {
    case Cmd_Liga:
    case Cmd_Desliga:
      require(frame[1] >= 1 && frame[1] <= kPoints && frame[5] == kDefaultPulseUnits);
      require(payload == (frame[0] == Cmd_Liga ? "ON" : "OFF"));
      break;
    case Cmd_Pulsar:
      require(frame[1] >= 1 && frame[1] <= kPoints && frame[5] >= 1);
      break;
    case Cmd_Binario:
      require(frame[1] == 0 && (frame[2] & 0xF0) == 0);
      break;
    default:
      require(false);
  }
  return 0;
}
