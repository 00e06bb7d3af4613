#pragma once
// The opener's scope: which URLs and paths it may open, and with which program. Entries come
// from the permissions of the access data (the plugin's global scope); the deny list is checked
// before the allow list.

#include <boost/json/value.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/access/acl.h"
#include "plugins/opener/glob.h"

namespace lumerik::plugins {

// Which `with` an entry admits: no program at all (the entry names none), any or none (a flag),
// or exactly one program name.
struct NoProgram {
  bool operator==(const NoProgram&) const = default;
};
using ProgramRule = std::variant<NoProgram, bool, std::string>;

bool program_rule_matches(const ProgramRule& rule, const std::optional<std::string>& with);

// One scope value: {"url": glob} or {"path": glob}, with an optional "app" that is a boolean
// or a program name (absent or null: no program).
struct OpenerScope {
  enum class Target { url, path };
  Target target = Target::url;
  Glob pattern;
  ProgramRule app;

  static std::expected<OpenerScope, std::string> decode(const boost::json::value& value);
};

using OpenerScopeLists = bridge::ScopeLists<OpenerScope>;

// "Not allowed to open url {url}" or "... path {path}", then " with {with}" when a program was
// named.
std::string refusal_text(OpenerScope::Target target, std::string_view text,
                         const std::optional<std::string>& with);

// refusal_text, or empty when the scope admits the target: no deny entry of the target's kind
// matches text and program, and at least one allow entry does.
std::optional<std::string> scope_refusal(const OpenerScopeLists& scope, OpenerScope::Target target,
                                         std::string_view text,
                                         const std::optional<std::string>& with);

}  // namespace lumerik::plugins
