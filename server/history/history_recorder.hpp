#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/event_loop.hpp"
#include "server/history/history_store.hpp"
#include "server/history/journal_feed.hpp"
#include "server/state_hub.hpp"

namespace kelvra::server {

struct HistorySettings {
  std::optional<std::string> path;  // the store's file; nothing: no store
  int days = 30;                    // events older than this are trimmed
  std::string module;               // the module's name in the journal: "COM6"
  bool journal = false;             // each event to the journal too
};

// What kelvrad keeps of the module's past: every change the hub tells, the link's flips and
// kelvrad's own start and end, each with its time and source, in the store and (held to a pace) in
// the journal. Events are written in batches from a timer of the loop, at most kBatchEvery apart
// or once kBatchMost wait, so that no change waits for the disk; a kill loses the last batch at
// most. A store that cannot be opened or written is logged once, with the reason, and kelvrad goes
// on serving the module; the next write that works is logged too.
class HistoryRecorder : public StateSubscriber {
 public:
  static constexpr std::chrono::seconds kBatchEvery{1};
  static constexpr std::size_t kBatchMost = 500;
  // Events trimmed in one go, and how often the trim looks; a trim that finds more goes on at the
  // next turn of the loop, so that a year's worth does not hold the line.
  static constexpr std::size_t kTrimStep = 2000;
  static constexpr std::chrono::minutes kTrimEvery{10};

  HistoryRecorder(EventLoop& loop, StateHub& hub, HistorySettings settings, std::ostream& log);
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;
  // Records kelvrad's end and writes what waits.
  ~HistoryRecorder() override;

  void on_update(const ModuleSnapshot& state, const StateChanges& changes,
                 const UpdateSource& source) override;

  // Writes what waits, then reads. Nothing, with the reason, when no store is kept or it fails.
  std::optional<HistoryPage> read(const HistoryQuery& query, std::string& failure);

 private:
  void record(const std::string& point, std::optional<int> old_value, int value,
              const ChangeSource& source);
  void arm_flush(EventLoop::Clock::time_point when);
  void flush();
  void trim();
  void store_failed(const std::string& what, const std::string& reason);

  EventLoop& loop_;
  StateHub& hub_;
  HistorySettings settings_;
  std::ostream& log_;
  std::unique_ptr<HistoryStore> store_;
  std::string store_failure_;  // why the store is not kept, for readers
  std::optional<JournalFeed> journal_;
  std::vector<HistoryEvent> waiting_;
  std::optional<EventLoop::TimerId> flush_timer_;
  std::optional<EventLoop::TimerId> trim_timer_;
  bool failing_ = false;  // the last write failed, and was logged
  bool told_ = false;     // the hub has told the first snapshot
};

}  // namespace kelvra::server
