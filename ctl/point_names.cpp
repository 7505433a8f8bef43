#include "ctl/point_names.hpp"

#include <unistd.h>

#include "ctl/control_request.hpp"
#include "serial/server_socket.hpp"
#include "serial/unix_port.hpp"

namespace kelvra::ctl {

namespace {

// The names as the server's {"request":"points"} gives them.
PlantConfig names_of(const nlohmann::json& reply) {
  PlantConfig plant;
  for (const auto& [list, names] :
       {std::pair{"outputs", &plant.output_names}, std::pair{"inputs", &plant.input_names}}) {
    if (!reply.contains(list) || !reply[list].is_array()) continue;
    for (const nlohmann::json& point : reply[list]) {
      const int n = point.value("number", 0);
      if (n < 1 || n > kPoints || !point.contains("name") || !point["name"].is_string()) continue;
      (*names)[static_cast<std::size_t>(n - 1)] = point["name"].get<std::string>();
    }
  }
  return plant;
}

}  // namespace

std::optional<Point> PlantNames::find(std::string_view name) {
  if (!plant_) load();
  return plant_->point_named(name);
}

std::vector<std::pair<Point, std::string>> PlantNames::all() {
  if (!plant_) load();
  std::vector<std::pair<Point, std::string>> named;
  for (const Point::Kind kind : {Point::Kind::Input, Point::Kind::Output}) {
    for (int n = 1; n <= kPoints; ++n) {
      const std::string& name = plant_->name_of({kind, n});
      if (!name.empty()) named.emplace_back(Point{kind, n}, name);
    }
  }
  return named;
}

void PlantNames::load() {
  plant_.emplace();
  const std::string served = serial::served_name(port_name_);
  if (serial::is_unix_name(served)) {
    std::string failure;
    if (const auto reply = control_request(served, {{"request", "points"}}, failure);
        reply && !reply->contains("error")) {
      plant_ = names_of(*reply);
      return;
    }
  }
  const std::string file = default_plant_file(port_name_);
  if (::access(file.c_str(), R_OK) != 0) return;
  if (auto read = read_plant_config(file); std::holds_alternative<PlantConfig>(read)) {
    plant_ = std::get<PlantConfig>(std::move(read));
  }
}

}  // namespace kelvra::ctl
