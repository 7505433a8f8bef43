#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notation/plant_config.hpp"
#include "notation/point_text.hpp"

namespace kelvra::ctl {

// The point a name of the plant file stands for ("Bomba" for out5), for the port the command
// names; nothing when no point has that name.
using PointLookup = std::function<std::optional<Point>(std::string_view name)>;

// The points' names of `port_name`'s plant: from its server (kelvrad) when one serves it, else
// from the port's plant file (default_plant_file). Read on the first lookup, once.
class PlantNames {
 public:
  explicit PlantNames(std::string port_name) : port_name_(std::move(port_name)) {}
  std::optional<Point> find(std::string_view name);
  // Every point with a name, inputs first, each in its order.
  std::vector<std::pair<Point, std::string>> all();

 private:
  void load();

  std::string port_name_;
  std::optional<PlantConfig> plant_;
};

}  // namespace kelvra::ctl
