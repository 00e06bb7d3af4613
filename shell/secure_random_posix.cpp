#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "shell/secure_random.h"

namespace lumerik::shell {

std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> out) {
  // getrandom may return fewer bytes than asked (large requests, signals) or fail with EINTR;
  // both mean "ask again for the rest".
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      int error = errno;
      if (error == EINTR) continue;
      return std::unexpected(std::system_category().message(error) + " (os error " +
                             std::to_string(error) + ")");
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace lumerik::shell
