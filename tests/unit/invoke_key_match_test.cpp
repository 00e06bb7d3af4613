/*
 * Holds invoke_keys_match to the same answer as byte-for-byte string equality.
 */
#include <gtest/gtest.h>

#include "bridge/channel/invoke_channel.h"

namespace lumerik::bridge {
namespace {

TEST(InvokeKeysMatch, AgreesWithByteComparison) {
  const std::string key = "Kq.-:+=^!/*?&<>()[]{";
  // Near misses: first letter's case or last byte changed, one byte short or long, empty, all NULs
  // of equal length, one embedded NUL.
  for (std::string presented :
       {key, std::string("kq.-:+=^!/*?&<>()[]{"), key.substr(0, 19) + "}", key.substr(0, 19),
        key + "x", std::string(), std::string(key.size(), '\0'),
        key.substr(0, 10) + std::string(1, '\0') + key.substr(11)})
    EXPECT_EQ(invoke_keys_match(presented, key), presented == key) << presented;
  EXPECT_TRUE(invoke_keys_match("", ""));
  EXPECT_FALSE(invoke_keys_match("x", ""));
}

}  // namespace
}  // namespace lumerik::bridge
