// Modbus TCP requests as the front end reads them: what each asks, and the exception for each
// fault, against a module whose state is known, unknown or whose link is down.
#include "server/modbus/modbus_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::server::modbus {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A whole request to unit 1: the header with its length, then the function's bytes.
Bytes request(const Bytes& pdu, std::uint8_t unit = 1) {
  const std::size_t length = pdu.size() + 1;
  Bytes bytes{0x12,
              0x34,
              0,
              0,
              static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length & 0xFF),
              unit};
  bytes.insert(bytes.end(), pdu.begin(), pdu.end());
  return bytes;
}

Bytes form(std::uint8_t function, int address, int second, const Bytes& data = {}) {
  Bytes pdu{function, static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(second >> 8),
            static_cast<std::uint8_t>(second & 0xFF)};
  if (function == 15 || function == 16) pdu.push_back(static_cast<std::uint8_t>(data.size()));
  pdu.insert(pdu.end(), data.begin(), data.end());
  return pdu;
}

// Outputs 1 and 3 on, input 2 active.
ModuleSnapshot known() {
  Retorno_Modulo status;
  status.Saidas[1] = status.Saidas[3] = 1;
  set_packed_bit(status.Bytes_Saidas, 1, true);
  set_packed_bit(status.Bytes_Saidas, 3, true);
  status.Entradas[2] = 1;
  return {true, status};
}

std::string describe(const Decision& decision) {
  if (std::holds_alternative<Malformed>(decision)) return "malformed";
  if (std::holds_alternative<ReadState>(decision)) return "read";
  if (const auto* refusal = std::get_if<Refuse>(&decision)) {
    return "exception " + std::to_string(static_cast<int>(refusal->code));
  }
  return "write of " + std::to_string(std::get<Forward>(decision).commands.size());
}

struct Case {
  std::string name;
  Bytes pdu;
  ModuleSnapshot state;
  std::string expected;
};

