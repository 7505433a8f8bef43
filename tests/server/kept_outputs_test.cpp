#include "server/kept_outputs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "posix/scratch_folder.hpp"

namespace kelvra::server {
namespace {

using namespace std::chrono_literals;

PackedBits numbered(unsigned value) {
  PackedBits bits{};
  for (int n = 1; n <= kPoints; ++n) set_packed_bit(bits, n, ((value >> (n - 1)) & 1u) != 0);
  return bits;
}

TEST(KeptOutputs, AStateReadsBackAsWritten) {
  posix::ScratchFolder folder("kept-outputs-");
  const std::string path = (folder / "COM6.state").string();
  for (const unsigned value : {0u, 1u, 0x80000u, 0xFFFFFu, 0x5A5A5u}) {
    std::string failure;
    ASSERT_TRUE(write_kept_outputs(path, numbered(value), failure)) << failure;
    EXPECT_EQ(read_kept_outputs(path).outputs, numbered(value)) << value;
  }
}

TEST(KeptOutputs, WhatIsNoWholeStateIsNothingKept) {
  const std::string good = kept_outputs_text(numbered(0x12345u));
  std::string flipped_digit = good;
  flipped_digit[15] = flipped_digit[15] == '0' ? '1' : '0';
  std::string bad_check = good;
  bad_check[good.size() - 2] = bad_check[good.size() - 2] == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"without its line end", good.substr(0, good.size() - 1)},
      {"a digit changed", flipped_digit},
      {"a check value changed", bad_check},
      {"a second line", good + good},
      {"another program's file", "[all]\nreturn = restore\n"},
      {"nulls", std::string(good.size(), '\0')},
      {"a 2 among the digits", "kelvra-outputs 20000000000000000000 0000\n"},
  };
  posix::ScratchFolder folder("kept-outputs-");
  const std::string path = (folder / "COM6.state").string();
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const KeptRead read = read_kept_outputs(path);
    EXPECT_FALSE(read.outputs.has_value()) << c.what;
    EXPECT_NE(read.problem.find(path), std::string::npos) << c.what << ": " << read.problem;
  }
  const KeptRead missing = read_kept_outputs((folder / "none.state").string());
  EXPECT_FALSE(missing.outputs.has_value());
  EXPECT_NE(missing.problem.find("No such file"), std::string::npos) << missing.problem;
}

// A writer killed at any moment of a burst leaves one whole state of those it wrote, never a torn
// one: the file is renamed into place whole.
TEST(KeptOutputs, AWriterKilledInABurstLeavesAWholeEarlierState) {
  posix::ScratchFolder folder("kept-outputs-");
  const std::string path = (folder / "COM6.state").string();
  std::mt19937 random(31);
  std::uniform_int_distribution<int> pause_us(0, 3000);
  std::string failure;
  ASSERT_TRUE(write_kept_outputs(path, numbered(0), failure)) << failure;
  for (int round = 0; round < 100; ++round) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (unsigned value = 1;; value = value * 7 % 0xFFFFF + 1) {
        write_kept_outputs(path, numbered(value), failure);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    const KeptRead read = read_kept_outputs(path);
    EXPECT_TRUE(read.outputs.has_value()) << "round " << round << ": " << read.problem;
  }
}

}  // namespace
}  // namespace kelvra::server
