#pragma once

#include <optional>
#include <string>
#include <vector>

#include "notation/plant_config.hpp"
#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"

namespace kelvra::server {

// Why `frame` may not go on the line: the interlock it would break, said for the asker; nothing
// when it keeps every interlock. A frame that only switches outputs off, or leaves on only what
// was on already, always goes, so that outputs found on together (the panel on a direct line)
// can still be put right.
std::optional<std::string> interlock_refusal(const std::vector<Interlock>& interlocks,
                                             const Frame& frame, const PackedBits& standing);

}  // namespace kelvra::server
