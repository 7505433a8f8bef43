#pragma once

namespace kelvra::posix {

// Opens /dev/null on each of the standard input, output and error that is closed. A program started
// with one of them closed would otherwise hand that number to the next file it opens (a port, say),
// and what it means for the stream would go there. It is opened for reading only, so that a write
// meant for a closed output still fails, as it would have, instead of vanishing.
void fill_standard_streams();

}  // namespace kelvra::posix
