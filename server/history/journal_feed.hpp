#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/history/history_event.hpp"
#include "server/history/journal_limit.hpp"

namespace kelvra::server {

// The journal's side of each event: a message with fields to filter by (journalctl
// KELVRA_POINT=in3), held to JournalLimit's pace.
class JournalFeed {
 public:
  // One entry's fields, "NAME=value" each, MESSAGE first.
  using Entry = std::vector<std::string>;
  using Sink = std::function<void(const Entry& entry)>;

  // `module` names the module in every entry (the port's name, as for the socket); `sink` writes
  // an entry, to the journal by default.
  explicit JournalFeed(std::string module, Sink sink = journal_sink());

  void record(const HistoryEvent& event, JournalLimit::Clock::time_point now);

  // Writes an entry to the journal with sd_journal_sendv.
  static Sink journal_sink();
  // Whether kelvrad's standard error goes to the journal (JOURNAL_STREAM names it), as under the
  // unit: only then are the entries sent, so that a kelvrad run by hand or by a test does not fill
  // the machine's journal.
  static bool under_journal();

 private:
  std::string module_;
  Sink sink_;
  JournalLimit limit_;
};

}  // namespace kelvra::server
