#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "posix/file_descriptor.hpp"

namespace kelvra::testing {

// A pseudo-terminal whose slave stands in for the module's port while the test holds the master
// and plays the module. Closing the master is what an unplugged USB adapter looks like.
class PtyPair {
 public:
  PtyPair();

  const std::string& slave_path() const { return slave_path_; }

  void send(const std::vector<std::uint8_t>& bytes);
  // What the program wrote, as far as `count` bytes came within `wait`.
  std::vector<std::uint8_t> receive(std::size_t count,
                                    std::chrono::milliseconds wait = std::chrono::seconds(2));
  void hang_up() { master_ = posix::FileDescriptor(); }
  // Hangs up every file open on the slave while the slave itself stays, as a USB adapter pulled and
  // plugged in again under its old name: the files held go dead, and a new opening works.
  void hang_up_slave_files();
  int master() const { return master_.get(); }

 private:
  posix::FileDescriptor master_;
  std::string slave_path_;
};

}  // namespace kelvra::testing
