#include "notation/plant_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace kelvra {
namespace {

PlantConfig parsed(const std::string& text) {
  const Parsed<PlantConfig> config = parse_plant_config(text, "plant.conf");
  if (const auto* error = std::get_if<ParseError>(&config)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<PlantConfig>(config);
}

TEST(PlantConfig, OwnSectionOverridesAllWhereverEitherStands) {
  const PlantConfig config = parsed(
      "[out3]\nreturn = off\nautomation-lost = off\n"
      "[all]\nreturn = restore\nstart = restore\nautomation-grace = 30s\n");
  EXPECT_EQ(config.output(3).back, ReturnPolicy::off);
  EXPECT_EQ(config.output(3).lost, LostPolicy::off);
  EXPECT_EQ(config.output(3).start, StartPolicy::restore);
  EXPECT_EQ(config.output(4).back, ReturnPolicy::restore);
  EXPECT_EQ(config.output(4).lost, LostPolicy::keep);
  EXPECT_EQ(config.automation_grace_ms, 30'000);
}

TEST(PlantConfig, NothingSaidMeansKeep) {
  const PlantConfig config = parsed("");
  for (int n = 1; n <= kPoints; ++n) {
    EXPECT_EQ(config.output(n).start, StartPolicy::keep);
    EXPECT_EQ(config.output(n).back, ReturnPolicy::keep);
    EXPECT_EQ(config.output(n).lost, LostPolicy::keep);
  }
}

TEST(PlantConfig, NamesWithBlanksAndAccentsFindTheirPoints) {
  const PlantConfig config =
      parsed("[out5]\nname = Bomba\n[in3]\nname = Porta norte\n[out6]\nname = Saída Água\n");
  EXPECT_EQ(config.point_named("Bomba"), (Point{Point::Kind::Output, 5}));
  EXPECT_EQ(config.point_named("Porta norte"), (Point{Point::Kind::Input, 3}));
  EXPECT_EQ(config.point_named("Saída Água"), (Point{Point::Kind::Output, 6}));
  EXPECT_EQ(config.point_named("out7"), (Point{Point::Kind::Output, 7}));
  EXPECT_EQ(config.point_named("bomba"), std::nullopt);
  EXPECT_EQ(config.name_of({Point::Kind::Input, 3}), "Porta norte");
  EXPECT_EQ(config.name_of({Point::Kind::Input, 4}), "");
}

TEST(PlantConfig, InterlocksFindTheGroupAPatternBreaks) {
  const PlantConfig config = parsed("[interlocks]\nmotor = out1 out2\nvalve = out5 out6 out7\n");
  ASSERT_EQ(config.interlocks.size(), 2u);
  struct Case {
    std::string on;
    const char* broken;
  } cases[] = {{"", nullptr},    {"1", nullptr},       {"1,5", nullptr},  {"1,2", "motor"},
               {"5,7", "valve"}, {"2,3,4,6", nullptr}, {"6,1,2", "motor"}};
  for (const Case& c : cases) {
    const Parsed<PackedBits> pattern = parse_pattern({c.on.empty() ? "none" : c.on});
    ASSERT_TRUE(std::holds_alternative<PackedBits>(pattern)) << c.on;
    const Interlock* broken = config.broken_by(std::get<PackedBits>(pattern));
    EXPECT_EQ(broken ? broken->name : "none", c.broken ? c.broken : "none") << c.on;
  }
}

TEST(PlantConfig, FaultsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;  // a part of it
  } cases[] = {
      {"[all]\nreturn = later\n", "plant.conf line 2: 'return' takes keep, restore, off"},
      {"[all]\nstart = restore\n[out21]\nname = x\n", "line 3: unknown section [out21]"},
      {"name = x\n", "line 1: 'name' is outside any section"},
      {"[out1]\nname = Bomba\n[out2]\nname = Bomba\n", "line 4: the name 'Bomba' is out1's"},
      {"[in1]\nname = Bomba\n[out2]\n\nname = Bomba\n", "line 5: the name 'Bomba' is in1's"},
      {"[out1]\nname = 7\n", "line 2: the name '7' is a point's number"},
      {"[out1]\nname = in3\n", "line 2: the name 'in3' is a point's number"},
      {"[in1]\nstart = on\n", "line 2: unknown key 'start' for an input"},
      {"[all]\nname = x\n", "line 2: unknown key 'name'"},
      {"[out1]\nspeed = 3\n", "line 2: unknown key 'speed'"},
      {"[interlocks]\nmotor = out1\n", "line 2: interlock 'motor' needs two outputs"},
      {"[interlocks]\nmotor = out1 in2\n", "line 2: interlock 'motor': 'in2' is no output"},
      {"[all]\nautomation-grace = soon\n", "line 2:"},
      {"[all]\nautomation-home-assistant = maybe\n",
       "line 2: 'automation-home-assistant' takes yes or no"},
      {"[out1]\nstart = on\n[out2]\nstart = on\n[interlocks]\nm = out1 out2\n",
       "line 4: 'start = on' would put two outputs of interlock 'm' on together"},
      {"[interlocks]\nm = out3 out4\n[all]\nautomation-lost = on\n",
       "line 4: 'automation-lost = on' would put two outputs of interlock 'm'"},
      {"[all]\nthis is no setting\n", "line 2: not a '[section]' or 'key = value' line"},
  };
  for (const Case& c : cases) {
    const Parsed<PlantConfig> config = parse_plant_config(c.text, "plant.conf");
    const auto* error = std::get_if<ParseError>(&config);
    ASSERT_NE(error, nullptr) << c.text;
    EXPECT_NE(error->message.find(c.message), std::string::npos)
        << c.text << "\ngave: " << error->message;
  }
}

TEST(PlantConfig, OneOutputOnPerInterlockAtStartIsTaken) {
  const PlantConfig config =
      parsed("[interlocks]\nm = out1 out2\n[out1]\nstart = on\n[out2]\nstart = off\n");
  EXPECT_EQ(config.output(1).start, StartPolicy::on);
}

TEST(PlantConfig, AFileThatCannotBeReadIsNamed) {
  const Parsed<PlantConfig> config = read_plant_config("/nonexistent/kelvra/plant.conf");
  const auto* error = std::get_if<ParseError>(&config);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->message.find("/nonexistent/kelvra/plant.conf"), std::string::npos);
}

}  // namespace
}  // namespace kelvra