TEST(ModbusRequests, EachFunctionAndFaultGivesItsAnswer) {
  const ModuleSnapshot down{false, std::nullopt};
  const ModuleSnapshot unknown{true, std::nullopt};
  const std::vector<Case> cases = {
      {"read all coils", form(1, 0, 20), known(), "read"},
      {"read the last discrete input", form(2, 19, 1), known(), "read"},
      {"read holding registers", form(3, 0, 20), known(), "read"},
      {"read both input registers", form(4, 0, 2), known(), "read"},
      {"input registers with the link down", form(4, 0, 2), down, "read"},
      {"coils past the last", form(1, 15, 6), known(), "exception 2"},
      {"discrete input 20", form(2, 20, 1), known(), "exception 2"},
      {"no coil at all", form(1, 0, 0), known(), "exception 3"},
      {"more coils than a request may read", form(1, 0, 2001), known(), "exception 3"},
      {"input register 2", form(4, 1, 2), known(), "exception 2"},
      {"holding register 20", form(3, 20, 1), known(), "exception 2"},
      {"coils with the link down", form(1, 0, 20), down, "exception 10"},
      {"discrete inputs before the first reply", form(2, 0, 20), unknown, "exception 10"},
      {"switch an output that is off", form(5, 1, 0xFF00), known(), "write of 1"},
      {"switch an output that is on", form(5, 0, 0xFF00), known(), "write of 0"},
      {"switch off an output that is on", form(5, 2, 0), known(), "write of 1"},
      {"a coil value that is neither", form(5, 1, 0x1234), known(), "exception 3"},
      {"coil 20", form(5, 20, 0xFF00), known(), "exception 2"},
      {"switch with the link down", form(5, 1, 0xFF00), down, "exception 10"},
      {"write coils as they stand", form(15, 0, 4, {0b0101}), known(), "write of 0"},
      {"write coils with a change", form(15, 0, 4, {0b0111}), known(), "write of 1"},
      {"write 20 coils", form(15, 0, 20, {0xFF, 0xFF, 0x0F}), known(), "write of 1"},
      {"coils past the last written", form(15, 16, 5, {0x1F}), known(), "exception 2"},
      {"a byte count that does not fit the count", form(15, 0, 9, {0xFF}), known(), "exception 3"},
      {"write coils before the first reply", form(15, 0, 2, {0x03}), unknown, "exception 10"},
      {"pulse 500 ms", form(6, 4, 500), known(), "write of 1"},
      {"the shortest pulse", form(6, 0, 25), known(), "write of 1"},
      {"the longest pulse", form(6, 19, 6375), known(), "write of 1"},
      {"a pulse too short", form(6, 0, 24), known(), "exception 3"},
      {"a pulse too long", form(6, 0, 6376), known(), "exception 3"},
      {"pulse register 20", form(6, 20, 100), known(), "exception 2"},
      {"pulse with the link down", form(6, 0, 100), down, "exception 10"},
      {"two pulses", form(16, 0, 2, {0, 100, 0, 200}), known(), "write of 2"},
      {"pulses with one too short", form(16, 0, 2, {0, 100, 0, 1}), known(), "exception 3"},
      {"pulses past the last register", form(16, 19, 2, {0, 100, 0, 200}), known(), "exception 2"},
      {"read/write registers", {0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 100}, known(), "exception 1"},
      {"report the server's id", {0x11}, known(), "exception 1"},
      {"an exception's code as the function", {0x81, 0, 0, 0, 1}, known(), "malformed"},
      {"a read with a byte too many", {1, 0, 0, 0, 1, 0}, known(), "malformed"},
      {"a read cut short", {2, 0, 0, 0}, known(), "malformed"},
      {"written coils with bytes beyond their count",
       {15, 0, 0, 0, 2, 1, 3, 0},
       known(),
       "malformed"},
      {"written coils without their count", {15, 0, 0, 0, 2}, known(), "malformed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(decide(request(c.pdu), c.state, std::nullopt)), c.expected) << c.name;
  }
}

TEST(ModbusRequests, WritesCarryTheCommandsAndWhatTheReplyMustConfirm) {
  const auto single = std::get<Forward>(decide(request(form(5, 1, 0xFF00)), known(), {}));
  ASSERT_EQ(single.commands.size(), 1u);
  const auto* on = std::get_if<SwitchOutput>(&single.commands[0]);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->output, 2);
  EXPECT_TRUE(on->on);

  // Coils 2 to 4 written as on, off, off: output 3 goes off, 2 and 4 on, 1 keeps its state.
  const auto many = std::get<Forward>(decide(request(form(15, 1, 3, {0b001})), known(), {}));
  ASSERT_EQ(many.commands.size(), 1u);
  const auto* pattern = std::get_if<SetOutputs>(&many.commands[0]);
  ASSERT_NE(pattern, nullptr);
  for (int n = 1; n <= kPoints; ++n) {
    EXPECT_EQ(packed_bit(pattern->pattern, n), n == 1 || n == 2) << "output " << n;
  }
  PackedBits reported{};
  set_packed_bit(reported, 1, true);
  set_packed_bit(reported, 2, true);
  EXPECT_TRUE(confirms(many, reported));
  set_packed_bit(reported, 1, false);  // outside the write: no matter
  EXPECT_TRUE(confirms(many, reported));
  set_packed_bit(reported, 3, true);
  EXPECT_FALSE(confirms(many, reported));

  // Pulses to the nearest 25 ms step.
  const auto pulses =
      std::get<Forward>(decide(request(form(16, 3, 2, {0, 37, 0x18, 0xE7})), known(), {}));
  ASSERT_EQ(pulses.commands.size(), 2u);
  EXPECT_EQ(std::get<PulseOutput>(pulses.commands[0]).output, 4);
  EXPECT_EQ(std::get<PulseOutput>(pulses.commands[0]).units, 1);
  EXPECT_EQ(std::get<PulseOutput>(pulses.commands[1]).output, 5);
  EXPECT_EQ(std::get<PulseOutput>(pulses.commands[1]).units, 255);
}

TEST(ModbusRequests, HeadersThatAreNoModbusTcpAndOtherUnits) {
  EXPECT_EQ(request_length(request(form(1, 0, 20))), 12u);
  Bytes other_protocol = request(form(1, 0, 20));
  other_protocol[3] = 1;
  EXPECT_FALSE(request_length(other_protocol));
  EXPECT_FALSE(request_length(Bytes{0, 0, 0, 0, 0, 1, 1}));  // a unit id and no function
  EXPECT_EQ(request_length(Bytes{0, 0, 0, 0, 0, 254, 1}), 260u);
  EXPECT_FALSE(request_length(Bytes{0, 0, 0, 0, 0, 255, 1}));
  EXPECT_FALSE(request_length(Bytes{0, 0, 0, 0, 0xFF, 0xFF, 1}));

  EXPECT_EQ(describe(decide(request(form(1, 0, 20), 7), known(), 7)), "read");
  EXPECT_EQ(describe(decide(request(form(1, 0, 20), 1), known(), 7)), "exception 11");
  EXPECT_EQ(describe(decide(request(form(1, 0, 20), 200), known(), std::nullopt)), "read");
}

}  // namespace
}  // namespace kelvra::server::modbus
