#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mqtt/point_config.hpp"

namespace kelvra::mqtt {

// The bridge's topics for one module: everything under "kelvra/ID/".
class Topics {
 public:
  explicit Topics(const std::string& id) : prefix_("kelvra/" + id + "/") {}

  const std::string& prefix() const { return prefix_; }
  std::string availability() const { return prefix_ + "availability"; }
  std::string output(int n) const { return prefix_ + "output/" + std::to_string(n); }
  std::string input(int n) const { return prefix_ + "input/" + std::to_string(n); }
  std::string output_set(int n) const { return output(n) + "/set"; }
  std::string output_pulse(int n) const { return output(n) + "/pulse"; }
  std::string outputs_set() const { return prefix_ + "outputs/set"; }

 private:
  std::string prefix_;
};

// What the device block of every entity says about the module.
struct DeviceFacts {
  std::string id;  // the bridge's id: letters, digits, '_' and '-'
  std::string version;
  std::optional<std::string> serial_number;  // the USB adapter's, when it has one
};

struct RetainedMessage {
  std::string topic;
  std::string payload;
};

// Home Assistant's discovery configs, to be published retained under `discovery_prefix`: a switch
// per output, a binary sensor per input and a pulse button per output, all of one device. A point
// that the point file leaves out gets an empty config, which removes its entity.
std::vector<RetainedMessage> discovery_configs(const std::string& discovery_prefix,
                                               const DeviceFacts& device,
                                               const PointConfig& points);

// True when `id` may stand in topics and entity ids: 1 to 64 letters, digits, '_' or '-'.
bool valid_bridge_id(std::string_view id);

// The default id for a port: the last part of its name ("COM6", "ttyUSB0", "plant-pc:3901" of
// tcp://plant-pc:3901) with anything but letters, digits, '_' and '-' made '_'.
std::string bridge_id_for_port(std::string_view port_name);

}  // namespace kelvra::mqtt
