#pragma once
// Access control: which commands a page may call, from which window, web view and origin.

#include <boost/json/value.hpp>
#include <boost/url/url_view.hpp>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::bridge {

struct RequestOrigin {
  bool local = false;
  std::string url;  // kept for remote origins
};

struct ExecutionContext {
  bool local = true;
  std::string url_pattern;  // remote contexts only
};

struct AccessEntry {
  ExecutionContext context;
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
  std::optional<std::uint64_t> scope_id;
};

using ResolvedPermissions = std::vector<AccessEntry>;

// The allowed and denied values of a scope, decoded; shared and immutable.
struct ScopeValues {
  std::vector<boost::json::value> allowed;
  std::vector<boost::json::value> denied;
};

class AccessControl;  // defined in bridge/acl.cpp's header section below

}  // namespace lumerik::bridge
