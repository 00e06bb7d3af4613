/*
 * Parses and prints semantic versions. parse first strips the build part after the first '+', then
 * the pre-release part after the first '-', and then reads exactly three dot-separated numbers.
 * to_string writes the same parts back.
 */
#include "app/semver.h"

#include <algorithm>
#include <charconv>

namespace lumerik::app {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number part holds digits only, has no leading zero except "0" itself, and fits in 64 bits:
// "01" fails, and from_chars reports a value above 18446744073709551615 as out of range.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part, const char* what) {
  if (part.empty() || !std::ranges::all_of(part, is_digit)) {
    return std::unexpected(std::string("the ") + what + " version is not a number");
  }
  if (part.size() > 1 && part.front() == '0') {
    return std::unexpected(std::string("the ") + what + " version has a leading zero");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) {
    return std::unexpected(std::string("the ") + what + " version is too large");
  }
  return value;
}

// Splits on '.' and checks each identifier. numeric_rules forbids leading zeros only in all-digit
// identifiers, so "01" fails as a pre-release identifier but "0a" passes, and build identifiers
// accept "01" too.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool numeric_rules,
                                                                       const char* what) {
  std::vector<std::string> identifiers;
  while (true) {
    auto dot = text.find('.');
    std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return std::unexpected(std::string("empty ") + what + " identifier");
    if (!std::ranges::all_of(identifier, is_identifier_char)) {
      return std::unexpected(std::string("invalid character in ") + what + " identifier");
    }
    if (numeric_rules && identifier.size() > 1 && identifier.front() == '0' &&
        std::ranges::all_of(identifier, is_digit)) {
      return std::unexpected(std::string("numeric ") + what + " identifier has a leading zero");
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return std::unexpected("invalid semantic version `" + std::string(text) + "`: " + why);
  };
  SemVer version;
  std::string_view rest = text;
  // '+' is cut first because build identifiers may contain '-': in "1.0.0-rc+b-2" the build is
  // "b-2" and the pre-release is "rc".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false, "build");
    if (!build) return fail(build.error());
    version.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // The first '-' starts the pre-release, so "1.0.0-alpha-1" has the single identifier "alpha-1".
  if (auto minus = rest.find('-'); minus != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(minus + 1), true, "pre-release");
    if (!pre) return fail(pre.error());
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, minus);
  }
  std::uint64_t* targets[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return fail("expected three numbers separated by dots");
    }
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return fail(number.error());
    *targets[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

// Gives back the parsed form: "1.0.0-rc.1+b.7" prints exactly as it was read.
std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

}  // namespace lumerik::app
