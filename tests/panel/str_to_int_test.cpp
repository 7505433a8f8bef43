/*
 * Pins down which texts StrToInt turns into a 32-bit number and which it refuses with a
 * ConversionError that quotes the text. The table pairs each text with its value, or with no value
 * where an error is expected.
 */
#include "panel/str_to_int.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kelvra::panel {
namespace {

TEST(StrToInt, AcceptedAndRefusedTexts) {
  // Leading spaces are skipped, but a trailing space or a leading tab is refused. A sign comes
  // before the hexadecimal prefix, so "-$10" is -16, and a prefix without digits is no number. The
  // range is checked too: 2147483647 passes and one more is refused.
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"10", 10},
      {"0", 0},
      {"255", 255},
      {"-1", -1},
      {"-99", -99},
      {"+7", 7},
      {"   42", 42},
      {"007", 7},
      {"$FF", 255},
      {"$ff", 255},
      {"xA", 10},
      {"X1f", 31},
      {"0x10", 16},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"--1", std::nullopt},
      {"- 1", std::nullopt},
      {"\t1", std::nullopt},
      {"$G", std::nullopt},
      {"1e3", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"0X10", std::nullopt},
      {"１", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), ConversionError);
    }
  }
}

TEST(StrToInt, TheErrorQuotesTheWholeText) {
  // The text " 1x" shows that the error keeps the leading space the conversion itself would skip.
  for (const std::string text : {"", "abc", " 1x", "-"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const ConversionError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + text + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace kelvra::panel
