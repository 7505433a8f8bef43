/*
 * Runs the kelvra-ctl program as a separate process with --json and checks what it prints, field
 * by field. Most commands talk to a simulated module, while the port listings read a fake system
 * tree named by an environment variable. Results go to standard output as one object a line;
 * errors and notes go to standard error in the same form. The tests split the text with json_lines
 * and check the leading fields with expect_stamped before looking at a command's own fields. The
 * last test covers plain text as well, where control characters must arrive escaped.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/ctl/fake_system_tree.hpp"
#include "tests/ctl/simulated_module.hpp"

namespace kelvra::ctl {
namespace {

// Parsed with the fields in the order printed.
using json = nlohmann::ordered_json;
using testing::CtlProcess;
using testing::CtlResult;
using testing::FakeSystemTree;
using testing::Module;
using testing::OutputEnd;
using testing::run_ctl;
using testing::Wiring;
using testing::with_port;

// The objects of JSON Lines text; a line that does not parse (as text that is no UTF-8 does not)
// fails the test.
std::vector<json> json_lines(const std::string& text) {
  // Blank lines are not skipped: an empty line does not parse, so it fails the test as well. Empty
  // text gives an empty list without a failure, which is why callers check the number of objects.
  std::vector<json> objects;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // With no newline left, end is npos and the count is larger than the rest of the text; substr
    // cuts it to what is there, so a last line without a newline is still parsed.
    const std::string line = text.substr(start, end - start);
    // Steps over the newline. For "{}\n" start becomes 3, the size of the text, so the final
    // newline does not count as an empty line.
    start = end == std::string::npos ? text.size() : end + 1;
    try {
      objects.push_back(json::parse(line));
    } catch (const json::exception& error) {
      // Does not stop the loop: later lines are still parsed, and the bad one is missing from the
      // result.
      ADD_FAILURE() << error.what() << " in: " << line;
    }
  }
  return objects;
}

// RFC 3339 with milliseconds and the offset from UTC.
bool is_time(const json& value) {
  // Built once, as compiling a regex is slow. The offset must be in digits, as in
  // 2026-06-09T10:13:20.000+00:00; a "Z" for UTC does not match.
  static const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
  // The type is checked first, because get<std::string>() throws on a value that is not a string.
  return value.is_string() && std::regex_match(value.get<std::string>(), shape);
}

// "port" and "time" lead every object, before its own fields.
void expect_stamped(const json& object, const std::optional<std::string>& port,
                    const std::string& what) {
  // A failed ASSERT leaves only this helper, so the calling test goes on after it.
  ASSERT_TRUE(object.is_object()) << what;
  // Port, time and at least one field of the command's own. The size also makes std::next(first)
  // below point at a real member.
  ASSERT_GE(object.size(), 3u) << what;
  const auto first = object.begin();
  EXPECT_EQ(first.key(), "port") << what;
  // No port given means that the key must still be there, with null as its value.
  if (port) {
    EXPECT_EQ(object["port"], *port) << what;
  } else {
    EXPECT_TRUE(object["port"].is_null()) << what;
  }
  EXPECT_EQ(std::next(first).key(), "time") << what;
  EXPECT_TRUE(is_time(object["time"])) << what << ": " << object["time"];
}

// The rows share one module and run in order, so each finds the outputs as the row before left
// them. Only the presence of a field is checked here, not its value, so the order of the rows does
// not matter to the result.
TEST(JsonOutput, EveryObjectCarriesPortAndTime) {
  Module module;
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A1"},
                    "usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  tree.add_usb_port("ttyACM0", {"2341", "0043", "Arduino", "Uno", ""});
  const std::string root = "KELVRA_CTL_SYSTEM_ROOT=" + tree.root().string();
  // The udev-rule row names the device by its full path inside the fake tree and expects that same
  // path back as "port", while the ports row expects names without the tree's root.
  const std::string acm = (tree.root() / "dev/ttyACM0").string();
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> ports;  // of each object printed, in order
    const char* field;               // one of the command's own
  };
  const std::vector<Row> rows{
      {with_port(module, {"status", "--json"}), {module.port}, "inputs"},
      {with_port(module, {"on", "1", "--json"}), {module.port}, "outputs"},
      {with_port(module, {"on", "2-4", "--json"}), {module.port}, "outputs"},
      {with_port(module, {"off", "1,3", "--json"}), {module.port}, "outputs"},
      {with_port(module, {"all", "off", "--json"}), {module.port}, "outputs"},
      {with_port(module, {"pulse", "5", "--ms", "25", "--json"}), {module.port}, "outputs"},
      {with_port(module, {"set", "none", "--json"}), {module.port}, "outputs"},
      {{"ports", "--json"},
       {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", "/dev/ttyACM0"},
       "usb"},
      {{"udev-rule", "--json", "-p", acm}, {acm}, "rule"},
  };
  for (const Row& row : rows) {
    const CtlResult result = run_ctl(row.args, {root});
    const std::string what = row.args.front();
    EXPECT_EQ(result.status, 0) << what << ": " << result.errors;
    const std::vector<json> objects = json_lines(result.output);
    // Has to stop the test, since the loop below uses one index for both lists.
    ASSERT_EQ(objects.size(), row.ports.size()) << what << ": " << result.output;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      expect_stamped(objects[i], row.ports[i], what);
      EXPECT_TRUE(objects[i].contains(row.field)) << what << ": " << objects[i];
    }
  }

  // Watch goes on printing, so it is started as a process of its own and only its first line is
  // read; run_ctl returns an exit status and so needs a command that ends.
  CtlProcess watch(with_port(module, {"watch", "--interval", "50", "--json"}));
  const auto line = watch.output_line();
  ASSERT_TRUE(line) << watch.errors();
  expect_stamped(json::parse(*line), module.port, "watch");
}

TEST(JsonOutput, PrettyIndentsTheSameObjects) {
  Module module;
  const CtlResult pretty = run_ctl(with_port(module, {"status", "--json=pretty"}));
  EXPECT_EQ(pretty.status, 0) << pretty.errors;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
  // two-space indent, and port before time.
  EXPECT_EQ(pretty.output.rfind("{\n  \"port\": \"" + module.port + "\",\n  \"time\": \"", 0), 0u)
      << pretty.output;
  // The output is parsed whole, as json_lines would cut the indented object at its line breaks.
  // The parser refuses text after the first value, so this also shows that there is just one
  // object.
  const json object = json::parse(pretty.output);
  expect_stamped(object, module.port, "pretty");
  const CtlResult line = run_ctl(with_port(module, {"status", "--json"}));
  json same = json::parse(line.output);
  // Two runs print different times, so the first one's time is copied over before the rest is
  // compared.
  same["time"] = object["time"];
  EXPECT_EQ(object, same);

  const CtlResult error = run_ctl({"status", "--json=pretty", "-p", "/dev/ttyUSB-not-there"});
  EXPECT_EQ(error.status, 3);
  // The error's own fields sit one level deeper, hence four spaces before "kind".
  EXPECT_NE(error.errors.find("\n  \"error\": {\n    \"kind\": \"no-device\""), std::string::npos)
      << error.errors;
  EXPECT_EQ(json::parse(error.errors)["error"]["kind"], "no-device");
}

// Held as the panel holds it, by the same port layer, for as long as it lives.
struct HeldPort {
  // The double negation turns the result of opening into a plain bool. The constructor does not
  // fail when the port cannot be opened, so the user of this type must check held.
  explicit HeldPort(const std::string& port) : link(ports) { held = !!link.Abre_Porta(port); }
  // Declared before link, which is built from it; members are destroyed in reverse order, so the
  // layer also outlives the link.
  serial::TermiosPortLayer ports;
  serial::SerialLink link;
  bool held = false;
};

TEST(JsonOutput, AFailureIsOneErrorObjectOnStandardErrorNamingItsKind) {
  struct Row {
    const char* kind;
    std::vector<std::string> module_options;  // no module at all when it holds "none"
    std::vector<std::string> args;            // -p PORT added where a module runs
    // The exit status groups the kinds: 1 no answer, 2 wrong usage, 3 a port that cannot be
    // opened, 4 a lost link, 5 a busy port, 6 output that cannot be written.
    int status;
    bool state;  // the last reported state stands beside the error
    Wiring wiring = {};
    bool hold = false;  // another program holds the port
  };
  // The two no-answer rows differ in whether a state is known: with --silence-after 0 none stands
  // beside the error, with 1 there is one to report.
  const std::vector<Row> rows{
      {"busy", {}, {"status"}, 5, false, {}, true},
      {"no-device", {"none"}, {"status", "-p", "/dev/ttyUSB-not-there"}, 3, false},
      {"not-a-port", {"none"}, {"status", "-p", "/dev/null"}, 3, false},
      {"usage", {"none"}, {"on", "21"}, 2, false},
      {"usage", {"none"}, {"--frobnicate", "status"}, 2, false},
      {"no-answer", {"--silence-after", "0"}, {"status", "--timeout", "50"}, 1, false},
      {"no-answer", {"--silence-after", "1"}, {"on", "1,2", "--timeout", "50"}, 1, true},
      {"link-lost", {"--hangup-after", "1"}, {"on", "1", "2"}, 4, true},
      {"write", {}, {"status"}, 6, false, {OutputEnd::Full}},
      {"permission", {}, {"status"}, 3, false, {OutputEnd::Pipe, false, true}},
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.kind) + " " + row.args.front();
    if (row.wiring.as_nobody && ::geteuid() != 0) continue;  // only root can change user
    std::optional<Module> module;
    std::vector<std::string> args = row.args;
    // An empty list means a module with default options, so the absence of a module needs the word
    // "none".
    if (row.module_options != std::vector<std::string>{"none"}) {
      module.emplace(row.module_options);
      args = with_port(*module, args);
    }
    args.push_back("--json");
    // Declared after module and so destroyed before it: the port is let go while the module still
    // exists.
    std::optional<HeldPort> holder;
    if (row.hold) {
      holder.emplace(module->port);
      // Without a real hold the busy row would test an ordinary status command.
      ASSERT_TRUE(holder->held) << what;
    }
    const CtlResult result = run_ctl(args, {}, row.wiring);
    EXPECT_EQ(result.status, row.status) << what << ": " << result.errors;
    // The whole of standard error is the one object.
    json error;
    try {
      error = json::parse(result.errors);
    } catch (const json::exception& parse_error) {
      ADD_FAILURE() << what << ": " << parse_error.what() << " in: " << result.errors;
      // Nothing was parsed, so the checks below would only repeat the failure; the next row still
      // runs.
      continue;
    }
    // Wrong usage is reported before a port is settled, so its port is null. Otherwise it is the
    // module's port, or args[2], the word after -p: a row without a module and with another status
    // must keep its port at that index.
    const std::optional<std::string> port =
        row.status == 2 ? std::nullopt
                        : std::optional<std::string>(module ? module->port : args[2]);
    expect_stamped(error, port, what);
    EXPECT_EQ(error["error"]["kind"], row.kind) << what << ": " << error;
    EXPECT_TRUE(error["error"]["message"].is_string()) << what;
    EXPECT_FALSE(error["error"]["message"].get<std::string>().empty()) << what;
    EXPECT_EQ(error.contains("outputs") && error.contains("failed"), row.state)
        << what << ": " << error;
    if (row.state) {
      // The state is printed on standard output too, and both places must agree. If nothing was
      // printed there, at(0) throws, which gtest reports as a failure.
      EXPECT_EQ(json_lines(result.output).at(0)["outputs"], error["outputs"]) << what;
    }
  }
}

// A note is no failure: the command exits with 0 and standard output is left to the result. The
// pulse of 40 ms is changed to 50 ms, and the user is told so in a single object on standard
// error.
TEST(JsonOutput, NotesAreObjectsToo) {
  Module module;
  const CtlResult rounded = run_ctl(with_port(module, {"pulse", "4", "--ms", "40", "--json"}));
  EXPECT_EQ(rounded.status, 0) << rounded.errors;
  const std::vector<json> notes = json_lines(rounded.errors);
  ASSERT_EQ(notes.size(), 1u) << rounded.errors;
  expect_stamped(notes[0], module.port, "note");
  EXPECT_NE(notes[0]["note"].get<std::string>().find("40 ms is sent as 50 ms"), std::string::npos);
}

// Control characters and bytes that are no UTF-8, as a USB product string may hold them.
constexpr const char* kHostileProduct = "\x1b]0;title\x07 \xff";

// Newlines are let through because they end the lines of normal output; a tab would count as raw.
// Byte 0xFF occurs in no UTF-8 text, so finding it means that the product string came through
// unchanged.
bool has_raw_controls(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, 0xFF would be -1 and pass as less than 0x20, as would each byte of a
    // multi-byte character.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F || byte == 0xFF;
  });
}

TEST(SafeText, WhatTheSystemSaysReachesTheTerminalEscapedAndJsonStaysUtf8) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", {"0403", "6001", "FTDI", kHostileProduct, "A1"});
  // A second adapter, so that udev-rule without a name cannot choose and has to list both, product
  // strings included.
  tree.add_usb_port("ttyUSB1", {"1a86", "7523", "", "USB Serial", ""});
  const std::string root = "KELVRA_CTL_SYSTEM_ROOT=" + tree.root().string();

  const CtlResult text = run_ctl({"ports"}, {root});
  EXPECT_EQ(text.status, 0);
  EXPECT_FALSE(has_raw_controls(text.output)) << text.output;
  // In text, the escape byte becomes \e and the other two bytes become \x and two digits, all as
  // printable characters.
  EXPECT_NE(text.output.find("FTDI \\e]0;title\\x07 \\xff  serial A1"), std::string::npos)
      << text.output;

  const CtlResult lines = run_ctl({"ports", "--json"}, {root});
  EXPECT_EQ(lines.status, 0);
  const std::vector<json> ports = json_lines(lines.output);
  ASSERT_EQ(ports.size(), 2u);
  // JSON has its own escapes for control characters, so these come back unchanged after parsing.
  // The byte 0xFF cannot be written in UTF-8 and is replaced by U+FFFD, the bytes ef bf bd.
  EXPECT_EQ(ports[0]["usb"]["product"], "\x1b]0;title\x07 \xef\xbf\xbd");

  // Where the choice of a port lists them, and where a name given is shown again.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"udev-rule"}, {"status", "-p", "/dev/\x1b]0;title\x07\xff"}}) {
    const CtlResult refused = run_ctl(args, {root});
    EXPECT_NE(refused.status, 0);
    EXPECT_FALSE(has_raw_controls(refused.errors)) << refused.errors;
  }
  EXPECT_NE(run_ctl({"status", "-p", "/dev/\x1b]0;title\x07\xff"})
                .errors.find("cannot open /dev/\\e]0;title\\x07\\xff: no such device"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvra::ctl
