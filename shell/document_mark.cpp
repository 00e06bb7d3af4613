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
// marked, and say nothing.
constexpr std::string_view mark_script_head = R"(;(function () {
  const webview = window.chrome && window.chrome.webview
  if (window !== window.top || !webview) return
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  let mark = ''
  for (let i = 0; i < bytes.length; ++i) mark += (bytes[i] + 256).toString(16).slice(1)
  Object.defineProperty(window, '__SHELL_DOCUMENT__', { value: mark })
  webview.postMessage(')";
constexpr std::string_view mark_script_tail = R"(' + mark)
})()
)";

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

std::optional<std::string> announced_document(std::string_view message, std::string_view key) {
  if (key.empty() || message.size() != key.size() + mark_size || !message.starts_with(key))
    return std::nullopt;
  const std::string_view mark = message.substr(key.size());
  if (mark.find_first_not_of(hex_digits) != std::string_view::npos) return std::nullopt;
  return std::string(mark);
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
