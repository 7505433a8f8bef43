// What kelvrad keeps of the module's past, read back from its file and through kelvra-ctl: every
// change in order with its source, through kills and a store that fails.
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "ctl/control_request.hpp"
#include "notation/time_text.hpp"
#include "protocol/module_command.hpp"
#include "server/history/history_recorder.hpp"
#include "server/history/history_store.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;
using ctl::testing::CtlResult;
using ctl::testing::run_ctl;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// What SQLite's own check of the whole file says: "ok" when it is whole.
std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string said;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* into, int, char** values, char**) {
          *static_cast<std::string*>(into) += values[0] ? values[0] : "";
          return 0;
        },
        &said, nullptr);
  } else {
    said = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return said;
}

class HistoryTest : public ServerFixture {
 protected:
  std::string store_path() const { return run_dir() + "/COM6.db"; }
  std::vector<std::string> environment() const { return {"KELVRA_RUN_DIR=" + run_dir()}; }
  CtlResult ctl(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-p", link_path()});
    return run_ctl(args, environment());
  }

  // Every event in the file, oldest first.
  std::vector<HistoryEvent> stored(const std::string& path) const {
    std::string failure;
    const auto store = HistoryStore::open(path, failure);
    EXPECT_TRUE(store) << failure;
    std::vector<HistoryEvent> all;
    HistoryQuery query{.limit = 100'000};
    while (store) {
      const auto page = store->read(query, failure);
      EXPECT_TRUE(page) << failure;
      if (!page) break;
      all.insert(all.end(), page->events.begin(), page->events.end());
      if (!page->next) break;
      query.after = page->next;
    }
    return all;
  }

  // Switches all twenty outputs on, then off, and so on, `replies` times, as a client of the
  // frame socket: twenty changes a reply.
  static void flip_all(FrameClient& client, int replies) {
    for (int i = 0; i < replies; ++i) {
      const Frame frame = command_frame(SetOutputs{i % 2 == 0 ? kAllPoints : PackedBits{}}, {});
      ASSERT_TRUE(client.exchange(frame)) << "reply " << i;
    }
  }

  void stop_server() {
    server_->signal(SIGTERM);
    ASSERT_EQ(server_->wait_exit(), 0);
  }
};

// The events of the outputs flipped by flip_all, by `pid`, in order.
void expect_flips(const std::vector<HistoryEvent>& events, int replies, pid_t pid) {
  std::size_t at = 0;
  for (int reply = 0; reply < replies; ++reply) {
    for (int n = 1; n <= kPoints; ++n, ++at) {
      ASSERT_LT(at, events.size());
      const HistoryEvent& event = events[at];
      const int value = reply % 2 == 0 ? 1 : 0;
      ASSERT_EQ(event.point, "out" + std::to_string(n)) << "event " << at;
      ASSERT_EQ(event.value, value) << "event " << at;
      ASSERT_EQ(event.old_value, 1 - value) << "event " << at;
      ASSERT_EQ(event.source, "client") << "event " << at;
      ASSERT_EQ(event.pid, pid) << "event " << at;
      if (at > 0) {
        ASSERT_GE(event.time_ms, events[at - 1].time_ms);
      }
    }
  }
  EXPECT_EQ(at, events.size());
}

std::vector<HistoryEvent> by_client(const std::vector<HistoryEvent>& events) {
  std::vector<HistoryEvent> found;
  for (const HistoryEvent& event : events) {
    if (event.source == "client") found.push_back(event);
  }
  return found;
}

TEST_F(HistoryTest, TenThousandChangesAreKeptInOrderWithTheirSourcesAndReadBackInPages) {
  start_sim();
  start_server();
  // The module's own change first: an input the simulator sets once kelvrad knows it off (a
  // reply through it has come), seen by a poll.
  ASSERT_EQ(ctl({"get", "in3"}).output, "0\n");
  sim_->write_input("in 3 1\n");
  FrameClient client = this->client();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    const CtlResult get = ctl({"get", "in3"});
    if (get.output == "1\n") break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << get.output << get.errors;
  }
  flip_all(client, 500);

