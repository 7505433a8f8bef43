#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <vector>

#include "panel/poll_exchange.hpp"
#include "serial/termios_port.hpp"
#include "tests/serial/counted_bytes.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/tapped_port_layer.hpp"

namespace kelvra::panel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using serial::SerialLink;
using serial::TermiosPortLayer;
using testing::counting;
using testing::frame_of;
using testing::PtyPair;
using testing::TappedPortLayer;

// A link opened and configured on a pseudo-terminal slave, with the test as the module.
class LinkOnPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(link_.Abre_Porta(pty_.slave_path())); }

  // Notes the count of each first read that a completing read followed, as the panel shows it.
  ReadOutcome read(Frame& buffer, Clock::duration& took) {
    const auto start = Clock::now();
    const ReadResult result = Le_Retorno(link_, buffer);
    took = Clock::now() - start;
    if (result.outcome == ReadOutcome::Frame && result.first_count < kFrameSize) {
      short_first_reads_.push_back(result.first_count);
    }
    if (result.outcome != ReadOutcome::Failed) {
      EXPECT_FALSE(result.error);
    }
    last_error_ = result.error;
    return result.outcome;
  }

  TermiosPortLayer termios_;
  TappedPortLayer ports_{termios_};
  SerialLink link_{ports_};
  PtyPair pty_;
  std::vector<std::size_t> short_first_reads_;
  std::error_code last_error_;
};

TEST_F(LinkOnPty, AFrameGoesOutAsOneWriteOfFourteenBytes) {
  const Frame frame = frame_of(counting(14, 100));
  Escreve_Quadro(link_, frame);
  const Bytes sent = pty_.receive(15, 200ms);
  EXPECT_EQ(sent, Bytes(frame.begin(), frame.end()));
}

TEST_F(LinkOnPty, AWholeFrameComesInOneRead) {
  pty_.send(counting(14));
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_EQ(ports_.read_requests(), std::vector<std::size_t>{14});
  EXPECT_TRUE(short_first_reads_.empty());
}

TEST_F(LinkOnPty, AFrameInTwoPartsIsJoinedByACompletingReadForTheMissingBytes) {
  pty_.send(counting(5));
  // The rest comes after the first read has ended on the pause behind the first five bytes.
  ports_.after_read = [this](std::size_t count) {
    if (count == 5) pty_.send(counting(9, 6));
  };
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_EQ(ports_.read_requests(), (std::vector<std::size_t>{14, 9}));
  EXPECT_EQ(short_first_reads_, std::vector<std::size_t>{5});
}

TEST_F(LinkOnPty, BytesBeyondAFrameStayForTheNextReadAsTheStartOfANewFrame) {
  pty_.send(counting(20));
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_TRUE(short_first_reads_.empty());

  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(6, 15)));
  EXPECT_EQ(short_first_reads_, std::vector<std::size_t>{6});
  EXPECT_EQ(ports_.read_requests(), (std::vector<std::size_t>{14, 14, 8}));
}

TEST_F(LinkOnPty, ASilentModuleGivesNothingWithinTheReadTimeOut) {
  for (int tick = 0; tick < 3; ++tick) {
    Frame buffer;
    Clock::duration took;
    EXPECT_EQ(read(buffer, took), ReadOutcome::Nothing);
    EXPECT_GE(took, 14ms);
    EXPECT_LT(took, 1s);
  }
}

TEST_F(LinkOnPty, AFarEndThatIsGoneFailsTheReadAtOnceAsAnIoError) {
  pty_.hang_up();
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Failed);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(last_error_, std::make_error_code(std::errc::io_error));
  // Nor does a write to it stop anything; the connection keeps the write's reason.
  Escreve_Quadro(link_, Frame{});
  ASSERT_NE(link_.connection(), nullptr);
  EXPECT_EQ(link_.connection()->last_error(), std::make_error_code(std::errc::io_error));
}

TEST_F(LinkOnPty, APartFrameGoesOnAsAFrameWhenTheCompletingReadFindsNothingOrFails) {
  Frame buffer;
  Clock::duration took;
  pty_.send(counting(3));
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(3)));

  pty_.send(counting(4, 50));
  ports_.after_read = [this](std::size_t count) {
    if (count == 4) pty_.hang_up();
  };
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(4, 50)));

  EXPECT_EQ(short_first_reads_, (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(ports_.read_requests(), (std::vector<std::size_t>{14, 11, 14, 10}));
  EXPECT_EQ(read(buffer, took), ReadOutcome::Failed);
}

}  // namespace
}  // namespace kelvra::panel
