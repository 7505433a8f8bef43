#include "panel/poll_exchange.hpp"

#include <gtest/gtest.h>

#include <system_error>
#include <vector>

#include "tests/serial/counted_bytes.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::panel {
namespace {

using serial::SerialLink;
using testing::Bytes;
using testing::counting;
using testing::FakePortLayer;
using testing::frame_of;

TEST(LeRetorno, TheCompletingReadPlacesNothingPastTheLastByte) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);
  ASSERT_TRUE(link.Abre_Porta("COM6"));
  line->arrivals = {counting(5), counting(30, 6)};

  Frame buffer;
  const ReadResult result = Le_Retorno(link, buffer);
  EXPECT_EQ(result.outcome, ReadOutcome::Frame);
  EXPECT_EQ(result.first_count, 5u);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_EQ(line->read_requests, (std::vector<std::size_t>{14, 9}));
  EXPECT_EQ(line->arrivals.front(), counting(21, 15));
}

// Zeros stand in for the bytes that never came, and zeros pass the check: such a frame is made to
// fail it, in a byte outside what came, which is all the caller is told to show.
TEST(LeRetorno, AFrameLeftShortNeverPassesItsCheckAndSaysHowMuchOfItCame) {
  struct Row {
    const char* name;
    std::vector<Bytes> arrivals;
    std::size_t count;
  };
  const std::vector<Row> rows{
      {"one zero", {Bytes(1, 0)}, 1},
      {"thirteen zeros", {Bytes(13, 0)}, 13},
      {"five zeros completed by seven", {Bytes(5, 0), Bytes(7, 0)}, 12},
      {"three bytes that fail anyway", {counting(3)}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePortLayer ports;
    const auto line = ports.add("COM6");
    SerialLink link(ports);
    ASSERT_TRUE(link.Abre_Porta("COM6"));
    line->arrivals.assign(row.arrivals.begin(), row.arrivals.end());
    Frame buffer;
    const ReadResult result = Le_Retorno(link, buffer);
    EXPECT_EQ(result.outcome, ReadOutcome::Frame);
    EXPECT_EQ(result.first_count, row.arrivals.front().size());
    EXPECT_EQ(result.count, row.count);
    EXPECT_FALSE(check_holds(buffer));
    Bytes came;
    for (const Bytes& burst : row.arrivals) came.insert(came.end(), burst.begin(), burst.end());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(result.count)),
              came);
  }
}

TEST(LeRetorno, WithoutAConnectionAWriteDoesNothingAndAReadFails) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink never_opened(ports);
  SerialLink failed_open(ports);
  ASSERT_FALSE(failed_open.Abre_Porta("COM7"));

  for (SerialLink* link : {&never_opened, &failed_open}) {
    line->arrivals = {counting(14)};
    Escreve_Quadro(*link, Frame{});
    Frame buffer;
    const ReadResult result = Le_Retorno(*link, buffer);
    EXPECT_EQ(result.outcome, ReadOutcome::Failed);
    EXPECT_EQ(result.error, std::make_error_code(std::errc::bad_file_descriptor));
  }
  EXPECT_TRUE(line->written.empty());
  EXPECT_TRUE(line->read_requests.empty());
}

TEST(LeRetorno, AfterTheLinkFailedTheSamePortOpensAgain) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);
  ASSERT_TRUE(link.Abre_Porta("COM6"));
  line->hung_up = true;
  Frame buffer;
  ASSERT_EQ(Le_Retorno(link, buffer).outcome, ReadOutcome::Failed);

  line->hung_up = false;
  EXPECT_TRUE(link.Abre_Porta("COM6"));
  EXPECT_EQ(line->openings, 2);
}

}  // namespace
}  // namespace kelvra::panel
