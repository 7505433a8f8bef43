#include "server/history/journal_feed.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
// The journal's own CODE_FILE field would carry the path of the tree the program was built in.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>

namespace kelvra::server {

namespace {

std::string event_text(const HistoryEvent& event) {
  if (event.point == "link") return event.value ? "the link is up" : "the link is down";
  if (event.point == "silent") {
    return event.value ? "the module is silent" : "the module answers again";
  }
  if (event.point == "kelvrad") return event.value ? "kelvrad started" : "kelvrad ends";
  return event.point + (event.value ? " on" : " off") + " (" + source_text(event) + ")";
}

}  // namespace

JournalFeed::JournalFeed(std::string module, Sink sink)
    : module_(std::move(module)), sink_(std::move(sink)) {}

void JournalFeed::record(const HistoryEvent& event, JournalLimit::Clock::time_point now) {
  const JournalLimit::Verdict verdict = limit_.admit(event.point, now);
  if (!verdict.send) return;
  std::string message = module_ + ": " + event_text(event);
  if (verdict.held_back > 0) {
    message += "; " + std::to_string(verdict.held_back) + " earlier change(s) of " + event.point +
               " not logged (kept in the history)";
  }
  Entry entry{"MESSAGE=" + message,
              "PRIORITY=6",
              "KELVRA_MODULE=" + module_,
              "KELVRA_POINT=" + event.point,
              "KELVRA_VALUE=" + std::to_string(event.value),
              "KELVRA_SOURCE=" + event.source};
  if (event.old_value) entry.push_back("KELVRA_OLD_VALUE=" + std::to_string(*event.old_value));
  if (event.pid) entry.push_back("KELVRA_PID=" + std::to_string(*event.pid));
  if (verdict.held_back > 0) {
    entry.push_back("KELVRA_NOT_LOGGED=" + std::to_string(verdict.held_back));
  }
  sink_(entry);
}

JournalFeed::Sink JournalFeed::journal_sink() {
  return [](const Entry& entry) {
    std::vector<iovec> fields;
    fields.reserve(entry.size());
    for (const std::string& field : entry) {
      fields.push_back({const_cast<char*>(field.data()), field.size()});
    }
    // A journal that is gone loses the entry; the store still has the change.
    sd_journal_sendv(fields.data(), static_cast<int>(fields.size()));
  };
}

bool JournalFeed::under_journal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat error_stream {};
  return ::fstat(2, &error_stream) == 0 && error_stream.st_dev == device &&
         error_stream.st_ino == inode;
}

}  // namespace kelvra::server
