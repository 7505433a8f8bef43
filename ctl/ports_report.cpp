#include "ctl/ports_report.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ctl/state_output.hpp"

namespace kelvra::ctl {

namespace {

std::string holder_text(const SerialPort& port) {
  if (!port.holder) return "free";
  if (!port.holder->unreadable_lock_file.empty()) {
    return "held: its lock file " + terminal_text(port.holder->unreadable_lock_file) +
           " cannot be read";
  }
  std::string text = "held by ";
  text += port.holder->program.empty() ? "a program" : terminal_text(port.holder->program);
  return text + " (pid " + std::to_string(port.holder->pid) + ")";
}

// Skipping empty texts keeps a missing product name from leaving a gap of four spaces in the line.
void add_field(std::string& line, const std::string& text) {
  if (text.empty()) return;
  line += "  ";
  line += text;
}

// A value fit to stand between the quotes of a udev match: printable ASCII without the quote and
// the backslash, which udev would read as the end of the value or an escape.
bool fit_for_rule(const std::string& value) {
  // An empty value passes, so callers test for emptiness themselves. Bytes above ASCII fail
  // whether char is signed (below 0x20) or unsigned (above 0x7F).
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

}  // namespace

std::string ports_text(const std::vector<SerialPort>& ports) {
  std::string text;
  for (const SerialPort& port : ports) {
    text += terminal_text(port.name());
    if (port.name() != port.device) text += " -> " + terminal_text(port.device);
    text += "\n ";
    if (port.usb) {
      add_field(text, terminal_text("USB " + port.usb->vendor_id + ":" + port.usb->product_id));
      std::string maker = port.usb->manufacturer;
      if (!maker.empty() && !port.usb->product.empty()) maker += ' ';
      add_field(text, terminal_text(maker + port.usb->product));
      if (!port.usb->serial.empty()) add_field(text, "serial " + terminal_text(port.usb->serial));
    } else {
      add_field(text, "no USB device found");
    }
    if (port.marked) {
      add_field(text, std::string("marked ") + kMarkProperty + "=" + terminal_text(*port.marked));
    }
    add_field(text, holder_text(port));
    text += "\n";
    for (const std::string& link : port.by_id) {
      // The link already shown as the port's name is left out; when the marking gives the name,
      // all the by-id links appear here.
      if (link != port.name()) text += "  also " + terminal_text(link) + "\n";
    }
  }
  return text;
}

std::string ports_json(const std::vector<SerialPort>& ports,
                       std::chrono::system_clock::time_point time, bool pretty) {
  std::string text;
  for (const SerialPort& port : ports) {
    JsonObject fields{{"device", port.device},
                      {"by_id", port.by_id},
                      {"marked", port.marked ? JsonObject(*port.marked) : JsonObject(nullptr)},
                      {"usb", nullptr},
                      {"held_by", nullptr}};
    if (const auto& usb = port.usb) {
      fields["usb"] = {{"vendor_id", usb->vendor_id},
                       {"product_id", usb->product_id},
                       {"manufacturer", usb->manufacturer},
                       {"product", usb->product},
                       {"serial", usb->serial}};
    }
    if (const auto& holder = port.holder) {
      fields["held_by"] = {{"pid", holder->pid}, {"program", holder->program}};
      if (!holder->unreadable_lock_file.empty()) {
        fields["held_by"]["unreadable_lock_file"] = holder->unreadable_lock_file;
      }
    }
    text += json_text({port.name(), time, pretty}, fields);
  }
  return text;
}

// Vendor and product ids are required, while an unusable serial number only widens the match and
// adds a note. `name` goes between the quotes as given, so it has to be fit for a rule before the
// call.
std::optional<UdevRule> udev_rule(const SerialPort& port, const std::string& name) {
  if (!port.usb || port.usb->vendor_id.empty() || port.usb->product_id.empty() ||
      !fit_for_rule(port.usb->vendor_id) || !fit_for_rule(port.usb->product_id)) {
    return std::nullopt;
  }
  const UsbAdapter& usb = *port.usb;
  UdevRule result;
  // "==" matches and the single "=" further down assigns. Ids 0403 and 6001, serial A1 and name
  // COM6 end as ATTRS{serial}=="A1", ENV{KELVRA_PORT}="COM6" after the two id matches.
  result.rule = "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + usb.vendor_id +
                "\", ATTRS{idProduct}==\"" + usb.product_id + "\"";
  if (!usb.serial.empty() && fit_for_rule(usb.serial)) {
    result.rule += ", ATTRS{serial}==\"" + usb.serial + "\"";
  } else {
    result.note =
        "the adapter reports no usable serial number, so the rule matches every "
        "adapter with the ids " +
        usb.vendor_id + ":" + usb.product_id;
  }
  result.rule += std::string(", ENV{") + kMarkProperty + "}=\"" + name + "\"";

  std::string adapter = usb.manufacturer;
  if (!adapter.empty() && !usb.product.empty()) adapter += ' ';
  adapter += usb.product;
  // The adapter's name is only for the comment line, so an unfit one is dropped without giving up
  // the rule.
  if (!fit_for_rule(adapter)) adapter.clear();
  std::string what = usb.vendor_id + ":" + usb.product_id;
  // The same test as for the rule, so the comment names a serial number exactly when the rule
  // matches on it.
  if (!usb.serial.empty() && fit_for_rule(usb.serial)) what += ", serial " + usb.serial;

  result.text =
      "# Kelvra module on " + terminal_text(port.device) + ": " +
      (adapter.empty() ? std::string() : adapter + " ") + "(" + what + ")\n" +
      "# Add this line to " + kRuleFile + " (one line an adapter), then run\n" +
      "#   sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty\n" +
      "# or replug the module: the package's rule gives it /dev/" + name +
      ", open to the user at the desktop.\n" + result.rule + "\n";
  return result;
}

}  // namespace kelvra::ctl
