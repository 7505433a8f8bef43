#include "server/server.hpp"

#include "serial/port_names.hpp"
#include "server/interlock_guard.hpp"

namespace kelvra::server {

namespace {

using Clock = EventLoop::Clock;

// Refusals kept for local clients that have not asked for theirs; past that, one goes for each new.
constexpr std::size_t kMostRefusalsKept = 64;

// The port as given and, when that is another name, the device it opens: "COM6 (/dev/COM6)".
std::string port_and_device(const std::string& port) {
  const std::string device = serial::device_path(port);
  return device == port ? port : port + " (" + device + ")";
}

}  // namespace

// Gives an empty text when no step failed. The system's message is added only when an error code
// is set, so a GetCommState refused with ENOTTY reads "not a serial port: " and then that message.
std::string open_failure_text(const serial::OpenResult& result) {
  if (!result.failed) return {};
  std::string text;
  if (*result.failed == serial::OpenStep::CreateFile) {
    text = "cannot open the port";
  } else if (*result.failed == serial::OpenStep::GetCommState &&
             result.error == std::errc::inappropriate_io_control_operation) {
    text = "not a serial port";
  } else {
    text = std::string(serial::step_text(*result.failed)) + " failed";
  }
  if (result.error) text += ": " + result.error.message();
  return text;
}

Server::Server(EventLoop& loop, serial::PortLayer& ports, ServerSettings settings,
               std::ostream& log)
    : loop_(loop),
      settings_(std::move(settings)),
      log_(log),
      line_(ports),
      sockets_(loop, *this, settings_.verbose, log),
      control_(loop, log) {
  control_.handle("server", [this](const nlohmann::json&, const ChangeSource&) {
    return nlohmann::json{{"port", settings_.port}, {"link", link_up()}};
  });
  control_.handle("points",
                  [this](const nlohmann::json&, const ChangeSource&) { return names_.to_json(); });
  control_.handle("refusal", [this](const nlohmann::json&, const ChangeSource& peer) {
    nlohmann::json reply = nlohmann::json::object();
    if (const auto found = peer.pid ? refused_.find(*peer.pid) : refused_.end();
        found != refused_.end()) {
      reply["refused"] = found->second;
      refused_.erase(found);
    }
    return reply;
  });
}

Server::~Server() {
  cancel(exchange_timer_);
  cancel(poll_timer_);
  cancel(reopen_timer_);
}

bool Server::start(std::string& failure) {
  const serial::OpenResult opened = line_.open(settings_.port);
  if (!opened) {
    failure = port_and_device(settings_.port) + ": " + open_failure_text(opened);
    return false;
  }
  if (!sockets_.open(failure)) {
    line_.close();
    return false;
  }
  if (control_path_ && !control_.open(*control_path_, control_group_, failure)) {
    sockets_.close();
    line_.close();
    return false;
  }
  hub_.set_link(true);
  poll_module();
  return true;
}

std::optional<std::string> Server::interlock_refusal(const ModuleCommand& command,
                                                     const ChangeSource& source) {
  if (!within_module(command)) return std::nullopt;
  const std::optional<std::string> why = server::interlock_refusal(
      interlocks_, command_frame(command, hub_.standing()), hub_.standing());
  if (why) note_refusal(source, *why);
  return why;
}

bool Server::submit(const ModuleCommand& command, ChangeSource source, ReplyHandler done) {
  if (!within_module(command) || !line_.is_open()) return false;
  if (interlock_refusal(command, source)) return false;
  std::string asker = source.text();
  enqueue({command, std::nullopt, std::move(done), {}, source, std::move(asker)});
  return true;
}

void Server::submit_frame(const Frame& frame, ClientId client, ChangeSource source,
                          std::string asker, FrameHandler reply_to) {
  enqueue({frame, client, {}, std::move(reply_to), source, std::move(asker)});
}

void Server::withdraw(ClientId client) {
  queue_.erase(client);
}

void Server::enqueue(Request request) {
  const ClientId front = request.client.value_or(kOwnFront);
  queue_.push(front, std::move(request));
  schedule_exchange();
}

// At most one exchange is pending: a set timer means the queue is already being worked off.
void Server::schedule_exchange() {
  if (exchange_timer_ || queue_.empty() || !line_.is_open()) return;
  // Through the loop, so that clients ready now are served before the line is taken again.
  exchange_timer_ = loop_.at(Clock::now(), [this] {
    // Emptied first, or the schedule_exchange() at the end of run_exchange() would take this timer
    // as still pending and the queue would stall.
    exchange_timer_.reset();
    run_exchange();
  });
}

void Server::run_exchange() {
  if (queue_.empty() || !line_.is_open()) return;
  const Request request = queue_.pop();
  cancel(poll_timer_);
  const auto* typed = std::get_if<ModuleCommand>(&request.command);
  const Frame command = guarded(
      request, typed ? command_frame(*typed, hub_.standing()) : std::get<Frame>(request.command));
  const auto written = Clock::now();
  const LineResult result = line_.exchange(command);
  ++counters_.exchanges;
  if (result.outcome == LineOutcome::Reply && check_holds(result.reply)) {
    counters_.count_reply(Clock::now() - written);
  } else {
    ++counters_.failed;
  }
  if (settings_.verbose) log_exchange(request, command, result);

  if (result.outcome == LineOutcome::Failed) {
    if (request.done) request.done(std::nullopt);
    return link_failed(result.error);
  }
  answer(request, command, result);
  arm_poll();
  schedule_exchange();
}

void Server::log_exchange(const Request& request, const Frame& command, const LineResult& result) {
  std::string text = request.asker + ": " + decimal_text(command) + " -> ";
  if (result.outcome == LineOutcome::Reply) {
    text += decimal_text(result.reply);
    if (!check_holds(result.reply)) text += "  (check value wrong)";
  } else if (result.outcome == LineOutcome::NoReply) {
    text += "no reply";
    if (result.count > 0) text += " (" + std::to_string(result.count) + " bytes)";
  } else {
    text += "link failed";
  }
  if (result.unasked > 0) {
    text += "  (" + std::to_string(result.unasked) + " unasked bytes thrown away)";
  }
  say(text);
}

void Server::answer(const Request& request, const Frame& command, const LineResult& result) {
  const bool replied = result.outcome == LineOutcome::Reply;
  const std::optional<Frame> reply = replied ? std::optional<Frame>(result.reply) : std::nullopt;
  // A client's frame that the module does not read as a command is not the module's silence.
  const bool answerable = !request.reply_to || read_command_frame(command).has_value();
  const bool was_silent = hub_.state().silent;
  const UpdateSource source = UpdateSource::of_reply(command, hub_.standing(), request.source);
  const std::optional<Retorno_Modulo> status =
      answerable ? hub_.take_reply(reply, source) : std::nullopt;
  if (hub_.state().silent != was_silent) {
    say(settings_.port + (was_silent ? ": the module answers again"
                                     : ": the module is silent: no good reply to " +
                                           std::to_string(StateHub::kSilentAfter) +
                                           " requests in a row; it counts as offline until it "
                                           "answers"));
  }
  if (request.reply_to) {
    request.reply_to(reply);
  } else if (request.done) {
    request.done(status);
  }
}

void Server::arm_poll() {
  cancel(poll_timer_);
  poll_timer_ = loop_.at(Clock::now() + settings_.poll, [this] {
    poll_timer_.reset();
    if (!queue_.empty()) return;
    // The loop has just served every client that was ready, and none has a frame waiting: the poll
    // takes the line now, not after another turn in which a client frame could fall in behind it.
    poll_module();
    cancel(exchange_timer_);
    run_exchange();
  });
}

void Server::poll_module() {
  enqueue({StatusRequest{}, std::nullopt, {}, {}, {}, "poll"});
}

void Server::link_failed(const std::error_code& error) {
  line_.close();
  const std::size_t closing = sockets_.close();
  for (const Request& request : queue_.take_all()) {
    if (request.done) request.done(std::nullopt);
  }
  cancel(exchange_timer_);
  cancel(poll_timer_);
  say(settings_.port + ": the link failed" + (error ? ": " + error.message() : std::string()) +
      "; closed " + std::to_string(closing) + " client(s); opening the port again every " +
      std::to_string(settings_.reopen_every.count()) + " ms");
  hub_.set_link(false);
  ++counters_.link_changes;
  waiting_for_port_logged_ = false;
  listen_failure_logged_.clear();
  reopen_timer_ = loop_.at(Clock::now() + settings_.reopen_every, [this] {
    reopen_timer_.reset();
    try_reopen();
  });
}

void Server::try_reopen() {
  const auto again = [this] {
    reopen_timer_ = loop_.at(Clock::now() + settings_.reopen_every, [this] {
      reopen_timer_.reset();
      try_reopen();
    });
  };
  const serial::OpenResult opened = line_.open(settings_.port);
  if (!opened) {
    if (!waiting_for_port_logged_ || settings_.verbose) {
      say(port_and_device(settings_.port) + ": " + open_failure_text(opened) + "; trying again");
      waiting_for_port_logged_ = true;
    }
    return again();
  }
  // Clients are taken only while the port is held, so the two come back together or not at all.
  std::string failure;
  if (!sockets_.open(failure)) {
    if (failure != listen_failure_logged_ || settings_.verbose) say(failure + "; trying again");
    listen_failure_logged_ = failure;
    line_.close();
    return again();
  }
  say(settings_.port + ": the port is open again");
  hub_.set_link(true);
  ++counters_.link_changes;
  poll_module();
}

Frame Server::guarded(const Request& request, const Frame& command) {
  const std::optional<std::string> why =
      server::interlock_refusal(interlocks_, command, hub_.standing());
  if (!why) return command;
  note_refusal(request.source, *why);
  return command_frame(StatusRequest{}, hub_.standing());
}

void Server::note_refusal(const ChangeSource& source, const std::string& why) {
  say("refused " + source.text() + "'s command: " + why);
  if (!source.pid || source.kind != ChangeSource::Kind::socket_client) return;
  if (refused_.size() >= kMostRefusalsKept && !refused_.contains(*source.pid)) {
    refused_.erase(refused_.begin());
  }
  refused_[*source.pid] = why;
}

// A set slot means a pending timer, which the guards here rely on; an empty one is left as it is.
void Server::cancel(std::optional<EventLoop::TimerId>& timer) {
  if (timer) loop_.cancel(*timer);
  timer.reset();
}

void Server::say(const std::string& message) {
  log_ << "kelvrad: " << message << '\n' << std::flush;
}

}  // namespace kelvra::server
