#include "serial/termios_port.hpp"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/serial/counted_bytes.hpp"
#include "tests/serial/line_settings.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

using testing::counting;
using testing::k9600_8N1;
using testing::kCalibrated;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testing::PtyPair;

// The opening without its reason, for tests that look only at whether it opened.
std::unique_ptr<Connection> open(PortLayer& ports, const std::string& name) {
  std::error_code error;
  return ports.CreateFile(name, error);
}

TEST(TermiosCreateFile, OpensNothingUnderANameThatIsNoDevice) {
  TermiosPortLayer ports;
  const PtyPair pty;
  const std::string with_nul = pty.slave_path() + std::string(1, '\0') + "x";
  for (const std::string& name :
       {std::string(), std::string("/dev/kelvra-no-such-port"), std::string("kelvra-no-such-port"),
        std::string("/tmp"), std::string("/dev/null/x"), with_nul}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(open(ports, name), nullptr);
  }
}

TEST(TermiosCreateFile, ANameWithoutSlashOpensUnderDevAndAFileThatIsNoTerminalFailsGetCommState) {
  TermiosPortLayer ports;
  const std::unique_ptr<Connection> zero = open(ports, "zero");
  ASSERT_NE(zero, nullptr);
  Dcb dcb;
  EXPECT_FALSE(zero->GetCommState(dcb));
  EXPECT_EQ(zero->last_error(),
            std::make_error_code(std::errc::inappropriate_io_control_operation));
  EXPECT_FALSE(zero->SetCommState(k9600_8N1));
  EXPECT_FALSE(zero->SetupComm(14, 14));
}

TEST(TermiosCreateFile, APortThatIsHeldIsRefusedUnderAnyOfItsNamesUntilItIsLetGo) {
  TermiosPortLayer ports;
  const PtyPair pty;
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("kelvra-port-" + std::to_string(::getpid()));
  std::filesystem::create_symlink(pty.slave_path(), link);

  std::unique_ptr<Connection> first = open(ports, pty.slave_path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(open(ports, pty.slave_path()), nullptr);
  EXPECT_EQ(open(ports, link.string()), nullptr);

  first.reset();
  EXPECT_NE(open(ports, link.string()), nullptr);
  std::filesystem::remove(link);
}

class TermiosLine : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = open(ports_, pty_.slave_path());
    ASSERT_NE(connection_, nullptr);
    ASSERT_TRUE(connection_->SetCommState(k9600_8N1));
  }

  // Reads with `timeouts`; the time it took goes to `took`.
  bool read(std::size_t count, const CommTimeouts& timeouts, Bytes& got, Clock::duration& took) {
    EXPECT_TRUE(connection_->SetCommTimeouts(timeouts));
    got.assign(count, 0);
    std::size_t n = 0;
    const auto start = Clock::now();
    const bool ok = connection_->ReadFile(got, n);
    took = Clock::now() - start;
    EXPECT_LE(n, count);
    got.resize(n);
    return ok;
  }

  TermiosPortLayer ports_;
  PtyPair pty_;
  std::unique_ptr<Connection> connection_;
};

