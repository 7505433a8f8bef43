#include "ctl/arguments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra::ctl {
namespace {

// Taking the vector by value lets a test write the words as a braced list, and gives
// parse_arguments a named vector that lives until it has returned.
ParsedCall parse(std::vector<std::string> args) {
  return parse_arguments(args);
}

// Unwraps a call that should parse. A failure here is recorded without ending the test: the caller
// goes on with a default Invocation, so expectations that fail after a "usage error" line are
// usually its consequence and not faults of their own.
Invocation parsed_call(std::vector<std::string> args) {
  const ParsedCall parsed = parse(args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    ADD_FAILURE() << "usage error: " << error->message;
    return {};
  }
  // Still open at this point is an InfoRequest, from words that asked for help. The expectation
  // records it, and the condition in the return keeps std::get from throwing on the wrong
  // alternative.
  EXPECT_TRUE(std::holds_alternative<Invocation>(parsed));
  return std::holds_alternative<Invocation>(parsed) ? std::get<Invocation>(parsed) : Invocation{};
}

// Builds the expected pattern from output numbers, so that the tests need not know which bit of
// which byte holds an output. The braces start it with all outputs off, which makes bits_of({})
// the empty pattern.
PackedBits bits_of(std::initializer_list<int> on) {
  PackedBits bits{};
  for (const int n : on) set_packed_bit(bits, n, true);
  return bits;
}

TEST(Arguments, DefaultsAndGlobalOptionsBeforeOrAfterTheCommand) {
  const Invocation plain = parsed_call({"status"});
  EXPECT_EQ(plain.command, CommandName::Status);
  // These values are the contract for a call without options: a change of a default in the parser
  // has to be made here too.
  EXPECT_EQ(plain.timeout_ms, 200);
  EXPECT_EQ(plain.retries, 2);
  EXPECT_FALSE(plain.port);
  EXPECT_FALSE(plain.json);
  EXPECT_FALSE(plain.quiet);

  // The three rows mean the same call. Between them they give a value as the next word, after an
  // equals sign and glued to the short letter, and put options before, after and around the
  // output. Each asked value differs from its default, such as 0 retries against 2, so an option
  // that was silently dropped would show.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-p", "ttyUSB1", "--json", "--timeout", "350", "--retries=0", "-q", "on", "3"},
           {"on", "3", "--port=ttyUSB1", "--json", "--timeout=350", "--retries", "0", "--quiet"},
           {"on", "-pttyUSB1", "3", "--json", "--timeout", "350", "-q", "--retries", "0"}}) {
    const Invocation call = parsed_call(args);
    EXPECT_EQ(call.command, CommandName::On);
    EXPECT_EQ(call.outputs, std::vector<int>{3});
    EXPECT_EQ(call.port, "ttyUSB1");
    EXPECT_TRUE(call.json);
    EXPECT_TRUE(call.quiet);
    EXPECT_EQ(call.timeout_ms, 350);
    EXPECT_EQ(call.retries, 0);
  }
}

TEST(Arguments, JsonInOneLineOrIndentedAlsoForUsageErrors) {
  // `pretty` is set only together with `json`; the indented layout is a variant of JSON, not a
  // switch of its own. The last word of `args` labels a failure.
  struct Row {
    std::vector<std::string> args;
    bool json;
    bool pretty;
  };
  // A bare --json and --json=short give the same result, and =pretty adds the indentation.
  const std::vector<Row> calls{
      {{"status"}, false, false},
      {{"status", "--json"}, true, false},
      {{"--json=short", "status"}, true, false},
      {{"status", "--json=pretty"}, true, true},
  };
  for (const Row& row : calls) {
    const Invocation call = parsed_call(row.args);
    EXPECT_EQ(call.json, row.json) << row.args.back();
    EXPECT_EQ(call.pretty, row.pretty) << row.args.back();
  }
  // A script that asked for JSON gets its usage error as JSON, wherever --json stands.
  const std::vector<Row> errors{
      {{"toggle", "3"}, false, false},
      {{"--json", "toggle"}, true, false},
      {{"--colour", "status", "--json=pretty"}, true, true},
      {{"status", "--json=yes"}, true, false},
      {{"on", "--", "--json"}, false, false},  // an output, not an option
  };
  // The layout must be known even when parsing stops early. In the third row --colour is already
  // wrong as the first word, yet the --json=pretty behind it still counts. In the fourth the
  // layout itself is the mistake: the error is JSON all the same, in the one-line form.
  for (const Row& row : errors) {
    const ParsedCall parsed = parse(row.args);
    // ASSERT and not EXPECT, because std::get in the next lines would throw if the call had parsed
    // after all.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << row.args.back();
    EXPECT_EQ(std::get<UsageError>(parsed).json, row.json) << row.args.back();
    EXPECT_EQ(std::get<UsageError>(parsed).pretty, row.pretty) << row.args.back();
  }
}

