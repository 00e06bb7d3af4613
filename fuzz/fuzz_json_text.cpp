// Differential check of the body validator against the JSON reader: both must judge every text
// alike, and what the validator indexes (and the strings it unescapes) must read back as what the
// reader builds.

#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/routing/decode.h"
#include "fuzz/fuzz_support.h"
#include "json/json_string.h"
#include "json/json_text.h"

using lumerik::bridge::JsonText;

namespace {

using lumerik::fuzz::check;

// Equality of trees where a NaN (the reader makes one of 0e999999) equals itself.
bool same(const boost::json::value& a, const boost::json::value& b) {
  const auto same_leaf = [](const boost::json::value& x, const boost::json::value& y) {
    if (x.is_double() && y.is_double()) {
      const double u = x.get_double(), v = y.get_double();
      return u == v || (u != u && v != v);
    }
    return x == y;
  };
  return lumerik::fuzz::same_tree(a, b, same_leaf);
}

// Every member of `tree` is found under its key, with the same value, one level down too.
void check_members(const JsonText& text, const boost::json::object& tree, int levels) {
  for (const auto& [key, value] : tree) {
    auto member = text.member(key);
    check(member.has_value(), "member missing");
    auto member_value = member->value();
    check(member_value && same(*member_value, value), "member value differs");
    if (value.is_string())
      check(member->string_value() == std::string(value.get_string()), "member string differs");
    // The byte decoder sizes its output by the commas counted while validating.
    const std::size_t elements = value.is_array() ? value.get_array().size() : 0;
    check(value.is_array() ? member->element_commas() == (elements == 0 ? 0 : elements - 1)
                           : !member->element_commas(),
          "member array commas differ");
    if (levels > 0 && value.is_object()) check_members(*member, value.get_object(), levels - 1);
  }
}

// The input taken as the body of a string (after its opening quote): every way of scanning it
// that the processor has gives the same verdict as the byte-by-byte one.
void check_string_scanners(const std::string& text) {
  using lumerik::bridge::json_string::Blocks;
  namespace json_string = lumerik::bridge::json_string;
  const char* begin = text.data();
  const char* end = begin + text.size();
  bool escaped = false;
  const char* expected = json_string::scan(begin, end, escaped, Blocks::none);
  for (Blocks way : {Blocks::ssse3, Blocks::avx2}) {
    if (way > json_string::best_blocks()) continue;
    bool way_escaped = false;
    check(json_string::scan(begin, end, way_escaped, way) == expected, "string scanners differ");
    check(!expected || way_escaped == escaped, "string scanners differ on escapes");
  }
}

// A string value read a piece at a time, as a large text is saved, is the reader's string.
void check_text_source(const JsonText& string, const boost::json::string& expected) {
  lumerik::bridge::TextSource source(string);
  std::string got;
  char buffer[16];
  for (std::size_t n; (n = source.read(buffer, sizeof buffer)) != 0;) got.append(buffer, n);
  check(got == std::string(expected), "string read in pieces differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check_string_scanners(text);
  boost::json::error_code ec;
  boost::json::value tree =
      boost::json::parse(text, ec, boost::json::storage_ptr(), JsonText::parse_options());
  auto parsed = JsonText::parse(text);
  check(parsed.has_value() == !ec, "validity differs from the reader");
  if (!parsed) {
    check(parsed.error() == ec.message(), "error text differs from the reader's");
    return 0;
  }
  auto value = parsed->value();
  check(value && same(*value, tree), "value differs from the reader's");
  check(parsed->is_object() == tree.is_object(), "object kind differs");
  if (tree.is_string()) {
    check(parsed->string_value() == std::string(tree.get_string()), "unescaped string differs");
    check_text_source(*parsed, tree.get_string());
  }
  if (tree.is_object()) {
    check_members(*parsed, tree.get_object(), 2);
  } else {
    check(!parsed->member("").has_value(), "a non-object has members");
  }
  return 0;
}
