#pragma once
// Bytes to save that are produced a piece at a time (a text resolved from the request body as
// it is written), so that a whole file's content need not be held in memory twice.

#include <cstddef>
#include <functional>

namespace lumerik::commands {

// Writes the next bytes, at most `room` of them (room is at least 16), at `out` and returns how
// many it wrote; 0 once there are no more.
using ByteSource = std::function<std::size_t(char* out, std::size_t room)>;

}  // namespace lumerik::commands
