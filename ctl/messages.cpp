#include "ctl/messages.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

namespace kelvra::ctl {

void say(std::ostream& err, std::string_view message) {
  err << "kelvra-ctl: " << terminal_text(message, true) << '\n' << std::flush;
}

std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::Busy:
      return "busy";
    case FailureKind::NoDevice:
      return "no-device";
    case FailureKind::Permission:
      return "permission";
    case FailureKind::NotAPort:
      return "not-a-port";
    case FailureKind::Usage:
      return "usage";
    case FailureKind::NoAnswer:
      return "no-answer";
    case FailureKind::LinkLost:
      return "link-lost";
    case FailureKind::Write:
      return "write";
    case FailureKind::TimedOut:
      return "timeout";
    case FailureKind::Refused:
      return "refused";
  }
  return "usage";
}

FailureKind kind_of(ExitStatus status) {
  switch (status) {
    case kNoAnswer:
      return FailureKind::NoAnswer;
    case kCannotOpen:
      return FailureKind::NoDevice;
    case kLinkLost:
      return FailureKind::LinkLost;
    case kBusy:
      return FailureKind::Busy;
    case kWriteError:
      return FailureKind::Write;
    case kTimedOut:
      return FailureKind::TimedOut;
    case kRefused:
      return FailureKind::Refused;
    case kUsage:
    case kDone:
    case kStoppedBySignal:
      break;
  }
  return FailureKind::Usage;
}

void Messages::note(std::string_view text) {
  if (json_) {
    print_json({{"note", text}});
  } else {
    say(err_, "note: " + std::string(text));
  }
}

void Messages::failure(FailureKind kind, std::string_view text, const LastReport* last) {
  if (!json_) {
    say(err_, text);
    return;
  }
  JsonObject fields{{"error", {{"kind", kind_name(kind)}, {"message", text}}}};
  // The state fields land beside "error" at the top level, not inside it; text mode leaves them
  // out.
  if (last != nullptr) fields.update(state_fields(last->state, last->failed_step));
  print_json(fields);
}

void Messages::print_json(const JsonObject& fields) {
  err_ << json_text({port_, std::chrono::system_clock::now(), pretty_}, fields) << std::flush;
}

bool Results::print(std::string_view text) {
  if (failed()) return false;
  // Cleared first, so that a value left by some earlier call is not taken for the reason of this
  // failure. The flush matters too: without it a full disk might show only at a later write.
  errno = 0;
  out_ << text << std::flush;
  if (out_) return true;
  // The standard output stream writes through the C library, which leaves the reason of the
  // failed write in errno; any other stream has none to give.
  error_ = errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
  return false;
}

}  // namespace kelvra::ctl
