#include "panel/error_report.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "tests/support/fake_panel_ui.hpp"

namespace kelvra::panel {
namespace {

TEST(ErrorReport, AddsAFullStopUnlessTheMessageEndsInOne) {
  EXPECT_EQ(error_box_text("'' is not a valid integer value"), "'' is not a valid integer value.");
  EXPECT_EQ(error_box_text("Error setting buffer size : COM6"),
            "Error setting buffer size : COM6.");
  EXPECT_EQ(error_box_text("Already ends."), "Already ends.");
  // An empty message has no last character to look at and still gets its full stop.
  EXPECT_EQ(error_box_text(""), ".");
}

TEST(ErrorReport, AnErrorEscapingAHandlerIsShown) {
  testing::FakePanelUi ui;
  ErrorReport report(ui);
  report.run([] { throw std::runtime_error("boom"); });
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "boom.");
}

TEST(ErrorReport, ReportsWhileABoxIsOpenAreDroppedAndTheNextOneAfterItShows) {
  testing::FakePanelUi ui;
  ErrorReport report(ui);
  // Timer ticks that keep failing while the first box is open.
  ui.while_box_open = [&] {
    // These calls run inside the first report, as ticks do when an open box keeps the event loop
    // going. All three fail, hence three dropped.
    for (int tick = 0; tick < 3; ++tick)
      report.run([] { throw std::runtime_error("tick failed"); });
  };
  report.run([] { throw std::runtime_error("tick failed"); });
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(report.dropped(), 3u);

  // Left in place, the hook would run three more failing ticks under the second box.
  ui.while_box_open = nullptr;
  report.run([] { throw std::runtime_error("tick failed"); });
  EXPECT_EQ(ui.errors.size(), 2u);
}

// The window hands the box to its event loop: the failing handler ends first, and further reports
// are dropped from the report until that box has been closed.
TEST(ErrorReport, ADeferredBoxShowsAfterTheHandlerAndReportsDoNotPileUp) {
  testing::FakePanelUi ui;
  std::vector<std::function<void()>> queued;
  ErrorReport report(ui, [&](std::function<void()> show) { queued.push_back(std::move(show)); });
  report.run([] { throw std::runtime_error("tick failed"); });
  EXPECT_TRUE(ui.errors.empty()) << "nothing shown inside the handler";
  ASSERT_EQ(queued.size(), 1u);

  EXPECT_FALSE(report.report("next tick failed")) << "the caller learns of the drop";
  EXPECT_EQ(queued.size(), 1u) << "a report waiting to show takes no second one";
  ui.while_box_open = [&] { report.run([] { throw std::runtime_error("tick under the box"); }); };
  queued.front()();
  EXPECT_EQ(ui.errors, std::vector<std::string>{"tick failed."});
  EXPECT_EQ(report.dropped(), 2u);
  EXPECT_EQ(queued.size(), 1u);

  ui.while_box_open = nullptr;
  EXPECT_TRUE(report.report("after the box"));
  ASSERT_EQ(queued.size(), 2u);
  queued.back()();
  EXPECT_EQ(ui.errors.back(), "after the box.");
}

TEST(ErrorReport, AHandlerThatSucceedsReportsNothing) {
  testing::FakePanelUi ui;
  ErrorReport report(ui);
  int ran = 0;
  report.run([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace kelvra::panel
