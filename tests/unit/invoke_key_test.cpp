/*
 * Tests the Z85 encoder, the invoke key generator built on it, and the secure random filler. The
 * encoder turns each four bytes into five alphabet characters and refuses other lengths. A key is
 * the encoding of sixteen bytes drawn from a random source, which a test may replace with its own
 * filler. A failing source ends the process with its message.
 */
#include "app/invoke_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

namespace lumerik::app {
namespace {

TEST(Z85, PublishedVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, SixteenBytesByHand) {
  // 0x00000000 -> digits 0 0 0 0 0                    -> "00000"
  // 0xFFFFFFFF = 4294967295 = 82*85^4 + 23*85^3 + 54*85^2 + 12*85 + 0
  //                         -> alphabet[82,23,54,12,0] -> "%nSc0"
  // 0x01020304 = 16909060   = 0*85^4 + 27*85^3 + 45*85^2 + 30*85 + 10
  //                         -> alphabet[0,27,45,30,10] -> "0rJua"
  // 0x80000000 = 2147483648 = 41*85^4 + 11*85^3 + 69*85^2 + 48*85 + 43
  //                         -> alphabet[41,11,69,48,43] -> "Fb/MH"
  const std::array<std::uint8_t, 16> bytes{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0x01, 0x02, 0x03, 0x04, 0x80, 0x00, 0x00, 0x00};
  // Groups are read big-endian and their five characters are joined in order, so 16 bytes give 20
  // characters.
  EXPECT_EQ(z85_encode(bytes), "00000%nSc00rJuaFb/MH");
}

TEST(Z85, LengthMustBeAMultipleOfFour) {
  const std::array<std::uint8_t, 5> bytes{};
  // Five and three bytes are refused, while zero bytes give an empty string.
  EXPECT_FALSE(z85_encode(bytes));
  EXPECT_FALSE(z85_encode(std::span(bytes).first(3)));
  EXPECT_EQ(z85_encode(std::span(bytes).first(0)), "");
  EXPECT_EQ(z85_alphabet.size(), 85u);
  // A set of its characters must also hold 85, so no two digits share a character.
  EXPECT_EQ(std::set<char>(z85_alphabet.begin(), z85_alphabet.end()).size(), 85u);
}

TEST(InvokeKey, FreshTwentyCharacterKeysFromTheAlphabet) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    std::string key = generate_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(z85_alphabet), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 8u);
}

// A source writing each byte's index shows the key is the plain encoding of exactly sixteen
// requested bytes.
TEST(InvokeKey, EncodesTheSourcesBytes) {
  auto counting = [](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return {};
  };
  const std::array<std::uint8_t, 16> bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(generate_invoke_key(counting), z85_encode(bytes));
}

TEST(InvokeKeyDeathTest, FailingRandomSourceIsFatal) {
  auto failing = [](std::span<std::uint8_t>) -> std::expected<void, std::string> {
    return std::unexpected("no entropy (os error 38)");
  };
  // The pattern is anchored, so stderr must hold just this line: the fixed prefix, the source's
  // message and a newline.
  EXPECT_DEATH(generate_invoke_key(failing),
               "^failed to generate the invoke key: no entropy \\(os error 38\\)\n$");
}

TEST(SecureRandom, FillsLargeBuffersCompletely) {
  // Larger than the 32 MiB that one getrandom call returns on older kernels, where the loop
  // over short reads has to finish the job.
  std::vector<std::uint8_t> buffer(40 * 1024 * 1024, 0);
  ASSERT_TRUE(shell::fill_secure_random(buffer));
  // For 41943040 bytes the threshold is 327680 zeros, twice the roughly 163840 expected.
  std::size_t zeros = std::count(buffer.begin(), buffer.end(), 0);
  // About 1/256 of random bytes are zero; an unfilled tail would push this far higher.
  EXPECT_LT(zeros, buffer.size() / 128);
  std::vector<std::uint8_t> empty;
  // An empty buffer still reports success.
  EXPECT_TRUE(shell::fill_secure_random(empty));
}

}  // namespace
}  // namespace lumerik::app
