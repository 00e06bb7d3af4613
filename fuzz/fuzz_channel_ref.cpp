// Page channel references: the parser agrees with a plain reading of the rule ("__CHANNEL__:",
// an optional "+", one or more digits, a value that fits 32 bits), and the numbers that the
// header parsers share read the same way.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/channel/channel_data.h"
#include "bridge/channel/wire_format.h"
#include "fuzz/fuzz_support.h"

namespace {

using lumerik::fuzz::check;

// The rule, written the long way round: strip the sign, require digits, compare as a number
// without leading zeros against the text of 4294967295.
std::optional<std::uint32_t> reference_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
  const std::size_t nonzero = s.find_first_not_of('0');
  if (nonzero == std::string_view::npos) return 0;
  const std::string_view digits = s.substr(nonzero);
  if (digits.size() > 10 || (digits.size() == 10 && digits > "4294967295")) return {};
  return static_cast<std::uint32_t>(std::stoull(std::string(digits)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = lumerik::bridge::parse_channel_ref(text);
  if (!text.starts_with("__CHANNEL__:")) {
    check(!parsed && parsed.error() == "invalid channel string", "prefix not required");
    return 0;
  }
  const auto expected = reference_number(text.substr(12));
  check(lumerik::bridge::parse_u32_decimal(text.substr(12)) == expected, "number parser differs");
  if (expected) {
    check(parsed && *parsed == *expected, "valid reference refused or misread");
  } else {
    check(!parsed && parsed.error() == "invalid channel ID", "bad id accepted");
  }
  return 0;
}
