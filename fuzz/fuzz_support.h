#pragma once
// What the fuzz targets share: a check that stops the run with its reason, and equality of JSON
// trees whose leaves each target compares by its own rule.

#include <errno.h>  // program_invocation_short_name

#include <boost/json/value.hpp>
#include <cstdio>
#include <cstdlib>

namespace lumerik::fuzz {

// Stops the run, which libFuzzer reports with the input, when `condition` does not hold; `what`
// goes to stderr after the target's name.
inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
  }
}

// Two trees are the same when their arrays match element by element, their objects key by key
// in any order, and every other pair of values (numbers, strings, a leaf against a container)
// passes `same_leaf`.
template <class SameLeaf>
bool same_tree(const boost::json::value& a, const boost::json::value& b,
               const SameLeaf& same_leaf) {
  if (a.is_array() && b.is_array()) {
    const auto &x = a.get_array(), &y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!same_tree(x[i], y[i], same_leaf)) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    const auto &x = a.get_object(), &y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      auto it = y.find(key);
      if (it == y.end() || !same_tree(value, it->value(), same_leaf)) return false;
    }
    return true;
  }
  return same_leaf(a, b);
}

}  // namespace lumerik::fuzz
