#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_layer.hpp"

namespace kelvra::testing {

using Bytes = std::vector<std::uint8_t>;

// The far end of one scripted port, shared between the test and the connection that holds it.
struct FakeLine {
  // Each arrival is a burst of bytes with a pause behind it: one read takes from the first arrival
  // only, at most the count it asks for, and the rest of the burst stays for the next read.
  std::deque<Bytes> arrivals;
  bool hung_up = false;  // every read and write then fails, as an I/O error

  // What the connection was given.
  std::vector<Bytes> written;
  std::vector<std::size_t> read_requests;
  serial::Dcb dcb{.BaudRate = 115200, .ByteSize = 7};
  serial::CommTimeouts timeouts;
  std::vector<serial::Escape> escapes;
  bool held = false;  // a connection is open on it
  int openings = 0;   // connections made
};

// The step of the open sequence that a FakePortLayer makes fail.
enum class FailingStep {
  None,
  GetCommState,
  BuildCommDCB,
  SetCommState,
  SetupComm,
  SetCommTimeouts
};

// The step's name, for the rows of a table of failing steps.
const char* name_of(FailingStep step);

// A port layer whose ports exist only as named FakeLines. Ports are exclusive: a line that a
// connection holds does not open again (EBUSY) until that connection is gone; a name with no line
// gives ENOENT. The failing step gives an I/O error.
class FakePortLayer : public serial::PortLayer {
 public:
  std::shared_ptr<FakeLine> add(const std::string& name);

  std::unique_ptr<serial::Connection> CreateFile(const std::string& name,
                                                 std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, serial::Dcb& dcb) override;

  FailingStep failing = FailingStep::None;
  std::vector<std::string> opened_names;
  std::vector<std::string> mode_texts;

 private:
  std::map<std::string, std::shared_ptr<FakeLine>> lines_;
};

}  // namespace kelvra::testing
