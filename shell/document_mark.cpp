#include "shell/document_mark.h"

#include <cstdint>

#include "shell/secure_random.h"

namespace lumerik::shell {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
// Sixteen random bytes, in lowercase hexadecimal, as keys are too.
constexpr std::size_t mark_size = 32;

// Defined on the window itself, neither writable nor configurable: later scripts of the
// document cannot change it, nor shadow it with a declaration of their own. Frames are not
// marked, and say nothing. A document that the back/forward cache brings back tells so (its
// pageshow, taken before any listener of the page can stop it), since the host has gone on to
// later documents meanwhile.
constexpr std::string_view mark_script_head = R"(;(function () {
  const webview = window.chrome && window.chrome.webview
  if (window !== window.top || !webview) return
  const post = webview.postMessage
  const apply = Reflect.apply
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  let mark = ''
  for (let i = 0; i < bytes.length; ++i) mark += (bytes[i] + 256).toString(16).slice(1)
  Object.defineProperty(window, '__SHELL_DOCUMENT__', { value: mark })
  const announce = (restored) => apply(post, webview, [')";
constexpr std::string_view mark_script_tail = R"(' + mark + (restored ? 'r' : '')])
  announce(false)
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) announce(true)
  }, true)
})()
)";

// The suffix of a restored document's announcement.
constexpr char restored_suffix = 'r';

}  // namespace

std::expected<std::string, std::string> new_document_key() {
  return random_hex(16);
}

std::string document_mark_script(std::string_view key) {
  std::string script(mark_script_head);
  script += key;
  script += mark_script_tail;
  return script;
}

bool is_document_mark(std::string_view mark) {
  return mark.size() == mark_size && mark.find_first_not_of(hex_digits) == std::string_view::npos;
}

std::optional<Announcement> announced_document(std::string_view message, std::string_view key) {
  if (key.empty() || !message.starts_with(key)) return std::nullopt;
  std::string_view mark = message.substr(key.size());
  const bool restored = mark.size() == mark_size + 1 && mark.back() == restored_suffix;
  if (restored) mark.remove_suffix(1);
  if (!is_document_mark(mark)) return std::nullopt;
  return Announcement{std::string(mark), restored};
}

DocumentMarks::Call DocumentMarks::call(const std::string& mark) {
  if (current_ == mark) return Call::current;
  if (!seen_.insert(mark).second) return Call::gone;
  current_ = mark;
  return Call::begins;
}

bool DocumentMarks::announce(const Announcement& announcement) {
  if (current_ == announcement.mark) return false;
  if (!seen_.insert(announcement.mark).second && !announcement.restored) return false;
  current_ = announcement.mark;
  return true;
}

void DocumentMarks::unmarked() {
  current_.reset();
}

std::string script_for_document(const std::optional<std::string>& mark, std::string_view script) {
  std::string wrapped = "if (window.__SHELL_DOCUMENT__ === ";
  wrapped += mark ? "'" + *mark + "'" : std::string("undefined");
  wrapped += ") {\n";
  wrapped += script;
  wrapped += "\n}";
  return wrapped;
}

}  // namespace lumerik::shell
