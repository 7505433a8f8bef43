#include "server/point_names.hpp"

namespace kelvra::server {

std::optional<std::string> PointNames::name_of(const Point& point) const {
  const std::string& name = plant_.name_of(point);
  if (name.empty()) return std::nullopt;
  return name;
}

nlohmann::json PointNames::to_json() const {
  nlohmann::json names{{"outputs", nlohmann::json::array()},
                       {"inputs", nlohmann::json::array()},
                       {"interlocks", nlohmann::json::array()}};
  for (const Point::Kind kind : {Point::Kind::Output, Point::Kind::Input}) {
    auto& list = names[kind == Point::Kind::Output ? "outputs" : "inputs"];
    for (int n = 1; n <= kPoints; ++n) {
      nlohmann::json entry{{"point", point_name({kind, n})}, {"number", n}};
      if (const auto name = name_of({kind, n})) entry["name"] = *name;
      list.push_back(std::move(entry));
    }
  }
  for (const Interlock& group : plant_.interlocks) {
    nlohmann::json outputs = nlohmann::json::array();
    for (int n = 1; n <= kPoints; ++n) {
      if (group.members[n] != 0) outputs.push_back(n);
    }
    names["interlocks"].push_back({{"name", group.name}, {"outputs", std::move(outputs)}});
  }
  return names;
}

}  // namespace kelvra::server