TEST_F(TermiosLine, TheLineIsSetAsAskedAndReadsBackSo) {
  Dcb dcb;
  ASSERT_TRUE(connection_->GetCommState(dcb));
  EXPECT_EQ(dcb, k9600_8N1);
  // The master's view is the slave's own settings.
  termios settings{};
  ASSERT_EQ(::tcgetattr(pty_.master(), &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(settings.c_cflag & (CRTSCTS | CLOCAL | CREAD), CLOCAL | CREAD);
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_TRUE(connection_->SetupComm(14, 14));
}

TEST_F(TermiosLine, SettingsTheLineDoesNotTakeAreAFailure) {
  // A pseudo-terminal keeps 8 data bits and no parity whatever it is asked.
  EXPECT_FALSE(connection_->SetCommState({.BaudRate = 9600, .ByteSize = 7}));
  EXPECT_FALSE(connection_->SetCommState({.BaudRate = 9600, .parity = Parity::Even}));
  EXPECT_FALSE(connection_->SetCommState({.BaudRate = 12345}));
  EXPECT_TRUE(connection_->SetCommState({.BaudRate = 115200, .stop_bits = StopBits::Two}));
}

TEST_F(TermiosLine, AReadEndsAsSoonAsTheCountAskedHasComeAndLeavesTheRest) {
  pty_.send(counting(20));
  Bytes got;
  Clock::duration took;
  const CommTimeouts patient{.ReadIntervalTimeout = 5000, .ReadTotalTimeoutConstant = 5000};
  ASSERT_TRUE(read(14, patient, got, took));
  EXPECT_EQ(got, counting(14));
  EXPECT_LT(took, 1s);
  ASSERT_TRUE(read(6, patient, got, took));
  EXPECT_EQ(got, counting(6, 15));
}

TEST_F(TermiosLine, AReadPlacesNoMoreThanAskedIntoALargerBuffer) {
  pty_.send(counting(30));
  ASSERT_TRUE(connection_->SetCommTimeouts(kCalibrated));
  std::array<std::uint8_t, 12> buffer{};
  buffer.fill(0xEE);
  std::size_t n = 0;
  ASSERT_TRUE(connection_->ReadFile(std::span(buffer).subspan(2, 4), n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 12>{0xEE, 0xEE, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE,
                                                  0xEE, 0xEE}));
}

TEST_F(TermiosLine, ASilentLineTimesOutWithNothingAfterTheTotalTimeOut) {
  Bytes got;
  Clock::duration took;
  ASSERT_TRUE(read(14, kCalibrated, got, took));
  EXPECT_TRUE(got.empty());
  EXPECT_GE(took, 15ms);
  EXPECT_LT(took, 1s);

  ASSERT_TRUE(
      read(2, {.ReadTotalTimeoutMultiplier = 20, .ReadTotalTimeoutConstant = 10}, got, took));
  EXPECT_TRUE(got.empty());
  EXPECT_GE(took, 50ms);
}

TEST_F(TermiosLine, OnceABytesCameAPauseOfTheIntervalEndsTheRead) {
  pty_.send(counting(5));
  Bytes got;
  Clock::duration took;
  ASSERT_TRUE(read(14, {.ReadIntervalTimeout = 30, .ReadTotalTimeoutConstant = 10000}, got, took));
  EXPECT_EQ(got, counting(5));
  EXPECT_GE(took, 30ms);
  EXPECT_LT(took, 5s);
}

// At 9600 baud a byte takes 1.04 ms on the wire, longer than the 1 ms interval the panel asks for:
// a reply coming at the line's own pace must still arrive in one read. A busy machine can hold the
// sending thread back past any floor, so one whole read in a few tries is what the floor must give;
// without it a 1.2 ms pace cuts every try.
TEST_F(TermiosLine, BytesComingAtTheLinesPaceAreNotCutByTheInterval) {
  Bytes got;
  for (int attempt = 0; attempt < 5 && got != counting(14); ++attempt) {
    std::thread module([this] {
      for (std::uint8_t b = 1; b <= 14; ++b) {
        pty_.send({b});
        std::this_thread::sleep_for(1200us);
      }
    });
    Clock::duration took;
    got.clear();
    const bool ok =
        read(14, {.ReadIntervalTimeout = 1, .ReadTotalTimeoutConstant = 10000}, got, took);
    module.join();
    ASSERT_TRUE(ok);
    Bytes rest;
    if (got != counting(14)) {
      ASSERT_TRUE(read(14, kCalibrated, rest, took));
    }
  }
  EXPECT_EQ(got, counting(14));
}

TEST_F(TermiosLine, BytesThatComeWhileTheReadWaitsAreTaken) {
  std::thread module([this] {
    std::this_thread::sleep_for(5ms);
    pty_.send(counting(9));
  });
  Bytes got;
  Clock::duration took;
  const bool ok = read(9, {.ReadIntervalTimeout = 1, .ReadTotalTimeoutConstant = 10000}, got, took);
  module.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(got, counting(9));
  EXPECT_LT(took, 5s);
}

TEST_F(TermiosLine, UntilTimeOutsAreSetAReadTakesOnlyWhatIsWaiting) {
  std::size_t n = 99;
  std::array<std::uint8_t, 14> buffer{};
  const auto start = Clock::now();
  ASSERT_TRUE(connection_->ReadFile(buffer, n));
  EXPECT_EQ(n, 0u);
  pty_.send(counting(3));
  while (n == 0 && Clock::now() - start < 2s) ASSERT_TRUE(connection_->ReadFile(buffer, n));
  EXPECT_EQ(n, 3u);
}

TEST_F(TermiosLine, AFarEndThatHangsUpFailsEveryRead) {
  pty_.send(counting(14));  // bytes still queued are lost with the line
  pty_.hang_up();
  Bytes got;
  Clock::duration took;
  for (const CommTimeouts& timeouts : {kCalibrated, CommTimeouts{}}) {
    EXPECT_FALSE(read(14, timeouts, got, took));
    EXPECT_LT(took, 1s);
  }
  Dcb dcb;
  EXPECT_FALSE(connection_->GetCommState(dcb));
  EXPECT_FALSE(connection_->SetupComm(14, 14));
}

TEST_F(TermiosLine, AHangUpWakesAWaitingReadAtOnce) {
  std::thread unplug([this] {
    std::this_thread::sleep_for(20ms);
    pty_.hang_up();
  });
  Bytes got;
  Clock::duration took;
  const bool ok = read(14, {.ReadTotalTimeoutConstant = 20000}, got, took);
  unplug.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(took, 10s);
}

TEST_F(TermiosLine, AWriteHandsOverItsBytesAndCountsThem) {
  ASSERT_TRUE(connection_->SetCommTimeouts(kCalibrated));
  const Bytes frame = counting(14, 200);
  std::size_t written = 0;
  ASSERT_TRUE(connection_->WriteFile(frame, written));
  EXPECT_EQ(written, 14u);
  EXPECT_EQ(pty_.receive(14), frame);
}

TEST_F(TermiosLine, AWriteThatCannotGoOutEndsAtItsTimeOutWithWhatWent) {
  ASSERT_TRUE(connection_->SetCommTimeouts({.WriteTotalTimeoutConstant = 100}));
  const Bytes flood(1 << 20, 0x55);  // far more than the line holds while nobody reads
  std::size_t written = 0;
  const auto start = Clock::now();
  ASSERT_TRUE(connection_->WriteFile(flood, written));
  const auto took = Clock::now() - start;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, flood.size());
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 10s);
}

TEST_F(TermiosLine, AWriteAfterAHangUpFails) {
  ASSERT_TRUE(connection_->SetCommTimeouts(kCalibrated));
  pty_.hang_up();
  std::size_t written = 99;
  EXPECT_FALSE(connection_->WriteFile(counting(14), written));
  EXPECT_EQ(written, 0u);
}

}  // namespace
}  // namespace kelvra::serial
