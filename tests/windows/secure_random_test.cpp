// The Windows random source of the invoke key and of the web views' secrets. Under Wine (which
// has no bcryptprimitives.dll) this runs the BCryptGenRandom fallback; on Windows, ProcessPrng.

#include "shell/secure_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace lumerik::shell {
namespace {

TEST(SecureRandomWin32, FillsTheWholeBuffer) {
  // Zero-filled, then filled: no run of 64 zero bytes survives anywhere in it (a chance of
  // 2^-512 for a sound generator).
  std::vector<std::uint8_t> buffer(1 << 20, 0);
  ASSERT_TRUE(fill_secure_random(buffer).has_value());
  for (std::size_t at = 0; at < buffer.size(); at += 64) {
    const auto block = std::span(buffer).subspan(at, 64);
    EXPECT_FALSE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0; }))
        << "block at " << at;
  }
  std::array<std::uint8_t, 0> none;
  EXPECT_TRUE(fill_secure_random(none).has_value());
}

TEST(SecureRandomWin32, TwoDrawsDiffer) {
  std::array<std::uint8_t, 16> first{}, second{};
  ASSERT_TRUE(fill_secure_random(first).has_value());
  ASSERT_TRUE(fill_secure_random(second).has_value());
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace lumerik::shell
