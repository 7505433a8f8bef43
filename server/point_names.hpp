#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "notation/plant_config.hpp"

namespace kelvra::server {

// The points' names as the plant file gives them, read-only, for every front end.
class PointNames {
 public:
  PointNames() = default;
  explicit PointNames(const PlantConfig& plant) : plant_(plant) {}

  // "Bomba" for out5; nothing for a point without a name.
  std::optional<std::string> name_of(const Point& point) const;
  // The point a name stands for, or a point written as kelvra-ctl writes it ("out5", "in3").
  std::optional<Point> point_named(std::string_view text) const { return plant_.point_named(text); }

  // {"outputs": [{"point": "out1", "number": 1, "name": "Bomba"}, ...], "inputs": [...],
  // "interlocks": [{"name": "motor", "outputs": [1, 2]}]}: every point, "name" only where it has
  // one.
  nlohmann::json to_json() const;

 private:
  PlantConfig plant_;
};

}  // namespace kelvra::server
