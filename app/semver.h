#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build identifiers), parsed
// strictly: no leading zeros in numbers, no empty identifiers, nothing else around them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::app {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after '-'
  std::vector<std::string> build;        // identifiers after '+'

  static std::expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
};

}  // namespace lumerik::app
