#include "server/history/history_store.hpp"

#include <charconv>

namespace kelvra::server {

namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY,
  time_ms INTEGER NOT NULL,
  point TEXT NOT NULL,
  old_value INTEGER,
  value INTEGER NOT NULL,
  source TEXT NOT NULL,
  pid INTEGER
);
CREATE INDEX IF NOT EXISTS events_by_time ON events (time_ms);
CREATE INDEX IF NOT EXISTS events_by_point ON events (point, time_ms);
)";

// A page's cursor: the time and id of its last event, so that the next page starts after it
// however many events share its millisecond.
std::string cursor_text(std::int64_t time_ms, std::int64_t id) {
  return std::to_string(time_ms) + "." + std::to_string(id);
}

bool read_cursor(std::string_view text, std::int64_t& time_ms, std::int64_t& id) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  const auto time = std::from_chars(text.data(), text.data() + dot, time_ms);
  const auto number = std::from_chars(text.data() + dot + 1, end, id);
  return time.ec == std::errc() && time.ptr == text.data() + dot && number.ec == std::errc() &&
         number.ptr == end;
}

}  // namespace

bool is_page_cursor(std::string_view text) {
  std::int64_t time_ms = 0;
  std::int64_t id = 0;
  return read_cursor(text, time_ms, id);
}

std::unique_ptr<HistoryStore> HistoryStore::open(const std::string& path, std::string& failure) {
  sqlite3* opened = nullptr;
  const int status = sqlite3_open_v2(
      path.c_str(), &opened,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  Database db(opened);
  if (status != SQLITE_OK) {
    failure = path + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(status));
    return nullptr;
  }
  std::unique_ptr<HistoryStore> store(new HistoryStore(std::move(db)));
  // A reader beside the writer waits a little for a write rather than failing at once.
  sqlite3_busy_timeout(store->db_.get(), 200);
  // WAL: readers and the one writer do not block each other, and a write that kelvrad did not end
  // is rolled back at the next opening. NORMAL: a commit waits for no disk, only a checkpoint does.
  if (!store->run("PRAGMA journal_mode=WAL", failure) ||
      !store->run("PRAGMA synchronous=NORMAL", failure) || !store->run(kSchema, failure)) {
    failure = path + ": " + failure;
    return nullptr;
  }
  store->insert_ = store->statement(
      "INSERT INTO events (time_ms, point, old_value, value, source, pid) VALUES (?, ?, ?, ?, ?, "
      "?)",
      failure);
  store->trim_ = store->statement(
      "DELETE FROM events WHERE id IN "
      "(SELECT id FROM events WHERE time_ms < ? ORDER BY time_ms LIMIT ?)",
      failure);
  if (!store->insert_ || !store->trim_) {
    failure = path + ": " + failure;
    return nullptr;
  }
  return store;
}

HistoryStore::Statement HistoryStore::statement(const char* sql, std::string& failure) const {
  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &prepared, nullptr) != SQLITE_OK) {
    failure = error_text();
    return nullptr;
  }
  return Statement(prepared);
}

bool HistoryStore::run(const char* sql, std::string& failure) const {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  failure = message ? message : error_text();
  sqlite3_free(message);
  return false;
}

std::string HistoryStore::error_text() const {
  return sqlite3_errmsg(db_.get());
}

