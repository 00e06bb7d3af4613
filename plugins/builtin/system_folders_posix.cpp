/*
 * Answers system_folder and current_folder on POSIX hosts. The resource folder is the directory of
 * the running executable, read through /proc/self/exe. Every other folder is resolved by
 * xdg_folder, with the process environment and the file system plugged in as its two sources. The
 * current folder comes from getcwd.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands/file_io.h"
#include "plugins/builtin/path_rules.h"
#include "plugins/builtin/system_folders.h"
#include "plugins/builtin/xdg_folders.h"

namespace lumerik::plugins {

namespace {

std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value && *value) return std::string(value);
  // Only HOME has a second source. Any other variable that is unset or empty is absent, which lets
  // the XDG rules fall back to their defaults.
  if (name != "HOME") return std::nullopt;
  // No HOME: the account's home folder from the user database.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<std::string> file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::string> executable_folder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // readlink writes no terminator and truncates without saying so, so a length equal to the
    // buffer size may be a cut path. The buffer then doubles (4096, 8192, ...) and the read
    // repeats.
    if (static_cast<std::size_t>(length) < buffer.size())
      return dirname(PathStyle::posix, std::string_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<std::string> system_folder(Folder folder) {
  if (folder == Folder::resource) return executable_folder();
  return xdg_folder(folder, XdgSources{variable, file_text});
}

std::expected<std::string, std::string> current_folder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE, a buffer too small for the path, grows the buffer; any other errno is returned
    // as its text.
    if (errno != ERANGE) return std::unexpected(commands::system_error_text(errno));
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace lumerik::plugins
