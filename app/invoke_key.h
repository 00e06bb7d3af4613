#pragma once
// The invoke key: a secret made once per run that every page request must present. It is
// carried into pages by the bridge scripts and compared with each request; it is never
// written to a log, an error text or disk.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/secure_random.h"

namespace lumerik::app {

inline constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85: each group of 4 bytes, read as a big-endian number, becomes 5 alphabet digits, most
// significant first. None when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

using RandomSource = std::expected<void, std::string> (*)(std::span<std::uint8_t>);

// 16 bytes from `source`, Z85-encoded to 20 characters. A failing random source is fatal: the
// host cannot run without a secret key.
std::string generate_invoke_key(RandomSource source = shell::fill_secure_random);

}  // namespace lumerik::app
