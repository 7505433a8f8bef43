#include "server/history/history_recorder.hpp"

#include "notation/point_text.hpp"
#include "notation/time_text.hpp"

namespace kelvra::server {

namespace {

using Clock = EventLoop::Clock;

}  // namespace

HistoryRecorder::HistoryRecorder(EventLoop& loop, StateHub& hub, HistorySettings settings,
                                 std::ostream& log)
    : loop_(loop), hub_(hub), settings_(std::move(settings)), log_(log) {
  if (settings_.path) {
    std::string failure;
    store_ = HistoryStore::open(*settings_.path, failure);
    if (!store_) store_failed("cannot open the history", failure);
  } else {
    store_failure_ = "kelvrad keeps no history (--history off)";
  }
  if (settings_.journal) journal_.emplace(settings_.module);
  record("kelvrad", std::nullopt, 1, {});
  if (store_) trim();
  hub_.subscribe(*this);
}

HistoryRecorder::~HistoryRecorder() {
  hub_.unsubscribe(*this);
  if (flush_timer_) loop_.cancel(*flush_timer_);
  if (trim_timer_) loop_.cancel(*trim_timer_);
  record("kelvrad", 1, 0, {});
  flush();
}

void HistoryRecorder::on_update(const ModuleSnapshot& state, const StateChanges& changes,
                                const UpdateSource& source) {
  const bool first = !told_;
  told_ = true;
  // The first snapshot says what is known at the start; a link not yet up is no event.
  if (changes.link && (!first || state.link_up)) {
    record("link", first ? std::nullopt : std::optional<int>(!state.link_up), state.link_up, {});
  }
  if (changes.silence && !first) record("silent", !state.silent, state.silent, {});
  if (!state.status) return;
  // When the status has just come, what it was before is not known.
  const auto old_of = [&](bool now) {
    return changes.known ? std::nullopt : std::optional<int>(!now);
  };
  for (int n = 1; n <= kPoints; ++n) {
    if (!changes.input(n)) continue;
    const bool on = state.status->Entradas[n] != 0;
    record(point_name({Point::Kind::Input, n}), old_of(on), on, {});
  }
  for (int n = 1; n <= kPoints; ++n) {
    if (!changes.output(n)) continue;
    const bool on = state.status->Saidas[n] != 0;
    // A status that has just come was nobody's doing.
    record(point_name({Point::Kind::Output, n}), old_of(on), on,
           changes.known ? ChangeSource{} : source.of_output(n));
  }
}

void HistoryRecorder::record(const std::string& point, std::optional<int> old_value, int value,
                             const ChangeSource& source) {
  HistoryEvent event{now_ms(),  point, old_value, value, ChangeSource::kind_text(source.kind),
                     source.pid};
  if (journal_) journal_->record(event, JournalLimit::Clock::now());
  if (!store_) return;
  waiting_.push_back(std::move(event));
  if (waiting_.size() >= kBatchMost) {
    // At the next turn, so that the other front ends are told this change first.
    arm_flush(Clock::now());
  } else if (!flush_timer_) {
    arm_flush(Clock::now() + kBatchEvery);
  }
}

void HistoryRecorder::arm_flush(Clock::time_point when) {
  if (flush_timer_) loop_.cancel(*flush_timer_);
  flush_timer_ = loop_.at(when, [this] {
    flush_timer_.reset();
    flush();
  });
}

void HistoryRecorder::flush() {
  if (!store_ || waiting_.empty()) return;
  std::string failure;
  const bool written = store_->append(waiting_, failure);
  // Kept for no retry: a store that fails for long would otherwise hold every change in memory.
  waiting_.clear();
  if (!written) return store_failed("cannot write the history", failure);
  if (failing_) log_ << "kelvrad: the history is written again\n" << std::flush;
  failing_ = false;
}

void HistoryRecorder::trim() {
  trim_timer_.reset();
  std::string failure;
  const std::int64_t before = now_ms() - std::int64_t{settings_.days} * 24 * 3600 * 1000;
  const std::optional<std::size_t> removed = store_->trim(before, kTrimStep, failure);
  if (!removed) store_failed("cannot trim the history", failure);
  const bool more = removed && *removed == kTrimStep;
  trim_timer_ =
      loop_.at(Clock::now() + (more ? Clock::duration::zero() : kTrimEvery), [this] { trim(); });
}

void HistoryRecorder::store_failed(const std::string& what, const std::string& reason) {
  store_failure_ = what + ": " + reason;
  if (failing_) return;
  failing_ = true;
  log_ << "kelvrad: " << store_failure_ << "; kelvrad goes on serving the module\n" << std::flush;
}

std::optional<HistoryPage> HistoryRecorder::read(const HistoryQuery& query, std::string& failure) {
  if (!store_) {
    failure = store_failure_;
    return std::nullopt;
  }
  flush();
  return store_->read(query, failure);
}

}  // namespace kelvra::server
