#include "notation/point_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvra {
namespace {

TEST(PointText, PointNames) {
  struct Row {
    const char* text;
    std::optional<Point> point;  // nothing: refused
  };
  const Row rows[] = {
      {"in1", Point{Point::Kind::Input, 1}},
      {"in20", Point{Point::Kind::Input, 20}},
      {"out1", Point{Point::Kind::Output, 1}},
      {"out20", Point{Point::Kind::Output, 20}},
      {"in03", Point{Point::Kind::Input, 3}},
      {"in0", std::nullopt},
      {"in21", std::nullopt},
      {"out", std::nullopt},
      {"in", std::nullopt},
      {"3", std::nullopt},
      {"IN3", std::nullopt},
      {"in 3", std::nullopt},
      {"in+3", std::nullopt},
      {"input3", std::nullopt},
      {"out3,out4", std::nullopt},
      {"in99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    const Parsed<Point> parsed = parse_point(row.text);
    if (!row.point) {
      ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << row.text;
      EXPECT_NE(std::get<ParseError>(parsed).message.find("point"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Point>(parsed)) << row.text;
    EXPECT_EQ(std::get<Point>(parsed), *row.point) << row.text;
    // Its name reads back as the same point.
    EXPECT_EQ(std::get<Point>(parse_point(point_name(*row.point))), *row.point) << row.text;
  }
}

TEST(PointText, Durations) {
  struct Row {
    const char* text;
    long milliseconds;  // 0: refused
    const char* shown;  // as duration_text gives it back
  };
  const Row rows[] = {
      {"500ms", 500, "500ms"},
      {"1500ms", 1500, "1500ms"},
      {"2000ms", 2000, "2s"},
      {"30s", 30'000, "30s"},
      {"30", 30'000, "30s"},
      {"90s", 90'000, "90s"},
      {"5m", 300'000, "5m"},
      {"120m", 7'200'000, "2h"},
      {"2h", 7'200'000, "2h"},
      {"1ms", 1, "1ms"},
      {"24h", 86'400'000, "24h"},
      {"86400", 86'400'000, "24h"},
      {"25h", 0, ""},
      {"86401", 0, ""},
      {"86400001ms", 0, ""},
      {"0", 0, ""},
      {"0ms", 0, ""},
      {"ms", 0, ""},
      {"s", 0, ""},
      {"", 0, ""},
      {"1.5s", 0, ""},
      {"-1s", 0, ""},
      {"+1s", 0, ""},
      {"1 s", 0, ""},
      {"1S", 0, ""},
      {"1sec", 0, ""},
      {"1d", 0, ""},
      {"99999999999999999999h", 0, ""},
  };
  for (const Row& row : rows) {
    const Parsed<long> parsed = parse_duration(row.text, "--for");
    if (row.milliseconds == 0) {
      ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << row.text;
      EXPECT_EQ(std::get<ParseError>(parsed).message.rfind("--for wants a time", 0), 0u);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<long>(parsed)) << row.text;
    EXPECT_EQ(std::get<long>(parsed), row.milliseconds) << row.text;
    EXPECT_EQ(duration_text(row.milliseconds), row.shown) << row.text;
    EXPECT_EQ(std::get<long>(parse_duration(duration_text(row.milliseconds), "")),
              row.milliseconds);
  }
}

}  // namespace
}  // namespace kelvra
