#pragma once

#include <cstdlib>

namespace kelvra::fuzz {

// A broken promise ends the run where the fuzzer records the input that broke it.
inline void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace kelvra::fuzz