TEST(Arguments, EveryCommandWithItsArguments) {
  EXPECT_EQ(parsed_call({"off", "20", "1-3,7", "3"}).outputs, (std::vector<int>{1, 2, 3, 7, 20}));
  EXPECT_TRUE(parsed_call({"all", "on"}).all_on);
  EXPECT_FALSE(parsed_call({"all", "off"}).all_on);

  const Invocation pulse = parsed_call({"pulse", "4", "--ms", "250"});
  EXPECT_EQ(pulse.command, CommandName::Pulse);
  EXPECT_EQ(pulse.outputs, std::vector<int>{4});
  EXPECT_EQ(pulse.pulse.units, 10);

  EXPECT_EQ(parsed_call({"set", "10100_00000_00000_00001"}).pattern, bits_of({1, 3, 20}));
  EXPECT_EQ(parsed_call({"set", "10100", "00000", "00000", "00001"}).pattern, bits_of({1, 3, 20}));
  EXPECT_EQ(parsed_call({"set", "1,3,5-8"}).pattern, bits_of({1, 3, 5, 6, 7, 8}));
  EXPECT_EQ(parsed_call({"set", "none"}).pattern, bits_of({}));
  EXPECT_EQ(parsed_call({"set", "11"}).pattern, bits_of({11}));
  EXPECT_EQ(parsed_call({"set", "1 3, 5"}).pattern, bits_of({1, 3, 5}));
  // Words of one or two digits are outputs, however they are split.
  EXPECT_EQ(parsed_call({"set", "1", "10"}).pattern, bits_of({1, 10}));
  EXPECT_EQ(parsed_call({"set", "1 10"}).pattern, bits_of({1, 10}));
  EXPECT_EQ(parsed_call({"set", "10", "11", "1"}).pattern, bits_of({1, 10, 11}));
  EXPECT_EQ(parsed_call({"set", "1", "0", "1", "0", "0", "0", "0", "0", "0", "0",
                         "0",   "0", "0", "0", "0", "0", "0", "0", "0", "1"})
                .pattern,
            bits_of({1, 3, 20}));

  const Invocation get = parsed_call({"get", "in3", "out5", "in3"});
  EXPECT_EQ(get.command, CommandName::Get);
  EXPECT_EQ(get.points,
            (std::vector<Point>{
                {Point::Kind::Input, 3}, {Point::Kind::Output, 5}, {Point::Kind::Input, 3}}));

  const Invocation wait = parsed_call({"wait", "out20"});
  EXPECT_EQ(wait.points, (std::vector<Point>{{Point::Kind::Output, 20}}));
  EXPECT_EQ(wait.awaited, Awaited::Either);
  EXPECT_EQ(wait.limit_ms, 0);
  EXPECT_EQ(wait.interval_ms, 600);
  struct AwaitedRow {
    std::vector<std::string> args;
    Awaited awaited;
  };
  for (const AwaitedRow& row : {AwaitedRow{{"--edge", "rising"}, Awaited::Rising},
                                AwaitedRow{{"--edge=falling"}, Awaited::Falling},
                                AwaitedRow{{"--edge", "both"}, Awaited::Either},
                                AwaitedRow{{"--level", "high"}, Awaited::High},
                                AwaitedRow{{"--level=low"}, Awaited::Low}}) {
    std::vector<std::string> args{"wait", "in1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(parsed_call(args).awaited, row.awaited) << row.args[0];
  }
  const Invocation counted =
      parsed_call({"wait", "in1", "--count", "3", "--for", "90s", "--interval", "50"});
  EXPECT_EQ(counted.count, 3);
  EXPECT_EQ(counted.limit_ms, 90'000);
  EXPECT_EQ(counted.interval_ms, 50);
  // The reply time-out stays the option of every command, apart from the wait's own time.
  const Invocation both_times = parsed_call({"wait", "in1", "--for", "2m", "--timeout", "300"});
  EXPECT_EQ(both_times.limit_ms, 120'000);
  EXPECT_EQ(both_times.timeout_ms, 300);

  const Invocation watch = parsed_call({"watch", "--count", "5", "--idle-timeout", "1500ms"});
  EXPECT_EQ(watch.count, 5);
  EXPECT_EQ(watch.limit_ms, 1500);
  EXPECT_EQ(parsed_call({"watch"}).count, 0);

  EXPECT_EQ(parsed_call({"watch"}).interval_ms, 600);
  EXPECT_EQ(parsed_call({"watch", "--interval", "100"}).interval_ms, 100);
  EXPECT_FALSE(parsed_call({"watch"}).events);
  // A switch of the command's own takes no value, so the word after it is the next argument.
  const Invocation events = parsed_call({"watch", "--events", "--count", "2"});
  EXPECT_TRUE(events.events);
  EXPECT_EQ(events.count, 2);
  EXPECT_TRUE(parsed_call({"--events", "watch", "-q"}).events);
  EXPECT_TRUE(parsed_call({"set", "-"}).pattern_from_input);
  EXPECT_FALSE(parsed_call({"set", "none"}).pattern_from_input);
  std::string outputs = "[true";
  for (int n = 2; n <= 20; ++n) outputs += n == 3 || n == 20 ? ",1" : ",false";
  EXPECT_EQ(parsed_call({"set", outputs + "]"}).pattern, bits_of({1, 3, 20}));
  EXPECT_EQ(parsed_call({"set", "{\"port\":\"x\",\"outputs\":" + outputs + "]}"}).pattern,
            bits_of({1, 3, 20}));
  EXPECT_EQ(parsed_call({"ports"}).command, CommandName::Ports);
  EXPECT_EQ(parsed_call({"udev-rule"}).rule_name, "COM6");
  EXPECT_EQ(parsed_call({"udev-rule", "--name", "io/kelvra-1"}).rule_name, "io/kelvra-1");
  // After "--" a word that looks like an option is an argument.
  EXPECT_EQ(parsed_call({"on", "--json", "--", "3"}).outputs, std::vector<int>{3});
}

// Short options bundle as getopt's do: flags, then perhaps one that takes the rest of the word or
// the next argument as its value.
TEST(Arguments, ShortOptionsBundle) {
  // The bundle's value is once the next word and once the rest of the same word, and the bundle
  // stands before or after the command. In the last row q occurs twice, which does no harm to a
  // flag.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-qp", "ttyUSB1", "status"},
                                                                {"-qpttyUSB1", "status"},
                                                                {"status", "-qp", "ttyUSB1"},
                                                                {"status", "-q", "-pttyUSB1"},
                                                                {"-qqp", "ttyUSB1", "status"}}) {
    const Invocation call = parsed_call(args);
    EXPECT_EQ(call.command, CommandName::Status) << args[0];
    EXPECT_TRUE(call.quiet) << args[0];
    EXPECT_EQ(call.port, "ttyUSB1") << args[0];
  }
  // A letter after -p is the port's name, not a further option.
  const Invocation port_q = parsed_call({"status", "-pq"});
  // Everything behind the p belongs to its value, so the port is named "q" and quiet stays off.
  // Order matters in a bundle: -qp sets the flag, -pq does not.
  EXPECT_EQ(port_q.port, "q");
  EXPECT_FALSE(port_q.quiet);
  // An h inside a bundle asks for help just as it does alone, even though "status" by itself would
  // be a complete call.
  EXPECT_TRUE(std::holds_alternative<InfoRequest>(parse({"status", "-qh"})));
}

// Port names of the network form that are right pass as typed; whether the host answers is the
// opening's concern.
TEST(Arguments, WellFormedNetworkPortNamesPass) {
  // The names take the limits of what is allowed: the lowest and the highest port number, an IPv6
  // host in brackets, whose own colons could otherwise not be told from the one before the port,
  // and a host name with a closing dot.
  for (const char* name : {"tcp://plant-pc-3:3001", "tcp://192.0.2.7:1", "tcp://[fd00::7]:65535",
                           "tcp://localhost.:3001"}) {
    EXPECT_EQ(parsed_call({"status", "-p", name}).port, name);
  }
}

// Rounds to the nearest unit of 25 ms. 37 / 25 is 1.48 and gives 1, while 38 / 25 is 1.52 and
// gives 2. A tie cannot occur, as it would need half a millisecond. 6374 rounds up to 255, the
// same as the longest time allowed, 6375.
TEST(Arguments, PulseTimesRoundToTheFrameUnit) {
  struct Row {
    const char* ms;
    int units;
  };
  for (const Row& row : {Row{"25", 1}, Row{"37", 1}, Row{"38", 2}, Row{"250", 10}, Row{"6374", 255},
                         Row{"6375", 255}}) {
    const Invocation call = parsed_call({"pulse", "1", "--ms", row.ms});
    EXPECT_EQ(call.pulse.units, row.units) << row.ms;
    // The time as typed is kept beside the rounded one: for 38 it stays 38, although 2 units last
    // 50 ms.
    EXPECT_EQ(call.pulse.asked_ms, std::stoi(row.ms));
  }
}

TEST(Arguments, HelpAndVersion) {
  // The bare word "help" works like the option, and "help help" gives the general text and not an
  // error about an unknown command.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"help", "help"}}) {
    const ParsedCall parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<InfoRequest>(parsed));
    EXPECT_NE(std::get<InfoRequest>(parsed).text.find("Usage: kelvra-ctl COMMAND"),
              std::string::npos);
  }
  // The list is kept by hand: a new command is covered by this loop only once its name is added
  // here.
  for (const char* command : {"status", "get", "on", "off", "all", "pulse", "set", "watch", "wait",
                              "ports", "udev-rule"}) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {command, "--help"}, {"help", command}, {"--help", command}}) {
      const ParsedCall parsed = parse(args);
      ASSERT_TRUE(std::holds_alternative<InfoRequest>(parsed)) << command;
      // rfind with position 0 can match at the start of the text only, so this tests a prefix.
      // Comparing the prefix makes sure that the command's own help came back and not the general
      // one, whose usage line continues with COMMAND.
      EXPECT_EQ(
          std::get<InfoRequest>(parsed).text.rfind(std::string("Usage: kelvra-ctl ") + command, 0),
          0u)
          << command;
    }
  }
  // Help wins over arguments that would not parse.
  EXPECT_TRUE(std::holds_alternative<InfoRequest>(parse({"pulse", "99", "--help"})));
  // Only the program's name and the blank after it are checked, so a new version number does not
  // break the test.
  const ParsedCall version = parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<InfoRequest>(version));
  EXPECT_EQ(std::get<InfoRequest>(version).text.rfind("kelvra-ctl ", 0), 0u);
}

