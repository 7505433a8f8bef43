#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "protocol/bit_packing.hpp"
#include "protocol/module_command.hpp"
#include "protocol/module_snapshot.hpp"

namespace kelvra::server::modbus {

// A Modbus TCP request: the 7-byte header (transaction, protocol, length, unit) and the function's
// bytes; 260 bytes at most.
inline constexpr std::size_t kHeaderBytes = 7;
inline constexpr std::size_t kMostRequestBytes = 260;

// The map: coils and discrete inputs 0 to 19, holding registers 0 to 19 (a pulse each), input
// registers 0 (the link) and 1 (the age of the state).
inline constexpr int kCoils = kPoints;
inline constexpr int kDiscreteInputs = kPoints;
inline constexpr int kHoldingRegisters = kPoints;
inline constexpr int kInputRegisters = 2;

enum class Exception : std::uint8_t {
  IllegalFunction = 0x01,
  IllegalAddress = 0x02,
  IllegalValue = 0x03,
  DeviceFailure = 0x04,
  PathUnavailable = 0x0A,
  TargetFailed = 0x0B,
};

// The whole request's length as its header gives it, or nothing for a header that is no Modbus
// TCP one (another protocol, a length that no request has).
std::optional<std::size_t> request_length(std::span<const std::uint8_t> header);

// What a request asks of the front end.
struct Malformed {};  // the function's bytes do not match its own form: the client is closed
struct ReadState {};  // functions 1 to 4, answered from the hub's state at once
struct Refuse {
  Exception code;
};
// Writes: the commands that carry them out, none when nothing would change. The answer waits for
// the module's reply to the last, whose outputs must then hold `values` wherever `mask` is set.
struct Forward {
  std::vector<ModuleCommand> commands;
  PackedBits mask{};
  PackedBits values{};
};
using Decision = std::variant<Malformed, ReadState, Refuse, Forward>;

// `request` is whole (request_length() bytes). `unit`: the only unit id answered, when one is set.
Decision decide(std::span<const std::uint8_t> request, const ModuleSnapshot& state,
                std::optional<int> unit);

// Whether a reply's outputs confirm a write.
bool confirms(const Forward& write, const PackedBits& outputs);

}  // namespace kelvra::server::modbus
