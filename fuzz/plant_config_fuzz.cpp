// The plant file's parser: any text is refused with a line inside the text, or accepted with names
// that are no point's number and no other point's, interlocks of two outputs or more, and no two
// outputs of one interlock on together at the start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz/require.hpp"
#include "notation/plant_config.hpp"

using kelvra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Parsed<PlantConfig> parsed = parse_plant_config(text, "f");
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    require(error->message.starts_with("f line "));
    return 0;
  }
  const PlantConfig& plant = std::get<PlantConfig>(parsed);
  for (const Point::Kind kind : {Point::Kind::Output, Point::Kind::Input}) {
    for (int n = 1; n <= kPoints; ++n) {
      const std::string& name = plant.name_of({kind, n});
      if (name.empty()) continue;
      require(plant.point_named(name) == Point{kind, n});
      require(!std::holds_alternative<Point>(parse_point(name)));
    }
  }
  PackedBits started{};
  for (int n = 1; n <= kPoints; ++n) {
    set_packed_bit(started, n, plant.output(n).start == StartPolicy::on);
  }
  require(plant.broken_by(started) == nullptr);
  for (const Interlock& group : plant.interlocks) {
    int members = 0;
    for (int n = 1; n <= kPoints; ++n) members += group.members[n] != 0 ? 1 : 0;
    require(members >= 2);
  }
  return 0;
}
