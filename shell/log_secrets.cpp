/*
 * Keeps one process-wide list of secrets under secrets_mutex and rewrites log text so that none of
 * them shows. hidden_secrets copies the list, then walks the text byte by byte. At each position
 * secret_at tries a secret one character at a time through char_at, so JSON-escaped spellings
 * match as well as plain ones.
 */
#include "shell/log_secrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace lumerik::shell {
namespace {

std::mutex secrets_mutex;
std::vector<std::string>& secrets() {
  static std::vector<std::string> list;
  return list;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the one character `wanted` written at text[i]: as itself, or after one or more
// backslashes as "u" and four hexadecimal digits, or (for "/") as "/". 0 when it is not there.
std::size_t char_at(std::string_view text, std::size_t i, char wanted) {
  if (i >= text.size()) return 0;
  if (text[i] == wanted) return 1;
  std::size_t j = i;
  while (j < text.size() && text[j] == '\\') ++j;
  // j == i means there was no backslash; j at the end means the text stops after the backslashes.
  if (j == i || j >= text.size()) return 0;
  if (text[j] == '/' && wanted == '/') return j + 1 - i;
  if (text[j] != 'u' || text.size() - j < 5) return 0;
  int code = 0;
  for (std::size_t k = 1; k <= 4; ++k) {
    const int digit = hex_value(text[j + k]);
    if (digit < 0) return 0;
    code = code * 16 + digit;
  }
  return code == static_cast<unsigned char>(wanted) ? j + 5 - i : 0;
}

// Length of `secret` written at text[i], or 0.
std::size_t secret_at(std::string_view text, std::size_t i, std::string_view secret) {
  std::size_t at = i;
  for (char c : secret) {
    const std::size_t n = char_at(text, at, c);
    if (n == 0) return 0;
    at += n;
  }
  return at - i;
}

}  // namespace

void hide_in_logs(std::string secret) {
  if (secret.empty()) return;
  std::lock_guard lock(secrets_mutex);
  // A secret already listed is not added again.
  if (std::find(secrets().begin(), secrets().end(), secret) == secrets().end())
    secrets().push_back(std::move(secret));
}

std::string hidden_secrets(std::string_view text, std::size_t limit, bool& cut) {
  std::vector<std::string> list;
  {
    std::lock_guard lock(secrets_mutex);
    // Copied so that matching runs without holding the lock.
    list = secrets();
  }
  const std::size_t shown = std::min(limit, text.size());
  std::string out;
  out.reserve(shown);
  std::size_t i = 0;
  while (i < shown) {
    std::size_t matched = 0;
    for (const std::string& secret : list)
      if ((matched = secret_at(text, i, secret)) != 0) break;
    if (matched != 0) {
      out += hidden_marker;
      // A match may carry i past `shown`: with limit 5, a 6-byte secret at 3 sets i to 9 and is
      // hidden whole.
      i += matched;
    } else {
      out += text[i++];
    }
  }
  // Judged by where the walk stopped, so a secret that runs to the end of the text leaves cut
  // false even when the limit was smaller.
  cut = i < text.size();
  return out;
}

}  // namespace lumerik::shell
