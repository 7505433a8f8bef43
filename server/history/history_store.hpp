#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/history/history_event.hpp"

namespace kelvra::server {

// What a reader asks of the store: the events from `since` (included) to `until` (excluded), of
// one point or of all, in the order they happened, one page at a time.
struct HistoryQuery {
  std::int64_t since_ms = 0;
  std::int64_t until_ms = INT64_MAX;
  std::optional<std::string> point = std::nullopt;
  std::optional<std::string> after =
      std::nullopt;  // the cursor of the page before; nothing for the first
  std::size_t limit = 1000;
};

struct HistoryPage {
  std::vector<HistoryEvent> events;
  std::optional<std::string> next;  // the cursor of the next page; nothing after the last
};

// Whether `text` can be a page's cursor (HistoryPage::next).
bool is_page_cursor(std::string_view text);

// The SQLite file of one module's events. One writer (this kelvrad, whose lock on the socket says
// it is alone); readers may open the file beside it, which WAL allows while it writes. A write of
// many events is one transaction, and none waits for the disk: the file survives kelvrad being
// killed whole, losing what was not yet written, but not a power loss in the last moments.
class HistoryStore {
 public:
  // Opens or makes the file; nothing, with the reason, when it cannot.
  static std::unique_ptr<HistoryStore> open(const std::string& path, std::string& failure);
  ~HistoryStore() = default;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // All of them or none, in one transaction.
  bool append(std::span<const HistoryEvent> events, std::string& failure);
  // Nothing, with the reason, when the file cannot be read or `query.after` is no cursor of it.
  std::optional<HistoryPage> read(const HistoryQuery& query, std::string& failure);
  // Removes up to `most` of the oldest events from before `before_ms`: how many it removed, or
  // nothing on a failure. A few at a time, so that no trim holds the loop for long.
  std::optional<std::size_t> trim(std::int64_t before_ms, std::size_t most, std::string& failure);

 private:
  struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  using Database = std::unique_ptr<sqlite3, CloseDatabase>;
  using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  explicit HistoryStore(Database db) : db_(std::move(db)) {}
  Statement statement(const char* sql, std::string& failure) const;
  bool run(const char* sql, std::string& failure) const;
  std::string error_text() const;

  Database db_;  // declared first, so that it is closed after the statements
  Statement insert_;
  Statement trim_;
};

}  // namespace kelvra::server
