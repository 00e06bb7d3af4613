#pragma once
// What the host does when an engine process behind a web view fails: the rules that hold on
// every backend (how often a crashed page is reloaded by itself, what the page is told, what
// the user sees), apart from the backends that report the failures and carry out the answers.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "shell/webview.h"

namespace lumerik::app {

// The page event that a document loaded after a failure receives, once it listens, with the
// payload {"kind": ..., "reason": ..., "exitCode": ...}: a page that keeps drafts restores them.
inline constexpr std::string_view recovered_event = "shell://webview-recovered";

// The answer to the calls that a page had in flight when its process went.
inline constexpr std::string_view calls_lost_error =
    "the page's web process ended before the call was answered";

// What the user sees in place of a page that crashed too often to be reloaded by itself.
inline constexpr std::string_view crashed_title = "This page stopped working";
inline constexpr std::string_view crashed_text =
    "It closed unexpectedly several times in a short time, so it was not loaded again by itself.";
inline constexpr std::string_view reload_action = "Reload";

using Clock = std::chrono::steady_clock;

// A crashed page is reloaded by itself at most `reloads` times within `within`; the next crash
// shows the message instead.
struct ReloadLimit {
  std::size_t reloads = 3;
  Clock::duration within = std::chrono::seconds(60);
};

// The automatic reloads of one web view.
class ReloadBudget {
 public:
  explicit ReloadBudget(ReloadLimit limit = {}) : limit_(limit) {}
  // Whether a crash at `now` may be answered with a reload; the reload is counted if so.
  bool take(Clock::time_point now);
  // The user asked for the page again: it gets a full budget.
  void reset() { reloads_.clear(); }

 private:
  ReloadLimit limit_;
  std::deque<Clock::time_point> reloads_;
};

// The kind's name in the log and in the page event: "renderer-exited", "browser-exited", ...
std::string_view failure_kind_name(shell::ProcessFailureKind kind);

// One log line's account of a failure: kind, reason and exit code.
std::string describe_failure(const shell::ProcessFailure& failure);

// The JSON payload of recovered_event.
std::string recovered_payload(const shell::ProcessFailure& failure);

// The document shown in place of a page that crashed too often: the message, the reason, and
// a "Reload" link to `page_url`. Works without scripts.
std::string crashed_document(std::string_view reason, std::string_view page_url);

}  // namespace lumerik::app
