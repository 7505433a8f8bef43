#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "serial/port_layer.hpp"

namespace kelvra::serial {

// How bytes go onto a descriptor: write(2) itself, or anything that acts as it does.
using PutBytes = ssize_t (*)(int fd, const void* bytes, std::size_t count);

// Reads and writes on a non-blocking terminal or connected socket, bounded by `timeouts` as
// CommTimeouts describes them, with deadlines on the monotonic clock. A time-out is success with
// the bytes moved so far, possibly none; a line that is hung up or gone, or any other error, is
// failure, with its reason in `error` (a hang-up, which read() gives as 0 bytes, is an I/O error).
// `count` is the number of bytes moved either way. A read never places more than buffer.size()
// bytes.
//
// Reads rely on the line's VMIN = 1, VTIME = 0: a live line with nothing waiting then gives EAGAIN
// and a hung-up one gives 0, which is how an unplugged adapter shows; it is never "no data yet". A
// socket behaves the same way: nothing waiting gives EAGAIN, a connection the far side closed
// gives 0, one it reset an error.
bool timed_read(int fd, std::span<std::uint8_t> buffer, const CommTimeouts& timeouts,
                std::size_t& count, std::error_code& error);
bool timed_write(int fd, std::span<const std::uint8_t> data, const CommTimeouts& timeouts,
                 std::size_t& count, std::error_code& error, PutBytes put);

}  // namespace kelvra::serial
