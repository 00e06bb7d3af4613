#pragma once
// The system's cryptographic random source: getrandom on Linux, ProcessPrng (with
// BCryptGenRandom where it is missing) on Windows. One function per platform, in
// secure_random_posix.cpp and secure_random_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace lumerik::shell {

// Fills `out` entirely, or fails with a description of the system error.
std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> out);

// `bytes` random bytes from the same source, in lowercase hexadecimal (two digits a byte).
std::expected<std::string, std::string> random_hex(std::size_t bytes);

}  // namespace lumerik::shell