  // Through kelvra-ctl, which takes it in pages of a few thousand.
  const CtlResult csv = ctl({"history", "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.errors;
  const std::vector<std::string> lines = lines_of(csv.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "time,point,value,old,source,pid");
  std::size_t client_lines = 0;
  for (const std::string& line : lines) {
    if (line.find(",client," + std::to_string(::getpid())) != std::string::npos) ++client_lines;
  }
  EXPECT_EQ(client_lines, 10'000u);
  stop_server();

  const std::vector<HistoryEvent> events = stored(store_path());
  // kelvra-ctl printed each event once, after its header; the file has kelvrad's end too.
  EXPECT_EQ(events.size(), lines.size());
  expect_flips(by_client(events), 500, ::getpid());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().point, "kelvrad");
  EXPECT_EQ(events.front().value, 1);
  EXPECT_EQ(events[1].point, "link");
  EXPECT_EQ(events.back().point, "kelvrad");
  EXPECT_EQ(events.back().value, 0);
  const auto in3 = std::ranges::find_if(events, [](const HistoryEvent& event) {
    return event.point == "in3" && event.value == 1 && event.old_value == 0;
  });
  ASSERT_NE(in3, events.end());
  EXPECT_EQ(in3->source, "module");
  EXPECT_EQ(in3->pid, std::nullopt);
}

TEST_F(HistoryTest, KelvraCtlReadsRangesAndPointsAsTextCsvOrJsonAndRefusesBadTimes) {
  start_sim();
  start_server();
  FrameClient client = this->client();
  for (const auto& [output, on] : {std::pair{1, true}, {2, true}, {1, false}}) {
    std::this_thread::sleep_for(20ms);  // each in a millisecond of its own
    ASSERT_TRUE(client.exchange(command_frame(SwitchOutput{output, on}, {})));
  }
  const CtlResult all = ctl({"history", "--json"});
  ASSERT_EQ(all.status, 0) << all.errors;
  struct Event {
    std::string point;
    int value;
    std::string time;
    std::int64_t ms;
  };
  std::vector<Event> events;
  for (const std::string& line : lines_of(all.output)) {
    const nlohmann::json object = nlohmann::json::parse(line);
    EXPECT_EQ(object["port"], link_path());
    const std::string time = object["time"];
    events.push_back({object["point"], object["value"], time,
                      std::get<std::int64_t>(parse_time(time, 0, "time"))});
  }
  const auto out2_on = std::ranges::find_if(
      events, [](const Event& event) { return event.point == "out2" && event.value == 1; });
  ASSERT_NE(out2_on, events.end()) << all.output;
  const std::string middle = out2_on->time;

  const auto points = [&](auto keep) {
    std::vector<std::string> kept;
    for (const Event& event : events) {
      if (keep(event)) kept.push_back(event.point + " " + std::to_string(event.value));
    }
    return kept;
  };
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> expected;  // "point value" each
  };
  const std::int64_t middle_ms = out2_on->ms;
  const Row rows[] = {
      {{"--point", "out1"}, points([](const Event& e) { return e.point == "out1"; })},
      {{"--since", middle}, points([&](const Event& e) { return e.ms >= middle_ms; })},
      {{"--until", middle}, points([&](const Event& e) { return e.ms < middle_ms; })},
      {{"--since", "-1h", "--until", "now", "--point", "out2"},
       points([](const Event& e) { return e.point == "out2"; })},
      {{"--since", "-1h", "--point", "link"}, {"link 1"}},
      {{"--until", "2000-01-01"}, {}},
  };
  for (const Row& row : rows) {
    for (const char* format : {"--json", "--csv", "text"}) {
      std::vector<std::string> args{"history"};
      args.insert(args.end(), row.args.begin(), row.args.end());
      if (std::string(format) != "text") args.push_back(format);
      const CtlResult result = ctl(args);
      const std::string name = row.args[0] + " " + row.args[1] + " " + format;
      ASSERT_EQ(result.status, 0) << name << ": " << result.errors;
      std::vector<std::string> lines = lines_of(result.output);
      if (std::string(format) == "--csv") {
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_EQ(lines[0], "time,point,value,old,source,pid") << name;
        lines.erase(lines.begin());
      }
      std::vector<std::string> read;
      for (const std::string& line : lines) {
        if (std::string(format) == "--json") {
          const nlohmann::json object = nlohmann::json::parse(line);
          read.push_back(object["point"].get<std::string>() + " " +
                         std::to_string(object["value"].get<int>()));
        } else if (std::string(format) == "--csv") {
          const auto first = line.find(',');
          const auto second = line.find(',', first + 1);
          read.push_back(line.substr(first + 1, second - first - 1) + " " +
                         line.substr(second + 1, 1));
        } else {
          std::istringstream words(line);
          std::string time, point, value;
          words >> time >> point >> value;
          const bool on = value == "on" || value == "up" || value == "started";
          read.push_back(point + " " + (on ? "1" : "0"));
        }
      }
      EXPECT_EQ(read, row.expected) << name;
    }
  }
  const CtlResult text = ctl({"history", "--point", "out2"});
  EXPECT_NE(
      text.output.find("  out2     on         client (pid " + std::to_string(::getpid()) + ")"),
      std::string::npos)
      << text.output;

  struct Bad {
    std::vector<std::string> args;
    std::string said;
  };
  const Bad bad[] = {
      {{"--since", "yesterday"}, "--since wants a time such as"},
      {{"--until", "2027-13-01"}, "not '2027-13-01'"},
      {{"--since", "-1y"}, "not '-1y'"},
      {{"--point", "in21"}, "--point wants in1 to in20"},
      {{"--csv", "--json"}, "--csv and --json exclude each other"},
  };
  for (const Bad& row : bad) {
    std::vector<std::string> args{"history"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CtlResult result = ctl(args);
    EXPECT_EQ(result.status, 2) << row.args[0];
    EXPECT_NE(result.errors.find(row.said), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "");
  }
}

TEST_F(HistoryTest, TheControlRequestIsPagedAndRefusesWhatItCannotRead) {
  start_sim();
  start_server();
  FrameClient client = this->client();
  flip_all(client, 2);
  const std::string port = "unix:" + socket_path();
  std::string failure;
  // Pages of three, each request taking up after the last.
  nlohmann::json request{{"request", "history"}, {"point", "out20"}, {"limit", 3}};
  std::vector<int> values;
  int pages = 0;
  for (;;) {
    const auto reply = ctl::control_request(port, request, failure);
    ASSERT_TRUE(reply) << failure;
    ASSERT_FALSE(reply->contains("error")) << reply->dump();
    ++pages;
    for (const auto& event : (*reply)["events"]) values.push_back(event["value"]);
    if (!reply->contains("next")) break;
    request["after"] = (*reply)["next"];
  }
  EXPECT_EQ(values, (std::vector<int>{0, 1, 0})) << "the first status, then the two flips";
  EXPECT_EQ(pages, 1);
  request = {{"request", "history"}, {"limit", 1}};
  std::size_t one_by_one = 0;
  for (;; ++one_by_one) {
    const auto reply = ctl::control_request(port, request, failure);
    ASSERT_TRUE(reply) << failure;
    ASSERT_EQ((*reply)["events"].size(), 1u) << reply->dump();
    if (!reply->contains("next")) break;
    request["after"] = (*reply)["next"];
  }
  EXPECT_EQ(one_by_one + 1, 2u + 40u + 40u) << "start, link, the first status and two flips";

  struct Bad {
    nlohmann::json request;
    std::string said;
  };
  const Bad bad[] = {
      {{{"since", "-1h"}}, "'since' wants a whole number of ms"},
      {{{"until", 1.5}}, "'until' wants a whole number of ms"},
      {{{"point", "in21"}}, "'point' wants in1 to in20"},
      {{{"point", 3}}, "'point' wants in1 to in20"},
      {{{"after", "x"}}, "'after' wants the 'next'"},
      {{{"after", 12}}, "'after' wants the 'next'"},
      {{{"limit", 0}}, "'limit' wants a whole number from 1"},
  };
  for (const Bad& row : bad) {
    nlohmann::json asked = row.request;
    asked["request"] = "history";
    const auto reply = ctl::control_request(port, asked, failure);
    ASSERT_TRUE(reply) << failure;
    EXPECT_NE(reply->value("error", "").find(row.said), std::string::npos)
        << asked.dump() << " -> " << reply->dump();
  }
}

TEST_F(HistoryTest, EventsOlderThanTheRetentionAreTrimmedAndTheRestKept) {
  const std::int64_t day = 24 * 3600 * 1000;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  {
    // A year of a chattering input, more than one trim takes, and yesterday's change.
    std::vector<HistoryEvent> old;
    for (int i = 0; i < 5000; ++i) old.push_back({now - 365 * day + i, "in1", 0, 1, "module", {}});
    old.push_back({now - day, "in2", 0, 1, "module", {}});
    std::string failure;
    const auto store = HistoryStore::open(store_path(), failure);
    ASSERT_TRUE(store && store->append(old, failure)) << failure;
  }
  start_sim();
  start_server({"--history-days", "2"});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  CtlResult in1;
  do {
    in1 = ctl({"history", "--point", "in1", "--until", "-1d", "--csv"});
  } while (in1.output != "time,point,value,old,source,pid\n" &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(in1.output, "time,point,value,old,source,pid\n") << "the year is gone";
  const CtlResult in2 = ctl({"history", "--point", "in2", "--until", "-1h", "--csv"});
  EXPECT_EQ(lines_of(in2.output).size(), 2u) << "yesterday's change is kept: " << in2.output;
}

TEST_F(HistoryTest, AFewChangesReachTheFileWithinASecondWithNobodyAsking) {
  start_sim();
  start_server();
  FrameClient client = this->client();
  ASSERT_TRUE(client.exchange(command_frame(SwitchOutput{6, true}, {})));
  const auto written = [&] {
    for (const HistoryEvent& event : stored(store_path())) {
      if (event.point == "out6" && event.value == 1 && event.source == "client") return true;
    }
    return false;
  };
  // Read from the file beside kelvrad, which a reader through kelvrad would have had written
  // first: only the batch's timer writes it here.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!written() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(written());
}

TEST_F(HistoryTest, AKillLosesTheLastBatchAtMostAndTheFileAlwaysOpensWhole) {
  start_sim();
  std::mt19937 random(7);
  std::size_t kept_before = 0;
  for (int round = 0; round < 50; ++round) {
    start_server({"--history", store_path(), "--poll", "1000"});
    FrameClient client = this->client();
    ASSERT_TRUE(client.connected());
    // A burst of some hundreds of changes, then a kill with no warning.
    // An even number, so that each round starts with the outputs off.
    const int replies = 2 * (5 + static_cast<int>(random() % 25));
    flip_all(client, replies);
    server_->signal(SIGKILL);
    ASSERT_TRUE(server_->wait_exit());
    server_.reset();

    ASSERT_EQ(integrity(store_path()), "ok") << "round " << round;
    const std::vector<HistoryEvent> events = stored(store_path());
    ASSERT_GE(events.size(), kept_before) << "round " << round;
    // What this round kept comes after the earlier rounds' events: its start, and the first of its
    // changes in order, none missing before the last one kept.
    const std::vector<HistoryEvent> round_events(events.begin() + kept_before, events.end());
    if (!round_events.empty()) {
      EXPECT_EQ(round_events.front().point, "kelvrad") << round;
    }
    const std::vector<HistoryEvent> flips = by_client(round_events);
    ASSERT_EQ(flips.size() % kPoints, 0u) << "a reply's changes are kept together or not at all";
    const int whole_replies = static_cast<int>(flips.size() / kPoints);
    ASSERT_LE(whole_replies, replies);
    expect_flips(flips, whole_replies, ::getpid());
    // The burst took well under a second, so what was lost is what waited for a full batch.
    EXPECT_LE((replies - whole_replies) * kPoints,
              static_cast<int>(HistoryRecorder::kBatchMost) + kPoints)
        << "round " << round;
    kept_before = events.size();
  }
}

TEST_F(HistoryTest, AStoreThatCannotBeOpenedIsReportedAndTheModuleStillServed) {
  start_sim();
  std::ofstream(run_dir() + "/a-file") << "not a folder";
  start_server({"--history", run_dir() + "/a-file/COM6.db"});
  // Said before it serves, in one line.
  const std::string said = server_->error_text();
  EXPECT_NE(said.find("kelvrad: cannot open the history: " + run_dir() +
                      "/a-file/COM6.db: unable to open database file; kelvrad goes on serving "
                      "the module\n"),
            std::string::npos)
      << said;

  const CtlResult on = ctl({"on", "4"});
  EXPECT_EQ(on.status, 0) << on.errors;
  EXPECT_NE(on.output.find("on: 4"), std::string::npos) << on.output;
  const CtlResult history = ctl({"history"});
  EXPECT_EQ(history.status, 3);
  EXPECT_NE(history.errors.find("cannot open the history: "), std::string::npos) << history.errors;

  const CtlResult off = ctl({"history", "--since", "-1h"});
  EXPECT_EQ(off.status, 3);
  stop_server();
  start_server({"--history", "off"});
  const CtlResult none = ctl({"history"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.errors.find("keeps no history (--history off)"), std::string::npos) << none.errors;
}

// A small file system of its own, where the test may mount one (as root, with the right to
// mount); removed with its folder.
class SmallFolder {
 public:
  explicit SmallFolder(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(HistoryTest, AFullFolderIsReportedOnceTheModuleStillServedAndTheHistoryWrittenAgain) {
  const std::string folder = run_dir() + "/small";
  SmallFolder small(folder);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  start_sim();
  start_server({"--history", folder + "/COM6.db"});
  FrameClient client = this->client();
  flip_all(client, 2);
  ASSERT_EQ(ctl({"history", "--point", "out1"}).status, 0) << "written while there is room";

  // Fill what is left, then change more than the file's free pages can take.
  {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<std::string> said;
  while (!said && std::chrono::steady_clock::now() < deadline) {
    flip_all(client, 50);
    said = server_->wait_log("cannot write the history", 1500ms);
  }
  ASSERT_TRUE(said) << server_->error_text();
  flip_all(client, 50);
  const CtlResult on = ctl({"on", "9"});
  EXPECT_EQ(on.status, 0) << on.errors;
  EXPECT_NE(on.output.find("on: 9"), std::string::npos) << on.output;
  EXPECT_FALSE(server_->wait_log("cannot write the history", 1500ms)) << "logged once";

  std::filesystem::remove(folder + "/filler");
  flip_all(client, 2);
  EXPECT_TRUE(server_->wait_log("the history is written again"));
  const CtlResult history = ctl({"history", "--point", "out9", "--csv"});
  EXPECT_EQ(history.status, 0) << history.errors;
  EXPECT_NE(history.output.find(",out9,1,0,client,"), std::string::npos) << history.output;
  stop_server();
  EXPECT_EQ(integrity(folder + "/COM6.db"), "ok");
}

}  // namespace
}  // namespace kelvra::server::testing
