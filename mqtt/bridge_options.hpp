#pragma once

#include <optional>
#include <string>

#include "mqtt/bridge.hpp"
#include "notation/point_text.hpp"

namespace kelvra::mqtt {

// The bridge as a program's options give it, before anything is checked or read.
struct BridgeOptions {
  std::string url;                // --mqtt
  std::string cafile;             // --mqtt-cafile
  std::optional<std::string> id;  // --mqtt-id; nothing: from the port's name
  std::string user;               // --mqtt-user
  std::string password_file;      // --mqtt-password-file
  std::string discovery_prefix = "homeassistant";
  bool discovery = true;
  std::string points_file;  // --mqtt-points
};

// Checks the options, reads the password and point files, and gives the bridge's settings, or
// what is wrong in a line that names the option or file.
Parsed<BridgeSettings> make_bridge_settings(const BridgeOptions& options,
                                            const std::string& port_name,
                                            const std::string& version);

}  // namespace kelvra::mqtt