// A command's help lists its own options under "Options:", ahead of those of every command; a
// command without any has no such part.
TEST(Arguments, CommandHelpListsItsOwnOptions) {
  struct OwnOptions {
    const char* command;
    std::vector<std::string> lines;  // how each option's line starts
  };
  for (const OwnOptions& row : {
           OwnOptions{"pulse", {"--ms T  "}},
           OwnOptions{"udev-rule", {"--name NAME  "}},
           OwnOptions{"watch",
                      {"--events  ", "--interval MS ", "--count N  ", "--idle-timeout TIME\n"}},
           OwnOptions{"wait",
                      {"--edge rising|falling|both\n", "--level high|low\n", "--count N  ",
                       "--for TIME  ", "--interval MS "}},
           OwnOptions{"status", {}},
       }) {
    const std::optional<std::string> help = command_help(row.command);
    ASSERT_TRUE(help) << row.command;
    const std::size_t own = help->find("\nOptions:\n");
    const std::size_t common = help->find("\nOptions of every command:\n");
    ASSERT_NE(common, std::string::npos) << row.command;
    EXPECT_EQ(own == std::string::npos, row.lines.empty()) << row.command;
    for (const std::string& line : row.lines) {
      const std::size_t at = help->find("\n      " + line);
      EXPECT_TRUE(at > own && at < common) << row.command << ": " << line;
    }
  }
}

