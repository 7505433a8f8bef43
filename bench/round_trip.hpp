#pragma once

#include <optional>
#include <span>
#include <vector>

#include "protocol/frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::bench {

// One request and its whole reply on an open connection: the milliseconds from the write to the
// reply's last byte, or nothing when the reply did not come whole within a second.
std::optional<double> exchange(serial::Connection& connection, const Frame& request);

// The exchanges of one way to the module, for a table beside the other ways.
struct Way {
  explicit Way(const char* way_name) : name(way_name) {}

  const char* name;
  std::vector<double> took_ms;
  int lost = 0;

  void count(std::optional<double> took) {
    if (took) {
      took_ms.push_back(*took);
    } else {
      ++lost;
    }
  }
};

// Prints the median, 99th percentile, largest time and losses of each way under `heading`.
void print_ways(const char* heading, std::span<const Way> ways);

// The number of exchanges each way asked for on the command line (1000 unless told), a multiple of
// `block`; nothing, after the usage is printed, when the argument does not fit.
std::optional<int> exchanges_argument(int argc, char** argv, int block);

}  // namespace kelvra::bench
