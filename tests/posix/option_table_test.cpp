#include "posix/option_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra {
namespace {

using TestOption = Option<std::string>;

const TestOption kOptions[] = {
    {.name = "port", .letter = 'p', .value = OptionValue::Required, .value_name = "PORT"},
    {.name = "quiet", .letter = 'q'},
    {.name = "json", .value = OptionValue::Optional, .value_name = "[=pretty]"},
    {.name = "verbose", .letter = 'v'},
};

// What the reader gives for `args`, an item a line: "option NAME (AS TYPED) = VALUE",
// "operand TEXT" or "fault N AS TYPED".
std::vector<std::string> items(std::vector<std::string_view> args, bool bundles) {
  CommandLineReader reader(args, finder_of(std::span<const TestOption>(kOptions)), bundles);
  std::vector<std::string> seen;
  while (const auto item = reader.next()) {
    if (const auto* given = std::get_if<GivenOption>(&*item)) {
      seen.push_back("option " + std::string(given->name) + " (" + given->spelled +
                     ") = " + given->value);
    } else if (const auto* operand = std::get_if<Operand>(&*item)) {
      seen.push_back("operand " + operand->text);
    } else {
      const auto& failure = std::get<OptionFailure>(*item);
      seen.push_back("fault " + std::to_string(static_cast<int>(failure.fault)) + " " +
                     failure.spelled);
    }
  }
  return seen;
}

using Items = std::vector<std::string>;
constexpr int kUnknown = static_cast<int>(OptionFault::Unknown);
constexpr int kNeedsValue = static_cast<int>(OptionFault::NeedsValue);
constexpr int kTakesNoValue = static_cast<int>(OptionFault::TakesNoValue);

TEST(CommandLineReader, TakesValuesNextOrAfterAnEqualsSignAndOperandsAnywhere) {
  EXPECT_EQ(items({"on", "--port", "COM6", "3", "--port=tcp://h:1", "-"}, false),
            (Items{"operand on", "option port (--port) = COM6", "operand 3",
                   "option port (--port) = tcp://h:1", "operand -"}));
  // An optional value is only ever after "=": the next argument stays an operand.
  EXPECT_EQ(items({"--json", "pretty", "--json=pretty", "--json="}, false),
            (Items{"option json (--json) = ", "operand pretty", "option json (--json) = pretty",
                   "option json (--json) = "}));
  // "--" ends the options: what follows is an operand, however it looks.
  EXPECT_EQ(items({"-q", "--", "--port", "-v"}, false),
            (Items{"option quiet (-q) = ", "operand --port", "operand -v"}));
  EXPECT_EQ(items({"--port", "--quiet"}, false), (Items{"option port (--port) = --quiet"}));
}

TEST(CommandLineReader, BundlesLettersOnlyWhenAsked) {
  EXPECT_EQ(items({"-qpCOM6", "-qp", "COM7", "-vq"}, true),
            (Items{"option quiet (-q) = ", "option port (-p) = COM6", "option quiet (-q) = ",
                   "option port (-p) = COM7", "option verbose (-v) = ", "option quiet (-q) = "}));
  EXPECT_EQ(items({"-p", "COM6", "-vq"}, false),
            (Items{"option port (-p) = COM6", "fault " + std::to_string(kUnknown) + " -vq"}));
}

TEST(CommandLineReader, AFaultIsTheLastItem) {
  struct Case {
    std::vector<std::string_view> args;
    Items expected;
  };
  const auto fault = [](int kind, std::string spelled) {
    return "fault " + std::to_string(kind) + " " + spelled;
  };
  const Case cases[] = {
      {{"--bogus", "-q"}, {fault(kUnknown, "--bogus")}},
      {{"--bogus=1"}, {fault(kUnknown, "--bogus")}},
      {{"-q", "-x", "-v"}, {"option quiet (-q) = ", fault(kUnknown, "-x")}},
      {{"-qx", "-v"}, {"option quiet (-q) = ", fault(kUnknown, "-x")}},
      {{"on", "--port"}, {"operand on", fault(kNeedsValue, "--port")}},
      {{"-qp"}, {"option quiet (-q) = ", fault(kNeedsValue, "-p")}},
      {{"--quiet=1", "on"}, {fault(kTakesNoValue, "--quiet")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.back());
    EXPECT_EQ(items(c.args, true), c.expected);
  }
}

TEST(OptionHelp, LinesUpTheDescriptionsAndTheirFurtherLinesAtTheColumn) {
  const OptionHelpLayout aligned{.column = 20, .letter_column = true, .long_line_alone = true};
  EXPECT_EQ(option_help(aligned, 'p', "port", OptionValue::Required, "PORT", "the port:\na path"),
            "  -p, --port PORT   the port:\n"
            "                    a path\n");
  EXPECT_EQ(option_help(aligned, 0, "direct", OptionValue::None, "", "open it"),
            "      --direct      open it\n");
  EXPECT_EQ(option_help(aligned, 0, "json", OptionValue::Optional, "[=pretty]", "as JSON"),
            "      --json[=pretty]\n"
            "                    as JSON\n");

  const OptionHelpLayout plain{.column = 12};
  EXPECT_EQ(option_help(plain, 'v', "verbose", OptionValue::None, "", "log"),
            "  -v, --verbose  log\n");
  EXPECT_EQ(option_help(plain, 0, "poll", OptionValue::Required, "MS", "ask"), "  --poll MS ask\n");
}

TEST(OptionHelp, ListsTheChosenRowsInTheTablesOrder) {
  const std::string text =
      options_help(std::span<const TestOption>(kOptions), {.column = 14},
                   [](const TestOption& option) { return option.letter != 0; });
  EXPECT_EQ(text,
            "  -p, --port PORT  \n"
            "  -q, --quiet \n"
            "  -v, --verbose  \n");
}

}  // namespace
}  // namespace kelvra
