#include "server/modbus/modbus_requests.hpp"

#include "protocol/command_frame.hpp"

namespace kelvra::server::modbus {

namespace {

// The protocol's own limits on one request's quantity.
constexpr int kMostReadBits = 2000;
constexpr int kMostReadRegisters = 125;
constexpr int kMostWrittenBits = 1968;
constexpr int kMostWrittenRegisters = 123;

constexpr std::uint16_t kCoilOn = 0xFF00;

// The function's bytes after the header, the function code first.
class Pdu {
 public:
  explicit Pdu(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  std::uint8_t byte(std::size_t at) const { return bytes_[at]; }
  int word(std::size_t at) const { return bytes_[at] << 8 | bytes_[at + 1]; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Quantity first, then the range, as the protocol orders its exceptions.
std::optional<Exception> check_range(int address, int quantity, int most_quantity, int size) {
  if (quantity < 1 || quantity > most_quantity) return Exception::IllegalValue;
  if (address + quantity > size) return Exception::IllegalAddress;
  return std::nullopt;
}

// The written outputs only: the frame takes the others as the module reports them when its turn
// comes, so that a change another front made meanwhile is kept.
Decision write_coils(int address, const std::vector<bool>& on, const Retorno_Modulo& status) {
  Forward write;
  PackedBits pattern = status.Bytes_Saidas;
  for (std::size_t i = 0; i < on.size(); ++i) {
    const int output = address + static_cast<int>(i) + 1;
    set_packed_bit(write.mask, output, true);
    set_packed_bit(write.values, output, on[i]);
    set_packed_bit(pattern, output, on[i]);
  }
  if (confirms(write, status.Bytes_Saidas)) return write;
  if (on.size() == 1) {
    write.commands.emplace_back(SwitchOutput{address + 1, on[0]});
  } else {
    write.commands.emplace_back(SetOutputs{pattern, write.mask});
  }
  return write;
}

// A pulse of `ms` in the module's steps, to the nearest; nothing outside its range.
std::optional<int> pulse_units(int ms) {
  if (ms < kShortestPulseMs || ms > kLongestPulseMs) return std::nullopt;
  return (ms + kPulseUnitMs / 2) / kPulseUnitMs;
}

Decision decide_pdu(const Pdu& pdu, const ModuleSnapshot& state) {
  const int function = pdu.byte(0);
  // Codes from 128 up mark exceptions in answers; in a request they are no function at all.
  if (function >= 0x80) return Malformed{};
  const bool fixed_form = function >= 1 && function <= 6;
  if (fixed_form && pdu.size() != 5) return Malformed{};
  if ((function == 15 || function == 16) &&
      (pdu.size() < 6 || pdu.size() != 6 + static_cast<std::size_t>(pdu.byte(5)))) {
    return Malformed{};
  }
  const int address = fixed_form || function == 15 || function == 16 ? pdu.word(1) : 0;
  const int second = fixed_form || function == 15 || function == 16 ? pdu.word(3) : 0;

  std::optional<Exception> fault;
  switch (function) {
    case 1:
    case 2:
      fault = check_range(address, second, kMostReadBits, kPoints);
      if (!fault && !state.status) fault = Exception::PathUnavailable;
      break;
    case 3:
      fault = check_range(address, second, kMostReadRegisters, kHoldingRegisters);
      break;
    case 4:
      fault = check_range(address, second, kMostReadRegisters, kInputRegisters);
      break;
    case 5:
      if (second != kCoilOn && second != 0) return Refuse{Exception::IllegalValue};
      if (address >= kCoils) return Refuse{Exception::IllegalAddress};
      if (!state.status) return Refuse{Exception::PathUnavailable};
      return write_coils(address, {second == kCoilOn}, *state.status);
    case 6: {
      const auto units = pulse_units(second);
      if (!units) return Refuse{Exception::IllegalValue};
      if (address >= kHoldingRegisters) return Refuse{Exception::IllegalAddress};
      if (!state.status) return Refuse{Exception::PathUnavailable};
      Forward pulse;
      pulse.commands.emplace_back(PulseOutput{address + 1, *units});
      return pulse;
    }
    case 15: {
      if (second < 1 || second > kMostWrittenBits || pdu.byte(5) != (second + 7) / 8) {
        return Refuse{Exception::IllegalValue};
      }
      if (address + second > kCoils) return Refuse{Exception::IllegalAddress};
      if (!state.status) return Refuse{Exception::PathUnavailable};
      std::vector<bool> on;
      for (int i = 0; i < second; ++i) {
        on.push_back((pdu.byte(6 + static_cast<std::size_t>(i / 8)) >> (i % 8) & 1) != 0);
      }
      return write_coils(address, on, *state.status);
    }
    case 16: {
      if (second < 1 || second > kMostWrittenRegisters || pdu.byte(5) != 2 * second) {
        return Refuse{Exception::IllegalValue};
      }
      if (address + second > kHoldingRegisters) return Refuse{Exception::IllegalAddress};
      Forward pulses;
      for (int i = 0; i < second; ++i) {
        const auto units = pulse_units(pdu.word(6 + 2 * static_cast<std::size_t>(i)));
        if (!units) return Refuse{Exception::IllegalValue};
        pulses.commands.emplace_back(PulseOutput{address + i + 1, *units});
      }
      if (!state.status) return Refuse{Exception::PathUnavailable};
      return pulses;
    }
    default:
      return Refuse{Exception::IllegalFunction};
  }
  if (fault) return Refuse{*fault};
  return ReadState{};
}

}  // namespace

std::optional<std::size_t> request_length(std::span<const std::uint8_t> header) {
  if (header.size() < kHeaderBytes || header[2] != 0 || header[3] != 0) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(header[4] << 8 | header[5]);
  // The unit id and a function code at least; the protocol's 260 bytes at most.
  if (length < 2 || 6 + length > kMostRequestBytes) return std::nullopt;
  return 6 + length;
}

Decision decide(std::span<const std::uint8_t> request, const ModuleSnapshot& state,
                std::optional<int> unit) {
  const auto length = request_length(request);
  if (!length || *length != request.size()) return Malformed{};
  // A unit behind this gateway that is not there: the target gave no answer.
  if (unit && request[6] != *unit) return Refuse{Exception::TargetFailed};
  return decide_pdu(Pdu(request.subspan(kHeaderBytes)), state);
}

bool confirms(const Forward& write, const PackedBits& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (((outputs[i] ^ write.values[i]) & write.mask[i]) != 0) return false;
  }
  return true;
}

}  // namespace kelvra::server::modbus
