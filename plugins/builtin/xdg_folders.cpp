/*
 * Resolves XDG folders from two injected text sources. xdg_folder builds a Resolver, which reads
 * HOME once. User folders come from the user-dirs.dirs file in the configuration folder, parsed by
 * user_dir_entry, and then from a fixed name under home. Base directories take their variable when
 * it holds an absolute path, and otherwise a default under home. Throughout, absolute() treats
 * relative or missing values as absent.
 */
#include "plugins/builtin/xdg_folders.h"

#include <algorithm>

namespace lumerik::plugins {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::string> absolute(std::optional<std::string> path) {
  if (!path || !path->starts_with('/')) return std::nullopt;
  while (path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

struct UserDir {
  std::string_view name;      // as in XDG_{name}_DIR
  std::string_view fallback;  // under the home folder
};

std::optional<UserDir> user_dir_of(Folder folder) {
  switch (folder) {
    case Folder::audio:
      return UserDir{"MUSIC", "Music"};
    case Folder::document:
      return UserDir{"DOCUMENTS", "Documents"};
    case Folder::download:
      return UserDir{"DOWNLOAD", "Downloads"};
    case Folder::picture:
      return UserDir{"PICTURES", "Pictures"};
    case Folder::public_share:
      return UserDir{"PUBLICSHARE", "Public"};
    case Folder::video:
      return UserDir{"VIDEOS", "Videos"};
    case Folder::desktop:
      return UserDir{"DESKTOP", "Desktop"};
    case Folder::template_files:
      return UserDir{"TEMPLATES", "Templates"};
    default:
      return std::nullopt;
  }
}

class Resolver {
 public:
  explicit Resolver(const XdgSources& sources)
      : sources_(sources), home_(absolute(sources.variable("HOME"))) {}

  // The variable when it holds an absolute path, else `fallback` under the home folder.
  std::optional<std::string> base(const char* variable, std::string_view fallback) const {
    if (auto set = absolute(sources_.variable(variable))) return set;
    return under_home(fallback);
  }

  std::optional<std::string> under_home(std::string_view name) const {
    if (!home_) return std::nullopt;
    // A home of "/" would give "//.cache", so the root contributes nothing before the slash:
    // "/.cache".
    return (*home_ == "/" ? std::string() : *home_) + "/" + std::string(name);
  }

  std::optional<std::string> user_dir(const UserDir& dir) const {
    // Without a home there is neither a default configuration folder nor a fallback, so nothing is
    // read.
    if (!home_) return std::nullopt;
    // The file's location follows XDG_CONFIG_HOME, by default ~/.config/user-dirs.dirs.
    if (auto config = base("XDG_CONFIG_HOME", ".config")) {
      if (auto text = sources_.file(*config + "/user-dirs.dirs")) {
        if (auto entry = user_dir_entry(*text, dir.name, *home_)) return entry;
      }
    }
    return under_home(dir.fallback);
  }

  const std::optional<std::string>& home() const { return home_; }

 private:
  // Only a reference is kept, so a Resolver must not outlive its XdgSources; xdg_folder keeps both
  // for the same call.
  const XdgSources& sources_;
  std::optional<std::string> home_;
};

}  // namespace

std::optional<std::string> user_dir_entry(std::string_view text, std::string_view name,
                                          std::string_view home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::optional<std::string> found;
  while (!text.empty()) {
    // find gives npos on the last line when it has no newline; the clamp makes that line end at
    // the end of the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
    // On the last line end + 1 passes the end, and the clamp empties the text so the loop stops.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.starts_with(key)) continue;
    const std::string_view quoted = line.substr(key.size());
    // The value must be wrapped in double quotes; an unquoted or one-character value skips the
    // line.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') continue;
    std::string value;
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      // A backslash is dropped and the next character kept: inner text a\"b gives a"b. A backslash
      // as the last character stays.
      if (inner[i] == '\\' && i + 1 < inner.size()) ++i;  // \" \\ \$ \` stand for themselves
      value.push_back(inner[i]);
    }
    // The check reads the raw text, so an escaped \$HOME is not expanded. For "$HOME/Music" with
    // home "/home/u", the result is "/home/u/Music". "$HOMEX" stays unexpanded and, being
    // relative, is ignored.
    if (inner.starts_with("$HOME") && (inner.size() == 5 || inner[5] == '/'))
      value = std::string(home) + value.substr(5);
    // A relative value is skipped without clearing an earlier match. Later valid lines replace
    // earlier ones, so the last one wins.
    if (auto path = absolute(std::move(value))) found = std::move(path);
  }
  return found;
}

std::optional<std::string> xdg_folder(Folder folder, const XdgSources& sources) {
  const Resolver resolve(sources);
  // User folders are resolved first; every other kind goes to the switch below.
  if (auto dir = user_dir_of(folder)) return resolve.user_dir(*dir);
  switch (folder) {
    case Folder::cache:
      return resolve.base("XDG_CACHE_HOME", ".cache");
    case Folder::config:
      return resolve.base("XDG_CONFIG_HOME", ".config");
    case Folder::data:
    case Folder::local_data:
      return resolve.base("XDG_DATA_HOME", ".local/share");
    case Folder::executable:
      return resolve.base("XDG_BIN_HOME", ".local/bin");
    case Folder::font: {
      auto data = resolve.base("XDG_DATA_HOME", ".local/share");
      // The fonts folder follows the data folder, so setting XDG_DATA_HOME moves both.
      if (data) data->append("/fonts");
      return data;
    }
    case Folder::home:
      return resolve.home();
    case Folder::runtime:
      // The runtime folder has no fallback under home; it comes from the variable or not at all.
      return absolute(sources.variable("XDG_RUNTIME_DIR"));
    case Folder::temp: {
      auto set = absolute(sources.variable("TMPDIR"));
      // TMPDIR counts only when absolute, and /tmp stands in otherwise, so the temp folder is
      // never empty.
      return set ? set : std::optional<std::string>("/tmp");
    }
    default:
      return std::nullopt;
  }
}

}  // namespace lumerik::plugins
