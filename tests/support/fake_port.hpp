#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_layer.hpp"
#include "serial/serial_link.hpp"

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

// The step's name, for the rows of a table of failing steps: "None" for no step.
const char* name_of(std::optional<serial::OpenStep> step);

// A port layer whose ports exist only as named FakeLines. Ports are exclusive: a line that a
// connection holds does not open again (EBUSY) until that connection is gone; a name with no line
// gives ENOENT. The step of the open sequence named by `failing` gives an I/O error (the mode
// text's conversion, which no system call makes, just fails).
class FakePortLayer : public serial::PortLayer {
 public:
  std::shared_ptr<FakeLine> add(const std::string& name);

  std::unique_ptr<serial::Connection> CreateFile(const std::string& name,
                                                 std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, serial::Dcb& dcb) override;

  std::optional<serial::OpenStep> failing;
  std::vector<std::string> opened_names;
  std::vector<std::string> mode_texts;

 private:
  std::map<std::string, std::shared_ptr<FakeLine>> lines_;
};

}  // namespace kelvra::testing