bool HistoryStore::append(std::span<const HistoryEvent> events, std::string& failure) {
  if (events.empty()) return true;
  if (!run("BEGIN", failure)) return false;
  sqlite3_stmt* insert = insert_.get();
  for (const HistoryEvent& event : events) {
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, event.time_ms);
    sqlite3_bind_text(insert, 2, event.point.data(), static_cast<int>(event.point.size()),
                      SQLITE_STATIC);
    if (event.old_value) {
      sqlite3_bind_int(insert, 3, *event.old_value);
    } else {
      sqlite3_bind_null(insert, 3);
    }
    sqlite3_bind_int(insert, 4, event.value);
    sqlite3_bind_text(insert, 5, event.source.data(), static_cast<int>(event.source.size()),
                      SQLITE_STATIC);
    if (event.pid) {
      sqlite3_bind_int64(insert, 6, *event.pid);
    } else {
      sqlite3_bind_null(insert, 6);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      failure = error_text();
      sqlite3_reset(insert);
      std::string ignored;
      run("ROLLBACK", ignored);
      return false;
    }
  }
  sqlite3_reset(insert);
  if (!run("COMMIT", failure)) {
    std::string ignored;
    run("ROLLBACK", ignored);
    return false;
  }
  return true;
}

std::optional<HistoryPage> HistoryStore::read(const HistoryQuery& query, std::string& failure) {
  std::int64_t after_time = 0;
  std::int64_t after_id = 0;
  if (query.after && !read_cursor(*query.after, after_time, after_id)) {
    failure = "'" + *query.after + "' is no cursor of a page";
    return std::nullopt;
  }
  std::string sql =
      "SELECT id, time_ms, point, old_value, value, source, pid FROM events "
      "WHERE time_ms >= ?1 AND time_ms < ?2";
  if (query.point) sql += " AND point = ?3";
  if (query.after) sql += " AND (time_ms, id) > (?4, ?5)";
  sql += " ORDER BY time_ms, id LIMIT ?6";
  const Statement select = statement(sql.c_str(), failure);
  if (!select) return std::nullopt;
  sqlite3_bind_int64(select.get(), 1, query.since_ms);
  sqlite3_bind_int64(select.get(), 2, query.until_ms);
  if (query.point) {
    sqlite3_bind_text(select.get(), 3, query.point->data(), static_cast<int>(query.point->size()),
                      SQLITE_STATIC);
  }
  if (query.after) {
    sqlite3_bind_int64(select.get(), 4, after_time);
    sqlite3_bind_int64(select.get(), 5, after_id);
  }
  // One more than a page, to know whether another follows.
  sqlite3_bind_int64(select.get(), 6, static_cast<sqlite3_int64>(query.limit) + 1);

  HistoryPage page;
  std::int64_t last_id = 0;
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(select.get())) == SQLITE_ROW) {
    if (page.events.size() == query.limit) {
      page.next = cursor_text(page.events.back().time_ms, last_id);
      break;
    }
    sqlite3_stmt* row = select.get();
    HistoryEvent event;
    last_id = sqlite3_column_int64(row, 0);
    event.time_ms = sqlite3_column_int64(row, 1);
    event.point = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
    if (sqlite3_column_type(row, 3) != SQLITE_NULL) event.old_value = sqlite3_column_int(row, 3);
    event.value = sqlite3_column_int(row, 4);
    event.source = reinterpret_cast<const char*>(sqlite3_column_text(row, 5));
    if (sqlite3_column_type(row, 6) != SQLITE_NULL) {
      event.pid = static_cast<pid_t>(sqlite3_column_int64(row, 6));
    }
    page.events.push_back(std::move(event));
  }
  if (status != SQLITE_ROW && status != SQLITE_DONE) {
    failure = error_text();
    return std::nullopt;
  }
  return page;
}

std::optional<std::size_t> HistoryStore::trim(std::int64_t before_ms, std::size_t most,
                                              std::string& failure) {
  sqlite3_stmt* trim = trim_.get();
  sqlite3_reset(trim);
  sqlite3_bind_int64(trim, 1, before_ms);
  sqlite3_bind_int64(trim, 2, static_cast<sqlite3_int64>(most));
  const int status = sqlite3_step(trim);
  sqlite3_reset(trim);
  if (status != SQLITE_DONE) {
    failure = error_text();
    return std::nullopt;
  }
  return static_cast<std::size_t>(sqlite3_changes(db_.get()));
}

}  // namespace kelvra::server