// One call that must be refused. `name` becomes part of the test's name, so it has to be unique in
// the table and made of letters, digits and underscores only.
struct BadCall {
  const char* name;
  std::vector<std::string> args;
  const char* message_part;  // the message names what is wrong
  // Compared in full. The general help is named when the command or an option is unknown, or when
  // an option lacks its value or gets one it does not take. For mistakes past that point it is the
  // help of the command in question.
  const char* hint;
};

// Empty on purpose: it only ties the row type to the parameterised test, and each row runs as a
// test of its own.
class BadArguments : public ::testing::TestWithParam<BadCall> {};

// `message_part` need only occur somewhere in the message, so the wording around it can change
// without touching the table.
TEST_P(BadArguments, AreUsageErrorsThatSayWhatIsWrong) {
  const BadCall& row = GetParam();
  const ParsedCall parsed = parse(row.args);
  // A call that parsed ends the test here, before std::get could throw.
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  const UsageError& error = std::get<UsageError>(parsed);
  EXPECT_NE(error.message.find(row.message_part), std::string::npos) << error.message;
  EXPECT_EQ(error.help_hint, row.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadArguments,
    ::testing::Values(
        BadCall{"nothing", {}, "no command", "kelvra-ctl --help"},
        BadCall{
            "unknown_command", {"toggle", "3"}, "unknown command 'toggle'", "kelvra-ctl --help"},
        BadCall{"unknown_option",
                {"status", "--colour"},
                "unknown option '--colour'",
                "kelvra-ctl --help"},
        BadCall{
            "unknown_short_option", {"status", "-x"}, "unknown option '-x'", "kelvra-ctl --help"},
        BadCall{"negative_output", {"on", "-3"}, "unknown option '-3'", "kelvra-ctl --help"},
        BadCall{"option_without_value",
                {"status", "--timeout"},
                "--timeout needs a value",
                "kelvra-ctl --help"},
        BadCall{"flag_with_value",
                {"status", "--direct=yes"},
                "--direct takes no value",
                "kelvra-ctl --help"},
        BadCall{"unknown_json_layout",
                {"status", "--json=yes"},
                "--json takes short or pretty, not 'yes'",
                "kelvra-ctl status --help"},
        BadCall{"empty_port", {"status", "--port="}, "needs a port", "kelvra-ctl status --help"},
        BadCall{"option_of_another_command",
                {"on", "3", "--ms", "100"},
                "--ms does not belong to the command on",
                "kelvra-ctl on --help"},
        BadCall{"status_with_argument",
                {"status", "3"},
                "unexpected argument '3'",
                "kelvra-ctl status --help"},
        BadCall{"on_without_output", {"on"}, "no output named", "kelvra-ctl on --help"},
        BadCall{"output_zero", {"on", "0"}, "no output 0", "kelvra-ctl on --help"},
        BadCall{"output_21", {"off", "21"}, "no output 21", "kelvra-ctl off --help"},
        BadCall{"output_huge",
                {"on", "99999999999999999999"},
                "no output 99999999999999999999",
                "kelvra-ctl on --help"},
        BadCall{"output_word", {"on", "three"}, "'three' is not an output", "kelvra-ctl on --help"},
        BadCall{"output_sign", {"on", "+3"}, "'+3' is not an output", "kelvra-ctl on --help"},
        BadCall{"output_blank", {"on", " 3"}, "' 3' is not an output", "kelvra-ctl on --help"},
        BadCall{"output_empty", {"on", ""}, "empty output list", "kelvra-ctl on --help"},
        BadCall{"list_empty_item", {"on", "1,,3"}, "empty item", "kelvra-ctl on --help"},
        BadCall{"list_trailing_comma", {"on", "1,"}, "empty item", "kelvra-ctl on --help"},
        BadCall{"range_backwards", {"on", "8-5"}, "'8-5' runs backwards", "kelvra-ctl on --help"},
        BadCall{"range_open", {"on", "5-"}, "'5-' is not an output", "kelvra-ctl on --help"},
        BadCall{"range_past_20", {"on", "18-22"}, "no output 22", "kelvra-ctl on --help"},
        BadCall{"all_without_word", {"all"}, "all wants on or off", "kelvra-ctl all --help"},
        BadCall{"all_with_number", {"all", "1"}, "all wants on or off", "kelvra-ctl all --help"},
        BadCall{"pulse_without_ms", {"pulse", "3"}, "pulse needs --ms", "kelvra-ctl pulse --help"},
        BadCall{"pulse_too_short",
                {"pulse", "3", "--ms", "24"},
                "from 25 to 6375, not '24'",
                "kelvra-ctl pulse --help"},
        BadCall{"pulse_too_long",
                {"pulse", "3", "--ms", "6376"},
                "from 25 to 6375, not '6376'",
                "kelvra-ctl pulse --help"},
        BadCall{"pulse_fraction",
                {"pulse", "3", "--ms", "2.5e2"},
                "not '2.5e2'",
                "kelvra-ctl pulse --help"},
        BadCall{
            "pulse_negative", {"pulse", "3", "--ms=-100"}, "not '-100'", "kelvra-ctl pulse --help"},
        BadCall{"set_nothing", {"set"}, "no pattern", "kelvra-ctl set --help"},
        BadCall{"set_19_digits",
                {"set", "1010000000000000000"},
                "has 19 digits; it needs 20",
                "kelvra-ctl set --help"},
        BadCall{"set_21_digits",
                {"set", "10100 00000 00000 00000 0"},
                "has 21 digits",
                "kelvra-ctl set --help"},
        BadCall{"set_bad_digit",
                {"set", "10100 00000 00000 00002"},
                "no output",
                "kelvra-ctl set --help"},
        BadCall{"set_underscores_in_list",
                {"set", "1_3,5"},
                "neither twenty 0/1 digits",
                "kelvra-ctl set --help"},
        BadCall{"set_word", {"set", "all"}, "'all' is not an output", "kelvra-ctl set --help"},
        BadCall{"timeout_zero",
                {"status", "--timeout", "0"},
                "from 1 to 60000, not '0'",
                "kelvra-ctl status --help"},
        BadCall{"timeout_shorter_than_a_reply",
                {"status", "--timeout", "14"},
                "the least is 15",
                "kelvra-ctl status --help"},
        BadCall{"timeout_word",
                {"status", "--timeout", "fast"},
                "not 'fast'",
                "kelvra-ctl status --help"},
        BadCall{"timeout_hex",
                {"status", "--timeout", "0x10"},
                "not '0x10'",
                "kelvra-ctl status --help"},
        BadCall{"retries_negative",
                {"status", "--retries=-1"},
                "from 0 to 100, not '-1'",
                "kelvra-ctl status --help"},
        BadCall{"wait_zero", {"status", "--wait=0"}, "from 1 to 86400", "kelvra-ctl status --help"},
        BadCall{"interval_too_short",
                {"watch", "--interval", "5"},
                "from 20 to",
                "kelvra-ctl watch --help"},
        BadCall{"rule_name_absolute",
                {"udev-rule", "--name", "/dev/x"},
                "cannot be a device name",
                "kelvra-ctl udev-rule --help"},
        BadCall{"rule_name_quote",
                {"udev-rule", "--name", "a\"b"},
                "cannot be a device name",
                "kelvra-ctl udev-rule --help"},
        BadCall{"rule_name_dots",
                {"udev-rule", "--name", "../x"},
                "cannot be a device name",
                "kelvra-ctl udev-rule --help"},
        BadCall{"set_short_pattern", {"set", "1", "101"}, "has 4 digits", "kelvra-ctl set --help"},
        BadCall{
            "bundle_unknown_letter", {"status", "-qx"}, "unknown option '-x'", "kelvra-ctl --help"},
        BadCall{"bundle_port_without_value",
                {"status", "-qp"},
                "-p needs a value",
                "kelvra-ctl --help"},
        BadCall{
            "bundle_long_name", {"status", "-quiet"}, "unknown option '-u'", "kelvra-ctl --help"},
        // Options that a command has no use for.
        BadCall{"ports_timeout",
                {"ports", "--timeout", "300"},
                "--timeout does not belong to the command ports",
                "kelvra-ctl ports --help"},
        BadCall{"ports_port",
                {"ports", "-p", "ttyUSB0"},
                "-p does not belong to the command ports",
                "kelvra-ctl ports --help"},
        BadCall{
            "ports_wait", {"ports", "--wait"}, "--wait does not belong", "kelvra-ctl ports --help"},
        BadCall{"rule_retries",
                {"udev-rule", "--retries", "1"},
                "--retries does not belong to the command udev-rule",
                "kelvra-ctl udev-rule --help"},
        BadCall{"rule_direct",
                {"udev-rule", "--direct"},
                "--direct does not belong",
                "kelvra-ctl udev-rule --help"},
        BadCall{"status_interval",
                {"status", "--interval", "50"},
                "--interval does not belong",
                "kelvra-ctl status --help"},
        BadCall{"get_count",
                {"get", "in1", "--count", "2"},
                "--count does not belong",
                "kelvra-ctl get --help"},
        BadCall{"watch_edge",
                {"watch", "--edge", "rising"},
                "--edge does not belong",
                "kelvra-ctl watch --help"},
        BadCall{"wait_idle_timeout",
                {"wait", "in1", "--idle-timeout", "5s"},
                "--idle-timeout does not belong",
                "kelvra-ctl wait --help"},
        // Network port names that cannot be right.
        BadCall{"tcp_no_port",
                {"status", "-p", "tcp://plant-pc-3"},
                "no port after the host",
                "kelvra-ctl status --help"},
        BadCall{"tcp_empty_port",
                {"status", "-p", "tcp://plant-pc-3:"},
                "tcp://plant-pc-3:",
                "kelvra-ctl status --help"},
        BadCall{"tcp_port_zero",
                {"status", "--port=tcp://host:0"},
                "from 1 to 65535",
                "kelvra-ctl status --help"},
        BadCall{"tcp_port_too_big",
                {"on", "1", "-p", "tcp://host:65536"},
                "from 1 to 65535",
                "kelvra-ctl on --help"},
        BadCall{"tcp_port_word",
                {"status", "-p", "tcp://host:http"},
                "not a decimal number",
                "kelvra-ctl status --help"},
        BadCall{"tcp_empty_host",
                {"status", "-p", "tcp://:3001"},
                "no host",
                "kelvra-ctl status --help"},
        BadCall{"tcp_nothing", {"status", "-p", "tcp://"}, "tcp://", "kelvra-ctl status --help"},
        BadCall{"tcp_bare_ipv6",
                {"status", "-p", "tcp://fd00::7:3001"},
                "between brackets",
                "kelvra-ctl status --help"},
        BadCall{"tcp_in_rule",
                {"udev-rule", "-p", "tcp://host"},
                "no port after the host",
                "kelvra-ctl udev-rule --help"},
        // get and wait.
        BadCall{"get_nothing", {"get"}, "get needs one or more points", "kelvra-ctl get --help"},
        BadCall{"get_number", {"get", "3"}, "'3' is not a point", "kelvra-ctl get --help"},
        BadCall{
            "get_point_21", {"get", "in3", "out21"}, "no point 'out21'", "kelvra-ctl get --help"},
        BadCall{"get_list", {"get", "in3,in4"}, "no point 'in3,in4'", "kelvra-ctl get --help"},
        BadCall{"wait_nothing", {"wait"}, "wait needs the point", "kelvra-ctl wait --help"},
        BadCall{"wait_two_points",
                {"wait", "in1", "in2"},
                "one point, not 2",
                "kelvra-ctl wait --help"},
        BadCall{"wait_bad_point", {"wait", "in0"}, "no point 'in0'", "kelvra-ctl wait --help"},
        BadCall{"wait_bad_edge",
                {"wait", "in1", "--edge", "up"},
                "--edge wants rising, falling or both, not 'up'",
                "kelvra-ctl wait --help"},
        BadCall{"wait_bad_level",
                {"wait", "in1", "--level", "rising"},
                "--level wants high or low, not 'rising'",
                "kelvra-ctl wait --help"},
        BadCall{"wait_edge_and_level",
                {"wait", "in1", "--edge", "rising", "--level", "high"},
                "one --edge or --level",
                "kelvra-ctl wait --help"},
        BadCall{"wait_two_edges",
                {"wait", "in1", "--edge", "rising", "--edge", "falling"},
                "one --edge or --level",
                "kelvra-ctl wait --help"},
        BadCall{"wait_edge_then_level",
                {"wait", "in1", "--edge", "rising", "--level", "high"},
                "one --edge or --level",
                "kelvra-ctl wait --help"},
        BadCall{"wait_for_zero",
                {"wait", "in1", "--for", "0"},
                "--for wants a time",
                "kelvra-ctl wait --help"},
        BadCall{
            "wait_for_unit", {"wait", "in1", "--for", "3d"}, "not '3d'", "kelvra-ctl wait --help"},
        BadCall{"wait_for_too_long",
                {"wait", "in1", "--for", "25h"},
                "to 24h",
                "kelvra-ctl wait --help"},
        BadCall{"wait_count_zero",
                {"wait", "in1", "--count", "0"},
                "--count wants a whole number",
                "kelvra-ctl wait --help"},
        BadCall{"wait_interval_short",
                {"wait", "in1", "--interval", "19"},
                "from 20 to",
                "kelvra-ctl wait --help"},
        BadCall{"watch_count_word",
                {"watch", "--count", "many"},
                "not 'many'",
                "kelvra-ctl watch --help"},
        BadCall{"watch_idle_negative",
                {"watch", "--idle-timeout=-5s"},
                "not '-5s'",
                "kelvra-ctl watch --help"},
        BadCall{"watch_events_value",
                {"watch", "--events=yes"},
                "the option --events takes no value",
                "kelvra-ctl --help"},
        BadCall{"events_elsewhere",
                {"status", "--events"},
                "the option --events does not belong to the command status",
                "kelvra-ctl status --help"},
        BadCall{"set_json_short",
                {"set", "[true,false]"},
                "the argument: the outputs must be an array of twenty",
                "kelvra-ctl set --help"},
        BadCall{"set_json_broken",
                {"set", "{\"outputs\":"},
                "the argument is no JSON text",
                "kelvra-ctl set --help"}),
    [](const ::testing::TestParamInfo<BadCall>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kelvra::ctl
