/*
 * Plays serial ports in memory for tests of the open sequence and of reads and writes. The layer
 * finds a line by name and hands out a connection that shares it with the test, which scripts
 * arrivals on one side and inspects settings, writes and read sizes on the other. The connection
 * marks the line held for as long as it lives, and that mark is what makes a second opening fail.
 * One chosen step of the sequence can be made to fail through the layer's setting.
 */
#include "tests/support/fake_port.hpp"

#include <algorithm>

namespace kelvra::testing {

namespace {

class FakeConnection : public serial::Connection {
 public:
  FakeConnection(std::shared_ptr<FakeLine> line, const std::optional<serial::OpenStep>& failing)
      : line_(std::move(line)), failing_(failing) {
    line_->held = true;
    ++line_->openings;
  }
  // Frees the line for the next CreateFile of its name. What the connection recorded stays, since
  // the test shares the line.
  ~FakeConnection() override { line_->held = false; }
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

  bool GetCommState(serial::Dcb& dcb) override {
    if (failing_ == serial::OpenStep::GetCommState) return failed();
    dcb = line_->dcb;
    return true;
  }
  bool SetCommState(const serial::Dcb& dcb) override {
    if (failing_ == serial::OpenStep::SetCommState) return failed();
    line_->dcb = dcb;
    return true;
  }
  bool SetupComm(std::uint32_t, std::uint32_t) override {
    // failed() runs just when SetupComm is the chosen step; it records the error and returns
    // false, which becomes the result.
    return failing_ != serial::OpenStep::SetupComm || failed();
  }
  bool SetCommTimeouts(const serial::CommTimeouts& timeouts) override {
    if (failing_ == serial::OpenStep::SetCommTimeouts) return failed();
    line_->timeouts = timeouts;
    return true;
  }
  bool EscapeCommFunction(serial::Escape function) override {
    line_->escapes.push_back(function);
    return true;
  }
  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    written = 0;
    if (line_->hung_up) return failed();
    line_->written.emplace_back(data.begin(), data.end());
    written = data.size();
    return true;
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    read = 0;
    // Noted before the hang-up check, so reads that fail are counted too.
    line_->read_requests.push_back(buffer.size());
    if (line_->hung_up) return failed();
    // A quiet line is a successful read of zero bytes, not an error.
    if (line_->arrivals.empty()) return true;
    Bytes& burst = line_->arrivals.front();
    // With a burst of 14 bytes and a buffer of 10, this read takes 10 and leaves 4; the next takes
    // those 4 and drops the burst, without reaching into the one behind it.
    read = std::min(buffer.size(), burst.size());
    std::copy_n(burst.begin(), read, buffer.begin());
    burst.erase(burst.begin(), burst.begin() + static_cast<std::ptrdiff_t>(read));
    if (burst.empty()) line_->arrivals.pop_front();
    return true;
  }

  std::error_code last_error() const override { return last_error_; }

 private:
  bool failed() {
    last_error_ = std::make_error_code(std::errc::io_error);
    return false;
  }

  std::error_code last_error_;
  std::shared_ptr<FakeLine> line_;
  // Refers to the layer's own setting, so a change made after the opening affects later calls. The
  // layer must therefore outlive the calls made here.
  const std::optional<serial::OpenStep>& failing_;
};

}  // namespace

const char* name_of(std::optional<serial::OpenStep> step) {
  if (!step) return "None";
  switch (*step) {
    case serial::OpenStep::CreateFile:
      return "CreateFile";
    case serial::OpenStep::GetCommState:
      return "GetCommState";
    case serial::OpenStep::BuildCommDCB:
      return "BuildCommDCB";
    case serial::OpenStep::SetCommState:
      return "SetCommState";
    case serial::OpenStep::SetupComm:
      return "SetupComm";
    case serial::OpenStep::SetCommTimeouts:
      return "SetCommTimeouts";
  }
  return "None";
}

std::shared_ptr<FakeLine> FakePortLayer::add(const std::string& name) {
  auto line = std::make_shared<FakeLine>();
  // Adding a name again puts a new line in its place; a connection already open keeps the old one.
  lines_[name] = line;
  return line;
}

std::unique_ptr<serial::Connection> FakePortLayer::CreateFile(const std::string& name,
                                                              std::error_code& error) {
  // Kept before the lookup, so failed attempts show up as well.
  opened_names.push_back(name);
  error.clear();
  const auto found = lines_.find(name);
  if (found == lines_.end()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  // A held line reports busy even when CreateFile is also the step set to fail, because this test
  // comes first.
  if (found->second->held) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return nullptr;
  }
  if (failing == serial::OpenStep::CreateFile) {
    error = std::make_error_code(std::errc::io_error);
    return nullptr;
  }
  return std::make_unique<FakeConnection>(found->second, failing);
}

bool FakePortLayer::BuildCommDCB(const std::string& mode, serial::Dcb& dcb) {
  mode_texts.push_back(mode);
  if (failing == serial::OpenStep::BuildCommDCB) return false;
  // The text is recorded but not parsed: the result is 9600 baud, 8 bits, no parity, one stop bit
  // whatever it says. A new FakeLine starts at 115200 and 7 bits, so settings that were applied
  // can be told from the initial ones.
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.parity = serial::Parity::None;
  dcb.stop_bits = serial::StopBits::One;
  return true;
}

}  // namespace kelvra::testing
