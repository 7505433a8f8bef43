#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/serial/recording_port.hpp"
#include "tests/serial/recording_ui.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testing::FakePortLayer;
using testing::PtyPair;
using testing::RecordingPortLayer;
using testing::RecordingUi;

Bytes counting(std::size_t count, std::uint8_t first = 1) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// `head` in the first bytes of a frame, zeros behind.
Frame frame_of(const Bytes& head) {
  Frame frame{};
  std::copy(head.begin(), head.end(), frame.begin());
  return frame;
}

// A link opened and configured on a pseudo-terminal slave, with the test as the module.
class LinkOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingUi opening(pty_.slave_path());
    ASSERT_TRUE(link_.Abre_Porta(opening));
  }

  ReadOutcome read(Frame& buffer, Clock::duration& took) {
    const auto start = Clock::now();
    const ReadOutcome outcome = link_.Le_Retorno(buffer, ui_);
    took = Clock::now() - start;
    return outcome;
  }

  TermiosPortLayer termios_;
  RecordingPortLayer ports_{termios_};
  SerialLink link_{ports_};
  PtyPair pty_;
  RecordingUi ui_;
};

TEST_F(LinkOnPty, AFrameGoesOutAsOneWriteOfFourteenBytes) {
  const Frame frame = frame_of(counting(14, 100));
  link_.Escreve_Quadro(frame);
  const Bytes sent = pty_.receive(15, 200ms);
  EXPECT_EQ(sent, Bytes(frame.begin(), frame.end()));
}

TEST_F(LinkOnPty, AWholeFrameComesInOneRead) {
  pty_.send(counting(14));
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_EQ(ports_.read_requests, std::vector<std::size_t>{14});
  EXPECT_TRUE(ui_.label15.empty());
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
  EXPECT_EQ(ports_.read_requests, (std::vector<std::size_t>{14, 9}));
  EXPECT_EQ(ui_.label15, std::vector<std::string>{"5"});
}

TEST_F(LinkOnPty, BytesBeyondAFrameStayForTheNextReadAsTheStartOfANewFrame) {
  pty_.send(counting(20));
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_TRUE(ui_.label15.empty());

  EXPECT_EQ(read(buffer, took), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(6, 15)));
  EXPECT_EQ(ui_.label15, std::vector<std::string>{"6"});
  EXPECT_EQ(ports_.read_requests, (std::vector<std::size_t>{14, 14, 8}));
}

TEST_F(LinkOnPty, ASilentModuleGivesNothingWithinTheReadTimeOut) {
  for (int tick = 0; tick < 3; ++tick) {
    Frame buffer;
    Clock::duration took;
    EXPECT_EQ(read(buffer, took), ReadOutcome::Nothing);
    EXPECT_GE(took, 14ms);
    EXPECT_LT(took, 1s);
  }
  EXPECT_TRUE(ui_.shown_nothing());
}

TEST_F(LinkOnPty, AFarEndThatIsGoneFailsTheReadAtOnce) {
  pty_.hang_up();
  Frame buffer;
  Clock::duration took;
  EXPECT_EQ(read(buffer, took), ReadOutcome::Failed);
  EXPECT_LT(took, 1s);
  EXPECT_TRUE(ui_.shown_nothing());
  // Nor does a write to it stop anything.
  link_.Escreve_Quadro(Frame{});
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

  EXPECT_EQ(ui_.label15, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(ports_.read_requests, (std::vector<std::size_t>{14, 11, 14, 10}));
  EXPECT_EQ(read(buffer, took), ReadOutcome::Failed);
}

TEST(LeRetorno, TheCompletingReadPlacesNothingPastTheLastByte) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);
  RecordingUi ui;
  ASSERT_TRUE(link.Abre_Porta(ui));
  line->arrivals = {counting(5), counting(30, 6)};

  Frame buffer;
  EXPECT_EQ(link.Le_Retorno(buffer, ui), ReadOutcome::Frame);
  EXPECT_EQ(buffer, frame_of(counting(14)));
  EXPECT_EQ(line->read_requests, (std::vector<std::size_t>{14, 9}));
  EXPECT_EQ(line->arrivals.front(), counting(21, 15));
}

TEST(LeRetorno, WithoutAConnectionAWriteDoesNothingAndAReadFailsAndNeitherShowsAnything) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink never_opened(ports);
  SerialLink failed_open(ports);
  RecordingUi bad_name("COM7");
  ASSERT_FALSE(failed_open.Abre_Porta(bad_name));

  for (SerialLink* link : {&never_opened, &failed_open}) {
    RecordingUi ui;
    line->arrivals = {counting(14)};
    link->Escreve_Quadro(Frame{});
    Frame buffer;
    EXPECT_EQ(link->Le_Retorno(buffer, ui), ReadOutcome::Failed);
    EXPECT_TRUE(ui.shown_nothing());
  }
  EXPECT_TRUE(line->written.empty());
  EXPECT_TRUE(line->read_requests.empty());
}

TEST(LeRetorno, AfterTheLinkFailedTheSamePortOpensAgain) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);
  RecordingUi ui;
  ASSERT_TRUE(link.Abre_Porta(ui));
  line->hung_up = true;
  Frame buffer;
  ASSERT_EQ(link.Le_Retorno(buffer, ui), ReadOutcome::Failed);

  line->hung_up = false;
  RecordingUi reopening;
  EXPECT_TRUE(link.Abre_Porta(reopening));
  EXPECT_TRUE(reopening.alerts.empty());
  EXPECT_EQ(line->openings, 2);
}

}  // namespace
}  // namespace kelvra::serial
