#include "posix/option_table.hpp"

#include <utility>

namespace kelvra {

CommandLineReader::CommandLineReader(std::span<const std::string_view> args, OptionFinder find,
                                     bool bundles)
    : args_(args), find_(std::move(find)), bundles_(bundles) {}

std::optional<CommandLineReader::Item> CommandLineReader::next() {
  while (pending_.empty() && !failed_ && at_ < args_.size()) {
    const std::string_view arg = args_[at_++];
    if (options_ended_ || arg.size() < 2 || arg[0] != '-') {
      pending_.emplace_back(Operand{std::string(arg)});
    } else if (arg == "--") {
      options_ended_ = true;
    } else if (arg[1] != '-') {
      read_letters(arg);
    } else {
      read_long(arg);
    }
  }
  if (pending_.empty()) return std::nullopt;
  Item item = std::move(pending_.front());
  pending_.pop_front();
  if (std::holds_alternative<OptionFailure>(item)) {
    failed_ = true;
    pending_.clear();
  }
  return item;
}

void CommandLineReader::read_letters(std::string_view arg) {
  if (!bundles_ && arg.size() != 2) {
    pending_.emplace_back(OptionFailure{OptionFault::Unknown, std::string(arg)});
    return;
  }
  // Letters without a value, then perhaps one that takes the rest of the word or, with nothing
  // left, the next argument.
  for (std::size_t letter = 1; letter < arg.size(); ++letter) {
    std::string spelled = std::string("-") + arg[letter];
    const std::optional<OptionSpelling> found = find_({}, arg[letter]);
    if (!found) {
      pending_.emplace_back(OptionFailure{OptionFault::Unknown, std::move(spelled)});
      return;
    }
    if (found->value != OptionValue::None) {
      const bool last = letter + 1 == arg.size();
      finish({found->name, std::move(spelled), {}}, found->value,
             last ? std::nullopt : std::optional(arg.substr(letter + 1)));
      return;
    }
    pending_.emplace_back(GivenOption{found->name, std::move(spelled), {}});
  }
}

void CommandLineReader::read_long(std::string_view arg) {
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(2, equals == arg.npos ? arg.npos : equals - 2);
  std::string spelled = "--" + std::string(name);
  const std::optional<OptionSpelling> found = find_(name, 0);
  if (!found) {
    pending_.emplace_back(OptionFailure{OptionFault::Unknown, std::move(spelled)});
    return;
  }
  std::optional<std::string_view> inline_value;
  if (equals != arg.npos) inline_value = arg.substr(equals + 1);
  finish({found->name, std::move(spelled), {}}, found->value, inline_value);
}

void CommandLineReader::finish(GivenOption given, OptionValue use,
                               std::optional<std::string_view> inline_value) {
  switch (use) {
    case OptionValue::None:
      if (inline_value) {
        pending_.emplace_back(OptionFailure{OptionFault::TakesNoValue, std::move(given.spelled)});
        return;
      }
      break;
    case OptionValue::Optional:
      given.value = inline_value.value_or("");
      break;
    case OptionValue::Required:
      if (inline_value) {
        given.value = *inline_value;
      } else if (at_ < args_.size()) {
        given.value = args_[at_++];
      } else {
        pending_.emplace_back(OptionFailure{OptionFault::NeedsValue, std::move(given.spelled)});
        return;
      }
      break;
  }
  pending_.emplace_back(std::move(given));
}

std::string option_help(const OptionHelpLayout& layout, char letter, std::string_view name,
                        OptionValue value, std::string_view value_name, std::string_view help) {
  std::string line = "  ";
  if (letter != 0) {
    line += '-';
    line += letter;
    line += ", ";
  } else if (layout.letter_column) {
    line += "    ";
  }
  line += "--";
  line += name;
  if (value == OptionValue::Required) line += ' ';
  line += value_name;
  const std::string indent(layout.column, ' ');
  if (line.size() < layout.column) {
    line.resize(layout.column, ' ');
  } else if (layout.long_line_alone) {
    line += "\n" + indent;
  } else {
    line += "  ";
  }
  for (const char c : help) {
    line += c;
    if (c == '\n') line += indent;
  }
  return line + "\n";
}

}  // namespace kelvra
