#include "panel/error_report.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/fake_panel_ui.hpp"

namespace kelvra::panel {
namespace {

TEST(ErrorReport, AddsAFullStopUnlessTheMessageEndsInOne) {
  EXPECT_EQ(error_box_text("'' is not a valid integer value"), "'' is not a valid integer value.");
  EXPECT_EQ(error_box_text("Error setting buffer size : COM6"),
            "Error setting buffer size : COM6.");
  EXPECT_EQ(error_box_text("Already ends."), "Already ends.");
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
    for (int tick = 0; tick < 3; ++tick)
      report.run([] { throw std::runtime_error("tick failed"); });
  };
  report.run([] { throw std::runtime_error("tick failed"); });
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(report.dropped(), 3u);

  ui.while_box_open = nullptr;
  report.run([] { throw std::runtime_error("tick failed"); });
  EXPECT_EQ(ui.errors.size(), 2u);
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
