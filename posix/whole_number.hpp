#pragma once

#include <optional>
#include <string_view>

namespace kelvra {

// The whole text as a decimal number from `low` to `high`: digits only, no sign, no blanks; nothing
// for any other text. Every number a person or a file gives the programs is read by this one, so
// that "+5", " 5" and "5x" mean the same everywhere (nothing).
std::optional<long long> whole_number(std::string_view text, long long low, long long high);

}  // namespace kelvra
