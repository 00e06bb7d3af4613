/*
 * Decodes one opener scope entry from its JSON value and judges a URL or path against a scope's
 * allow and deny lists. decode reads a url or path glob plus an optional app rule. scope_refusal
 * tests each entry's kind, glob and program rule through program_rule_matches, and returns
 * refusal_text when the target is not admitted.
 */
#include "plugins/opener/opener_scope.h"

#include <algorithm>

#include "shell/try.h"

namespace lumerik::plugins {

// NoProgram admits only calls that name no program; a bool admits every call or none; a string
// admits only that exact name, so rule "viewer" rejects a call with no program.
bool program_rule_matches(const ProgramRule& rule, const std::optional<std::string>& with) {
  if (std::holds_alternative<NoProgram>(rule)) return !with;
  if (const bool* any = std::get_if<bool>(&rule)) return *any;
  return with && *with == std::get<std::string>(rule);
}

std::expected<OpenerScope, std::string> OpenerScope::decode(const boost::json::value& value) {
  const boost::json::object* object = value.if_object();
  if (!object) return std::unexpected("a scope entry must be an object with `url` or `path`");
  OpenerScope scope;
  const boost::json::value* pattern = nullptr;
  // When both keys are present, url wins and path is ignored.
  if ((pattern = object->if_contains("url"))) {
    scope.target = Target::url;
  } else if ((pattern = object->if_contains("path"))) {
    scope.target = Target::path;
  } else {
    return std::unexpected("a scope entry must be an object with `url` or `path`");
  }
  if (!pattern->is_string())
    return std::unexpected("the pattern of a scope entry must be a string");
  scope.pattern = LUMERIK_TRY(Glob::compile(pattern->get_string()));

  // An absent or null app leaves the default NoProgram.
  if (const boost::json::value* app = object->if_contains("app"); app && !app->is_null()) {
    if (app->is_bool()) {
      scope.app = app->get_bool();
    } else if (app->is_string()) {
      scope.app = std::string(app->get_string());
    } else {
      return std::unexpected("the `app` of a scope entry must be a boolean or a program name");
    }
  }
  return scope;
}

std::string refusal_text(OpenerScope::Target target, std::string_view text,
                         const std::optional<std::string>& with) {
  std::string refusal =
      target == OpenerScope::Target::url ? "Not allowed to open url " : "Not allowed to open path ";
  refusal += text;
  if (with) refusal += " with " + *with;
  return refusal;
}

std::optional<std::string> scope_refusal(const OpenerScopeLists& scope, OpenerScope::Target target,
                                         std::string_view text,
                                         const std::optional<std::string>& with) {
  const auto admits = [&](const std::shared_ptr<const OpenerScope>& entry) {
    return entry->target == target && entry->pattern.matches(text) &&
           program_rule_matches(entry->app, with);
  };
  // A single deny match refuses even when allow entries match, and an empty allow list refuses
  // every target.
  if (std::ranges::none_of(scope.denied, admits) && std::ranges::any_of(scope.allowed, admits))
    return std::nullopt;
  return refusal_text(target, text, with);
}

}  // namespace lumerik::plugins
