// Windows path preparation over arbitrary page paths: the UTF-16 form, the choice between the
// path as given and its long form, the long form itself, the parent and the join. Nothing may
// crash, and each rule keeps what the file commands rely on.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/unicode.h"
#include "commands/windows_path.h"
#include "fuzz/fuzz_support.h"

namespace path = lumerik::commands::windows_path;
namespace commands = lumerik::commands;

namespace {

using lumerik::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The UTF-16 form: refused exactly when the path holds U+0000, else terminated once, and for
  // well-formed UTF-8 the same characters.
  auto wide = path::to_terminated_utf16(text);
  check(wide.has_value() == (text.find('\0') == std::string_view::npos), "NUL rule");
  if (wide) {
    check(!wide->empty() && wide->back() == u'\0', "not terminated");
    check(wide->find(u'\0') == wide->size() - 1, "a NUL inside the path");
    if (commands::is_valid_utf8(text)) {
      auto back = commands::utf16_to_utf8(std::u16string_view(*wide).substr(0, wide->size() - 1));
      check(back.has_value() && *back == text, "UTF-16 form changed the characters");
    }
    // The long form of the path taken as the system's full path (which separates by
    // backslashes only): terminated, verbatim prefix for drive paths, and the path's own text
    // after it.
    const std::u16string_view full(wide->data(), wide->size() - 1);
    path::passes_unchanged(*wide);
    const std::u16string long_path = path::long_form(full);
    check(!long_path.empty() && long_path.back() == u'\0', "long form not terminated");
    check(long_path.find(u'\0') == long_path.size() - 1, "a NUL inside the long form");
    const bool drive = full.size() >= 3 && full[1] == u':' && full[2] == u'\\';
    if (drive) check(long_path.starts_with(u"\\\\?\\"), "a drive path's long form is not verbatim");
    if (long_path.starts_with(u"\\\\?\\") && !full.starts_with(u"\\\\"))
      check(std::u16string_view(long_path).substr(4, full.size()) == full,
            "the long form changed a drive path");
  }

  // The parent: a strictly shorter prefix of the path.
  if (auto parent = path::parent(text)) {
    check(parent->size() < text.size(), "the parent is not shorter");
    check(text.starts_with(*parent), "the parent is not a prefix");
  }

  // The join of the first half and the second half (a component without separators).
  const std::string_view base = text.substr(0, size / 2);
  std::string name(text.substr(size / 2));
  std::erase_if(name, [](char c) { return c == '\\' || c == '/'; });
  if (!name.empty()) {
    const std::string joined = path::join(base, name);
    check(joined.ends_with(name), "the join lost the name");
    if (!base.starts_with("\\\\?\\")) check(joined.starts_with(base), "the join changed the base");
  }
  return 0;
}
