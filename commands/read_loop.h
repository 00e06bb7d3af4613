#pragma once
// Reading a whole file into memory, shared by both platforms' file I/O: one buffer sized from
// the size that the open handle reports, filled, then tested for more with one small read; it
// grows only when the file turns out longer than reported (it grew while being read, or the
// system reported no size).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/large_buffer.h"
#include "shell/try.h"

namespace lumerik::commands {

inline constexpr std::string_view out_of_memory = "out of memory";

// `read_some(char* into, std::size_t room)` reads at most `room` bytes, returning how many
// (0 at end of file) or an error text. The first error ends the read; nothing is retried.
template <class ReadSome>
std::expected<std::string, std::string> read_to_end(std::optional<std::uint64_t> size_hint,
                                                    ReadSome&& read_some) {
  std::string out;
  try {
    if (size_hint) {
      if (*size_hint > out.max_size()) return std::unexpected(std::string(out_of_memory));
      shell::reserve_large(out, static_cast<std::size_t>(*size_hint));
    }
    bool probed = !size_hint;
    for (;;) {
      if (out.size() == out.capacity()) {
        if (!probed) {
          // The buffer holds as much as the file was said to hold: is there more?
          probed = true;
          char probe[32];
          auto got = LUMERIK_TRY(read_some(probe, sizeof probe));
          if (got == 0) break;
          out.append(probe, got);
          continue;
        }
        shell::reserve_large(out, std::max(out.size() + 32, out.capacity() * 2));
      }
      std::expected<std::size_t, std::string> got;
      const std::size_t used = out.size();
      // Reads straight into the spare capacity, which is never zero-filled first.
      out.resize_and_overwrite(out.capacity(), [&](char* data, std::size_t capacity) {
        got = read_some(data + used, capacity - used);
        return used + (got ? *got : 0);
      });
      if (!got) return std::unexpected(std::move(got.error()));
      if (*got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(out_of_memory));
  } catch (const std::length_error&) {
    return std::unexpected(std::string(out_of_memory));
  }
  return out;
}

}  // namespace lumerik::commands
