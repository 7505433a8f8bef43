// A file that is no terminal, named by mistake, is held but never written or read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "posix/scratch_folder.hpp"
#include "protocol/frame.hpp"
#include "serial/termios_port.hpp"

namespace kelvra::serial {
namespace {

namespace fs = std::filesystem;

// Generic-category code for ENOTTY. Two error codes are equal only if their categories match as
// well as their values, so the layer has to report this one in the generic category too.
const std::error_code kNotATerminal =
    std::make_error_code(std::errc::inappropriate_io_control_operation);

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(NotATerminal, IsHeldButNeverWrittenNorReadAndEveryOperationSaysItIsNoTerminal) {
  const posix::ScratchFolder folder;
  // The length is passed because of the NUL inside: 36 characters of text, the newline, the NUL
  // and \xff make 39. Without it the string would end after 37 bytes and the check for unchanged
  // content would miss the binary tail.
  const std::string content("a file the operator named by mistake\n\x00\xff", 39);
  std::ofstream(folder / "regular", std::ios::binary) << content;
  std::ofstream(folder / "empty");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  for (const fs::path& path : {folder / "regular", folder / "empty", folder / "fifo",
                               fs::path("/dev/null"), fs::path("/dev/zero")}) {
    SCOPED_TRACE(path);
    TermiosPortLayer ports;
    std::error_code error;
    const std::unique_ptr<Connection> held = ports.CreateFile(path.string(), error);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(error);

    Dcb dcb;
    EXPECT_FALSE(held->GetCommState(dcb));
    EXPECT_EQ(held->last_error(), kNotATerminal);
    EXPECT_FALSE(held->SetCommState({.BaudRate = 9600, .ByteSize = 8}));
    EXPECT_FALSE(held->SetupComm(14, 14));
    EXPECT_FALSE(held->SetCommTimeouts({1, 1, 1, 300, 1}));
    EXPECT_FALSE(held->EscapeCommFunction(Escape::SETDTR));
    const Frame frame{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // 99 is a count no operation here could give, so the zero expected below shows that the failed
    // write set it.
    std::size_t written = 99;
    EXPECT_FALSE(held->WriteFile(frame, written));
    EXPECT_EQ(written, 0u);
    Frame buffer{};
    // The count matters most for /dev/zero: a read that did go through would fill the buffer with
    // zeros, which compares equal to an untouched Frame{}.
    std::size_t read = 99;
    EXPECT_FALSE(held->ReadFile(buffer, read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buffer, Frame{});
    EXPECT_EQ(held->last_error(), kNotATerminal);
  }
  EXPECT_EQ(content_of(folder / "regular"), content);
  EXPECT_EQ(content_of(folder / "empty"), "");
  // Without O_NONBLOCK this open would wait for a writer, and the last connection was closed at
  // the end of its loop turn. With no writer the read below returns 0 at once.
  const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the FIFO";
  ::close(reader);
}

}  // namespace
}  // namespace kelvra::serial
