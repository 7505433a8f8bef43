// Modbus TCP requests of any bytes, against a module whose state is down, unknown or any: what the
// front end decides agrees with the request and with libmodbus, which answers it. A read that we
// take as within the map gets no exception from libmodbus's own checks; a write's commands are
// within the module and, carried out, give the outputs whose reply confirms the write; the answer
// carries the request's transaction and function.
#include <modbus/modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "fuzz/require.hpp"
#include "posix/file_descriptor.hpp"
#include "server/modbus/modbus_requests.hpp"

using kelvra::fuzz::require;
using namespace kelvra;
using namespace kelvra::server::modbus;

namespace {

// The state from the first four bytes: byte 0's low bits say down, unknown or known (and whether a
// unit is set, byte 0's bit 2, the unit being byte 1); bytes 1 to 3 the outputs, also the inputs.
ModuleSnapshot state_of(const std::uint8_t* data) {
  const int kind = data[0] & 3;
  if (kind == 0) return {false, std::nullopt};
  if (kind == 1) return {true, std::nullopt};
  Retorno_Modulo status;
  status.Bytes_Saidas = {static_cast<std::uint8_t>(data[1] & 0x0F), data[2], data[3]};
  for (int n = 1; n <= kPoints; ++n) {
    status.Saidas[n] = packed_bit(status.Bytes_Saidas, n);
    status.Entradas[n] = !packed_bit(status.Bytes_Saidas, n);
  }
  return {true, status};
}

PackedBits carried_out(const ModuleCommand& command, PackedBits outputs) {
  if (const auto* one = std::get_if<SwitchOutput>(&command)) {
    set_packed_bit(outputs, one->output, one->on);
  } else if (const auto* all = std::get_if<SetOutputs>(&command)) {
    outputs = all->pattern;
  }
  return outputs;
}

struct Free {
  void operator()(modbus_t* context) const { modbus_free(context); }
  void operator()(modbus_mapping_t* mapping) const { modbus_mapping_free(mapping); }
};

// libmodbus's answer to `request`, read from the far end of a socket pair.
std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request,
                                 std::optional<Exception> failure) {
  static const std::unique_ptr<modbus_t, Free> context(modbus_new_tcp("127.0.0.1", 502));
  static const std::unique_ptr<modbus_mapping_t, Free> mapping(modbus_mapping_new_start_address(
      0, kCoils, 0, kDiscreteInputs, 0, kHoldingRegisters, 0, kInputRegisters));
  std::array<int, 2> ends{};
  require(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) == 0);
  const posix::FileDescriptor near(ends[0]);
  const posix::FileDescriptor far(ends[1]);
  modbus_set_socket(context.get(), near.get());
  const int sent = failure ? modbus_reply_exception(context.get(), request.data(),
                                                    static_cast<unsigned int>(*failure))
                           : modbus_reply(context.get(), request.data(),
                                          static_cast<int>(request.size()), mapping.get());
  modbus_set_socket(context.get(), -1);
  require(sent > 0);
  std::vector<std::uint8_t> bytes(MODBUS_TCP_MAX_ADU_LENGTH);
  const ssize_t count = ::read(far.get(), bytes.data(), bytes.size());
  require(count == sent);
  bytes.resize(static_cast<std::size_t>(count));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const ModuleSnapshot state = state_of(data);
  const std::optional<int> unit = (data[0] & 4) != 0 ? std::optional<int>(data[1]) : std::nullopt;
  const std::span<const std::uint8_t> request(data + 4, size - 4);
  const Decision decision = decide(request, state, unit);

  const auto length = request_length(request);
  if (!length || *length != request.size()) {
    require(std::holds_alternative<Malformed>(decision));
    return 0;
  }
  if (std::holds_alternative<Malformed>(decision)) return 0;
  const int function = request[kHeaderBytes];
  if (unit && request[6] != *unit) {
    require(std::get<Refuse>(decision).code == Exception::TargetFailed);
    return 0;
  }

  std::optional<Exception> failure;
  if (const auto* refusal = std::get_if<Refuse>(&decision)) {
    failure = refusal->code;
    const bool known = function == 1 || function == 2 || function == 3 || function == 4 ||
                       function == 5 || function == 6 || function == 15 || function == 16;
    require((refusal->code == Exception::IllegalFunction) == !known);
  } else if (std::holds_alternative<ReadState>(decision)) {
    require(function >= 1 && function <= 4);
    require(function > 2 || state.status);
  } else {
    const auto& write = std::get<Forward>(decision);
    require(function == 5 || function == 6 || function == 15 || function == 16);
    require(state.status.has_value());
    PackedBits outputs = state.status->Bytes_Saidas;
    for (const ModuleCommand& command : write.commands) {
      require(within_module(command));
      outputs = carried_out(command, outputs);
    }
    require(confirms(write, outputs));
    require(write.commands.size() <= 1 || function == 16);
  }
  const std::vector<std::uint8_t> reply = answer(request, failure);
  require(reply.size() > kHeaderBytes);
  require(reply[0] == request[0] && reply[1] == request[1]);
  // What we take as within the map, libmodbus's own checks take so as well.
  require(reply[kHeaderBytes] == (failure ? (function | 0x80) : function));
  return 0;
}
