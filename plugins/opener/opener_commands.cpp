#include "plugins/opener/opener_commands.h"

#include <algorithm>

#include "commands/file_io.h"
#include "commands/windows_path.h"
#include "plugins/opener/url_argument.h"
#include "shell/try.h"

namespace lumerik::plugins {
namespace {

using Outcome = std::expected<void, std::string>;

// "inAppBrowser" asks for the page's own browser, which the host does not have: the target
// goes to the system's handler as if no program had been named.
constexpr std::string_view in_app_browser = "inAppBrowser";

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Open, once the scope has admitted the target.
Outcome open_target(Launcher& launcher, std::string target, std::optional<std::string> with) {
  if (with == in_app_browser) with.reset();
  if (has_nul(target) || (with && has_nul(*with)))
    return std::unexpected(std::string(commands::windows_path::nul_error));
  return launcher.open(target, with);
}

// The entries that judge this call: those of the permissions that granted the command, joined
// with the opener's global entries (allow lists with allow lists, deny with deny).
std::expected<std::shared_ptr<const OpenerScopeLists>, std::string> opener_scope(
    const bridge::Invoke& invoke) {
  if (!invoke.access) return std::make_shared<const OpenerScopeLists>();
  auto global = invoke.access->global_scope<OpenerScope>("opener");
  if (!global || !invoke.acl) return global;
  auto own = invoke.access->command_scope<OpenerScope>(*invoke.acl);
  if (!own) return own;
  if ((*own)->allowed.empty() && (*own)->denied.empty()) return global;
  auto joined = std::make_shared<OpenerScopeLists>(**own);
  joined->allowed.insert(joined->allowed.end(), (*global)->allowed.begin(),
                         (*global)->allowed.end());
  joined->denied.insert(joined->denied.end(), (*global)->denied.begin(), (*global)->denied.end());
  return joined;
}

Outcome open_command(Launcher& launcher, const bridge::Invoke& invoke, OpenerScope::Target target,
                     std::string text, std::optional<std::string> with) {
  auto scope = LUMERIK_TRY(opener_scope(invoke));
  // A URL is judged and opened in one form, its normal one (what the system's handler would
  // make of it), or not at all; a refusal names it as sent.
  std::string judged = text;
  if (target == OpenerScope::Target::url) {
    auto normal = launchable_url(text);
    if (!normal) return std::unexpected(refusal_text(target, text, with));
    judged = std::move(*normal);
  }
  if (scope_refusal(*scope, target, judged, with))
    return std::unexpected(refusal_text(target, text, with));
  if (has_nul(text)) return std::unexpected(std::string(commands::windows_path::nul_error));
  return open_target(launcher, std::move(judged), std::move(with));
}

}  // namespace

bridge::CommandTable opener_commands(std::shared_ptr<Launcher> launcher) {
  using bridge::command;
  using bridge::Invoke;
  return bridge::CommandTable({
      command("open_url", {"url", "with"},
              [launcher](const Invoke& invoke, std::string url, std::optional<std::string> with) {
                return open_command(*launcher, invoke, OpenerScope::Target::url, std::move(url),
                                    std::move(with));
              }),
      command("open_path", {"path", "with"},
              [launcher](const Invoke& invoke, std::string path, std::optional<std::string> with) {
                return open_command(*launcher, invoke, OpenerScope::Target::path, std::move(path),
                                    std::move(with));
              }),
      command("reveal_item_in_dir", {"paths"},
              [launcher](std::vector<std::string> paths) {
                return reveal_items_in_dir(*launcher, paths);
              }),
  });
}

void run_opener_command(Launcher& launcher, bridge::Invoke invoke) {
  // The launcher is the caller's, and outlives the call.
  opener_commands(std::shared_ptr<Launcher>(&launcher, [](Launcher*) {})).handle(invoke);
}

std::expected<void, std::string> open_path(Launcher& launcher, std::string_view path,
                                           std::optional<std::string> with) {
  return open_target(launcher, std::string(path), std::move(with));
}

std::expected<void, std::string> reveal_items_in_dir(Launcher& launcher,
                                                     const std::vector<std::string>& paths) {
  // Every path is checked before anything is shown: a missing file opens nothing.
  std::vector<std::string> absolute;
  absolute.reserve(paths.size());
  for (const std::string& path : paths) {
    auto full = LUMERIK_TRY(absolute_path(path));
    if (!commands::path_exists(full)) return std::unexpected(std::string(path_missing_error));
    absolute.push_back(std::move(full));
  }

  struct Group {
    std::string folder;
    std::vector<std::string> items;
  };
  std::vector<Group> groups;
  for (std::string& path : absolute) {
    std::optional<std::string> folder = parent_folder(path);
    if (!folder) return std::unexpected("Path doesn't have a parent: " + path);
    auto group = std::ranges::find(groups, *folder, &Group::folder);
    if (group == groups.end()) group = groups.insert(groups.end(), Group{std::move(*folder), {}});
    group->items.push_back(std::move(path));
  }

  for (const Group& group : groups) {
    if (auto shown = launcher.show_items(group.folder, group.items); !shown) return shown;
  }
  return {};
}

}  // namespace lumerik::plugins
