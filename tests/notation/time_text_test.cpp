// Moments as people write them for the history's readers.
#include "notation/time_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kelvra {
namespace {

// 2027-01-02T13:05:30.250Z
constexpr std::int64_t kNow = 1'798'895'130'250;
constexpr std::int64_t kHour = 3'600'000;

TEST(TimeText, ReadsIsoAndRelativeTimesAndRefusesTheRest) {
  // Local times are read in the zone of TZ; one with summer time shows that its offset is taken at
  // the moment named, not now.
  ::setenv("TZ", "Europe/Lisbon", 1);
  ::tzset();
  struct Row {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const Row rows[] = {
      {"2027-01-02T13:05:30.250Z", kNow},
      {"2027-01-02T13:05:30.25Z", kNow},
      {"2027-01-02 13:05:30,250Z", kNow},
      {"2027-01-02T14:05:30.250+01:00", kNow},
      {"2027-01-02T14:05:30.250+0100", kNow},
      {"2027-01-02T08:05:30.250-05", kNow},
      {"2027-01-02T13:05:30.250", kNow},                             // Lisbon in winter: UTC
      {"2027-07-02T13:05:30.250", kNow + 181 * 24 * kHour - kHour},  // summer: UTC+1
      {"2027-01-02T13:05Z", kNow - 30'250},
      {"2027-01-02", kNow - 13 * kHour - 5 * 60'000 - 30'250},
      {"2024-02-29T00:00Z", 1'709'164'800'000},
      {"now", kNow},
      {"-1h", kNow - kHour},
      {"-90s", kNow - 90'000},
      {"-10m", kNow - 600'000},
      {"-2d", kNow - 48 * kHour},
      {"-1w", kNow - 168 * kHour},
      {"-500ms", kNow - 500},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1h", std::nullopt},
      {"-1y", std::nullopt},
      {"-99999999999999d", std::nullopt},
      {"yesterday", std::nullopt},
      {"2027-02-29", std::nullopt},
      {"2027-13-01", std::nullopt},
      {"2027-01-02T24:00Z", std::nullopt},
      {"2027-01-02T13:5Z", std::nullopt},
      {"2027-01-02T13:05:30.Z", std::nullopt},
      {"2027-01-02T13:05+1", std::nullopt},
      {"2027-01-02T13:05Zjunk", std::nullopt},
      {"27-01-02", std::nullopt},
  };
  for (const Row& row : rows) {
    const Parsed<std::int64_t> parsed = parse_time(row.text, kNow, "--since");
    if (row.ms) {
      ASSERT_TRUE(std::holds_alternative<std::int64_t>(parsed))
          << row.text << ": " << std::get<ParseError>(parsed).message;
      EXPECT_EQ(std::get<std::int64_t>(parsed), *row.ms) << row.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << row.text;
      const std::string& message = std::get<ParseError>(parsed).message;
      EXPECT_NE(message.find("--since"), std::string::npos) << message;
      EXPECT_NE(message.find("'" + std::string(row.text) + "'"), std::string::npos) << message;
    }
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(TimeText, UtcTextIsReadBackToTheMillisecond) {
  for (const std::int64_t ms : {kNow, std::int64_t{0}, std::int64_t{951'782'400'999}, kNow + 1}) {
    const std::string text = utc_time_text(ms);
    const Parsed<std::int64_t> back = parse_time(text, 0, "time");
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(back)) << text;
    EXPECT_EQ(std::get<std::int64_t>(back), ms) << text;
  }
  EXPECT_EQ(utc_time_text(kNow), "2027-01-02T13:05:30.250Z");
}

}  // namespace
}  // namespace kelvra
