#pragma once

#include <string>

namespace kelvra::server {

// Makes the folder of the default socket (/run/kelvra, or $KELVRA_RUN_DIR) when it is missing, as
// a start by hand finds no folder that only the unit makes. On failure, says why and how to choose
// another place: a message for the operator, empty on success.
std::string make_run_folder(const std::string& folder);

}  // namespace kelvra::server
