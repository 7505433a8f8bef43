#include "posix/whole_number.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kelvra {
namespace {

TEST(WholeNumber, TakesDigitsWithinTheRangeAndNothingElse) {
  struct Case {
    std::string_view text;
    long long low;
    long long high;
    std::optional<long long> expected;
  };
  const Case cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"007", 0, 10, 7},
      {"4294967295", 0, 4'294'967'295, 4'294'967'295},
      {"11", 0, 10, std::nullopt},
      {"9", 10, 20, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"-0", 0, 10, std::nullopt},
      {"-1", -5, 10, std::nullopt},
      {"+5", 0, 10, std::nullopt},
      {" 5", 0, 10, std::nullopt},
      {"5 ", 0, 10, std::nullopt},
      {"5\n", 0, 10, std::nullopt},
      {"5x", 0, 10, std::nullopt},
      {"1e3", 0, 10'000, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"99999999999999999999", 0, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(whole_number(c.text, c.low, c.high), c.expected);
  }
}

}  // namespace
}  // namespace kelvra
