#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/bit_packing.hpp"

namespace kelvra::server {

// The outputs the module last confirmed, as a line of their own kept across kelvrad's restarts:
// "kelvra-outputs 10100000000000000001 3fa2\n", output 1 first, then the CRC-16 of what precedes
// it, so that a file cut short or damaged is never taken for a state.
std::string kept_outputs_text(const PackedBits& outputs);
std::optional<PackedBits> parse_kept_outputs(std::string_view text);

// What a state file holds: the outputs, or nothing with the reason (no file, unreadable, corrupt).
struct KeptRead {
  std::optional<PackedBits> outputs;
  std::string problem;
};
KeptRead read_kept_outputs(const std::string& path);

// Writes `outputs` to `path` whole or not at all: into a temporary file beside it, flushed to the
// disk, renamed over it, and the folder flushed. False, with the reason, when it cannot.
bool write_kept_outputs(const std::string& path, const PackedBits& outputs, std::string& failure);

// kelvrad's state folder: $STATE_DIRECTORY (which the unit's StateDirectory= sets), else
// $KELVRA_STATE_DIR, else /var/lib/kelvra.
std::string state_folder();

// The state file of a port unless told otherwise: NAME.state in the state folder, NAME the last
// part of the port's name.
std::string default_state_file(std::string_view port_name);

}  // namespace kelvra::server
