/*
 * Turns an engine process failure into a log line, a page-event payload and, for a page that
 * crashed too often, a replacement document. ReloadBudget keeps each web view's recent automatic
 * reloads and decides when reloading stops.
 */
#include "app/recovery.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace lumerik::app {
namespace {

using shell::ProcessFailureKind;

// Text for an HTML element's content or a quoted attribute.
std::string html_text(std::string_view text) {
  // Replaces the five characters that have meaning in HTML text and quoted attributes with
  // entities: "a<b" becomes "a&lt;b".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Forgets reloads that are at least `within` old, then allows one more while fewer than `reloads`
// remain. With 3 in 60 s, crashes at 0, 10 and 20 s reload; one at 30 s is refused and not
// recorded; one at 61 s drops the 0 s entry and reloads.
bool ReloadBudget::take(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= limit_.within) reloads_.pop_front();
  if (reloads_.size() >= limit_.reloads) return false;
  reloads_.push_back(now);
  return true;
}

std::string_view failure_kind_name(ProcessFailureKind kind) {
  switch (kind) {
    case ProcessFailureKind::renderer_exited:
      return "renderer-exited";
    case ProcessFailureKind::renderer_unresponsive:
      return "renderer-unresponsive";
    case ProcessFailureKind::renderer_responsive:
      return "renderer-responsive";
    case ProcessFailureKind::frame_renderer_exited:
      return "frame-renderer-exited";
    case ProcessFailureKind::browser_exited:
      return "browser-exited";
    case ProcessFailureKind::browser_lost:
      return "browser-lost";
  }
  // Reached only for a kind that the switch does not name.
  return "unknown";
}

std::string describe_failure(const shell::ProcessFailure& failure) {
  std::string line(failure_kind_name(failure.kind));
  line += " (reason: ";
  // An empty reason and no exit code give "renderer-exited (reason: unknown, exit code: none)".
  line += failure.reason.empty() ? "unknown" : failure.reason;
  line += ", exit code: ";
  line += failure.exit_code ? std::to_string(*failure.exit_code) : "none";
  line += ")";
  return line;
}

std::string recovered_payload(const shell::ProcessFailure& failure) {
  boost::json::object payload;
  payload["kind"] = failure_kind_name(failure.kind);
  payload["reason"] = failure.reason;
  // exitCode is always present, and is null when the failure has no code.
  if (failure.exit_code)
    payload["exitCode"] = *failure.exit_code;
  else
    payload["exitCode"] = nullptr;
  return boost::json::serialize(payload);
}

std::string crashed_document(std::string_view reason, std::string_view page_url) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
  html += html_text(crashed_title);
  html +=
      "</title><style>body{font:15px system-ui,sans-serif;margin:15vh auto;max-width:36em;"
      "padding:0 1em;color:#222}a{display:inline-block;margin-top:1em;padding:.5em 1.5em;"
      "border-radius:4px;background:#0b5cad;color:#fff;text-decoration:none}</style></head><body>"
      "<h1>";
  html += html_text(crashed_title);
  html += "</h1><p>";
  html += html_text(crashed_text);
  html += "</p><p>Reason: ";
  html += html_text(reason.empty() ? "unknown" : reason);
  // page_url goes into a double-quoted href, so escaping the quote keeps the URL from ending the
  // attribute.
  html += "</p><a id=\"reload\" href=\"";
  html += html_text(page_url);
  html += "\">";
  html += html_text(reload_action);
  html += "</a></body></html>";
  return html;
}

}  // namespace lumerik::app
