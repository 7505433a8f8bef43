#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// The command-line options of the programs, each program's written once as a table: the reader
// below takes the command line apart by it, and the help lists it.
namespace kelvra {

// Whether an option takes a value, and where it is given.
enum class OptionValue {
  None,      // --verbose
  Required,  // --poll 250, --poll=250, and for a letter -p/dev/ttyUSB0 or -p /dev/ttyUSB0
  Optional,  // --json or --json=pretty: only ever after "=", so the next argument stays its own
};

// An option as the command line gives it: its long name as the table spells it, the name as typed
// (for messages), and its value ("" for an option that takes none).
struct GivenOption {
  std::string_view name;
  std::string spelled;
  std::string value;
};

// A row of a program's option table, written with designated initializers:
//   {.name = "poll", .value = OptionValue::Required, .value_name = "MS", .help = "...",
//    .take = [](const GivenOption& given, Target& into) -> std::optional<std::string> {...}}
// `Target` is what the options fill; `Scope` whatever more the program tells apart by option
// (which commands it belongs to, which part of the help lists it).
template <typename Target, typename Scope = std::monostate>
struct Option {
  std::string_view name{};  // the long name, without "--"
  char letter = 0;          // the short name; 0 for none
  OptionValue value = OptionValue::None;
  std::string_view value_name{};  // the help's "--poll MS"; "[=pretty]" for an optional value
  std::string_view help{};        // each '\n' starts a further line at the help's column
  Scope scope{};
  // Puts the given option into `into`; a message when its value cannot be taken. Null for an
  // option the program answers itself, such as --help.
  std::optional<std::string> (*take)(const GivenOption& given, Target& into) = nullptr;
};

// The `take` of an option that sets a flag of the target: `.take = set_flag<&Options::verbose>`.
template <auto Flag, bool Value = true, typename Target>
std::optional<std::string> set_flag(const GivenOption&, Target& into) {
  into.*Flag = Value;
  return std::nullopt;
}

// What the reader needs to know of an option.
struct OptionSpelling {
  std::string_view name;
  OptionValue value = OptionValue::None;
};

// The option of the long name `long_name` or, when that is empty, of the letter `letter`.
using OptionFinder =
    std::function<std::optional<OptionSpelling>(std::string_view long_name, char letter)>;

// A command line that does not fit the table, before any value is looked at.
enum class OptionFault {
  Unknown,       // no such option
  NeedsValue,    // the last argument, and its value missing
  TakesNoValue,  // --verbose=1
};
struct OptionFailure {
  OptionFault fault = OptionFault::Unknown;
  std::string spelled;
};

// An argument that is no option: a command, a port, anything after "--".
struct Operand {
  std::string text;
};

// Reads a command line an item at a time: options with their values, operands, or a fault, after
// which it reads no more. "--" ends the options and "-" is an operand. With `bundles`, letters
// run together ("-qp PORT", "-qpPORT"); without, "-vh" is an unknown option.
class CommandLineReader {
 public:
  using Item = std::variant<GivenOption, Operand, OptionFailure>;

  CommandLineReader(std::span<const std::string_view> args, OptionFinder find, bool bundles);

  std::optional<Item> next();

 private:
  void read_letters(std::string_view arg);
  void read_long(std::string_view arg);
  // The value of `given` when it takes one: `inline_value`, else the next argument.
  void finish(GivenOption given, OptionValue use, std::optional<std::string_view> inline_value);

  std::span<const std::string_view> args_;
  OptionFinder find_;
  bool bundles_;
  std::size_t at_ = 0;
  bool options_ended_ = false;
  bool failed_ = false;
  std::deque<Item> pending_;
};

// The finder over a table of Option rows.
template <typename Row>
OptionFinder finder_of(std::span<const Row> table) {
  return [table](std::string_view long_name, char letter) -> std::optional<OptionSpelling> {
    for (const Row& row : table) {
      if (long_name.empty() ? row.letter != 0 && row.letter == letter : row.name == long_name) {
        return OptionSpelling{row.name, row.value};
      }
    }
    return std::nullopt;
  };
}

// The row of `table` that the reader found as `name`; null when it is in another table.
template <typename Row>
const Row* row_named(std::span<const Row> table, std::string_view name) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const Row& row) { return row.name == name; });
  return found == table.end() ? nullptr : &*found;
}

// How a program's help sets out its options.
struct OptionHelpLayout {
  std::size_t column = 0;        // where the descriptions start
  bool letter_column = false;    // long names line up whether or not a letter stands before
  bool long_line_alone = false;  // a synopsis reaching the column: description on the next line
};

// One option's lines of help: "  -p, --port PORT   the module's port...".
std::string option_help(const OptionHelpLayout& layout, char letter, std::string_view name,
                        OptionValue value, std::string_view value_name, std::string_view help);

// The help lines of the rows of `table` for which `listed(row)` holds, in the table's order.
template <typename Row, typename Listed>
std::string options_help(std::span<const Row> table, const OptionHelpLayout& layout,
                         Listed listed) {
  std::string text;
  for (const Row& row : table) {
    if (listed(row)) {
      text += option_help(layout, row.letter, row.name, row.value, row.value_name, row.help);
    }
  }
  return text;
}

}  // namespace kelvra
