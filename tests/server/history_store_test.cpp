// The store of kelvrad's history: what goes in comes out in order, a page at a time, trimmed from
// the oldest, and a file that cannot be made or written says why.
#include "server/history/history_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/scratch_folder.hpp"

namespace kelvra::server {
namespace {

HistoryEvent event(std::int64_t time_ms, std::string point, int value) {
  return {time_ms, std::move(point), 1 - value, value, "module", std::nullopt};
}

std::vector<HistoryEvent> read_all(HistoryStore& store, HistoryQuery query, int& pages) {
  std::vector<HistoryEvent> all;
  pages = 0;
  for (;;) {
    std::string failure;
    const std::optional<HistoryPage> page = store.read(query, failure);
    EXPECT_TRUE(page) << failure;
    if (!page) return all;
    ++pages;
    all.insert(all.end(), page->events.begin(), page->events.end());
    if (!page->next) return all;
    EXPECT_EQ(page->events.size(), query.limit) << "only the last page is short";
    query.after = page->next;
  }
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<HistoryStore> open() {
    std::string failure;
    auto store = HistoryStore::open((folder_ / "COM6.db").string(), failure);
    EXPECT_TRUE(store) << failure;
    return store;
  }

  posix::ScratchFolder folder_{"kelvra-history-"};
};

TEST_F(HistoryStoreTest, ReadsBackRangesAndPointsInPagesWhateverTheirSize) {
  std::vector<HistoryEvent> written;
  // Many events share a millisecond, as the twenty inputs of one reply do, and pages end among
  // them.
  for (int i = 0; i < 230; ++i) {
    written.push_back(event(1000 + i / 7, "in" + std::to_string(i % 3 + 1), i % 2));
  }
  written.push_back({2000, "out4", std::nullopt, 1, "client", 4711});
  {
    auto store = open();
    ASSERT_TRUE(store);
    std::string failure;
    // In several transactions, as the batches come.
    ASSERT_TRUE(store->append(std::span(written).first(100), failure)) << failure;
    ASSERT_TRUE(store->append(std::span(written).subspan(100), failure)) << failure;
  }
  auto store = open();  // a second opening finds them all
  ASSERT_TRUE(store);

  const auto select = [&](std::int64_t since, std::int64_t until,
                          std::optional<std::string> point) {
    std::vector<HistoryEvent> expected;
    for (const HistoryEvent& e : written) {
      if (e.time_ms >= since && e.time_ms < until && (!point || e.point == *point)) {
        expected.push_back(e);
      }
    }
    return expected;
  };
  struct Row {
    const char* name;
    HistoryQuery query;
  };
  const Row rows[] = {
      {"everything, one page", {.limit = 1000}},
      {"everything, pages of 7", {.limit = 7}},
      {"everything, pages of 1", {.limit = 1}},
      {"a range", {.since_ms = 1010, .until_ms = 1020, .limit = 4}},
      {"a point", {.point = "in2", .limit = 5}},
      {"a point in a range", {.since_ms = 1003, .until_ms = 1031, .point = "in3", .limit = 3}},
      {"the client's output", {.point = "out4"}},
      {"an empty range", {.since_ms = 1500, .until_ms = 1600}},
      {"a point never seen", {.point = "in20"}},
  };
  for (const Row& row : rows) {
    int pages = 0;
    const std::vector<HistoryEvent> read = read_all(*store, row.query, pages);
    const std::vector<HistoryEvent> expected =
        select(row.query.since_ms, row.query.until_ms, row.query.point);
    EXPECT_EQ(read, expected) << row.name;
    // No page is left empty but the only one.
    EXPECT_EQ(pages,
              std::max<std::size_t>(1, (expected.size() + row.query.limit - 1) / row.query.limit))
        << row.name;
  }

  std::string failure;
  for (const char* cursor : {"", "12", "a.b", "1.2.3", "1000.x"}) {
    EXPECT_FALSE(store->read({.after = cursor}, failure)) << cursor;
    EXPECT_NE(failure.find("no cursor"), std::string::npos) << failure;
  }
}

TEST_F(HistoryStoreTest, TrimsTheOldestAFewAtATime) {
  auto store = open();
  ASSERT_TRUE(store);
  std::vector<HistoryEvent> written;
  for (int i = 0; i < 50; ++i) written.push_back(event(i * 10, "in1", i % 2));
  std::string failure;
  ASSERT_TRUE(store->append(written, failure)) << failure;

  EXPECT_EQ(store->trim(250, 10, failure), 10u);  // the ten oldest
  EXPECT_EQ(store->trim(250, 10, failure), 10u);
  EXPECT_EQ(store->trim(250, 10, failure), 5u) << "those from before 250 ms only";
  EXPECT_EQ(store->trim(250, 10, failure), 0u);
  int pages = 0;
  const std::vector<HistoryEvent> left = read_all(*store, {}, pages);
  EXPECT_EQ(left, std::vector<HistoryEvent>(written.begin() + 25, written.end()));
}

TEST_F(HistoryStoreTest, AFileThatCannotBeMadeSaysWhy) {
  std::string failure;
  EXPECT_FALSE(HistoryStore::open((folder_ / "no-such-folder/COM6.db").string(), failure));
  EXPECT_NE(failure.find("no-such-folder/COM6.db: "), std::string::npos) << failure;
  if (::geteuid() != 0) {  // root writes into a read-only folder all the same
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0500), 0);
    failure.clear();
    EXPECT_FALSE(HistoryStore::open((folder_ / "COM6.db").string(), failure));
    EXPECT_NE(failure.find("COM6.db: "), std::string::npos) << failure;
    ::chmod(folder_.path().c_str(), 0700);
  }
}

}  // namespace
}  // namespace kelvra::server
