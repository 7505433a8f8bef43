/*
 * Checks the link's read and write steps against a fake port, where the test lays out the arrivals
 * in advance and can look at what was left unread. It covers the limit of the completing read, a
 * link without a connection, and opening again after a failure.
 */
#include <gtest/gtest.h>

#include <system_error>
#include <vector>

#include "serial/serial_link.hpp"
#include "tests/serial/counted_bytes.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::serial {
namespace {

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
  const ReadResult result = link.Le_Retorno(buffer);
  EXPECT_EQ(result.outcome, ReadOutcome::Frame);
  EXPECT_EQ(result.first_count, 5u);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_EQ(line->read_requests, (std::vector<std::size_t>{14, 9}));
  // The second arrival is 6 to 35. The completing read may take only nine of them, 6 to 14, so 21
  // bytes starting at 15 must still wait in the port.
  EXPECT_EQ(line->arrivals.front(), counting(21, 15));
}

TEST(LeRetorno, WithoutAConnectionAWriteDoesNothingAndAReadFails) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink never_opened(ports);
  SerialLink failed_open(ports);
  // Only COM6 was added to the layer, so this opening fails and leaves the link without a
  // connection.
  ASSERT_FALSE(failed_open.Abre_Porta("COM7"));

  for (SerialLink* link : {&never_opened, &failed_open}) {
    // Bytes are waiting on the line, so a read that reached it by mistake would have something to
    // return.
    line->arrivals = {counting(14)};
    link->Escreve_Quadro(Frame{});
    Frame buffer;
    const ReadResult result = link->Le_Retorno(buffer);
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
  ASSERT_EQ(link.Le_Retorno(buffer).outcome, ReadOutcome::Failed);

  line->hung_up = false;
  // Nothing closes the link in between: opening again is enough to replace the failed connection.
  EXPECT_TRUE(link.Abre_Porta("COM6"));
  EXPECT_EQ(line->openings, 2);
}

}  // namespace
}  // namespace kelvra::serial
