/*
 * Builds the event plugin from a command table in which each of the four commands lists its
 * argument names in the order of its lambda's value parameters. The ArgDecoder specializations
 * below let EventName and EventTarget appear as such parameters: a name is read as a string and
 * checked against the naming rule, and a target is read from any JSON value and then parsed. The
 * table is then bound to the executor, so that, as the header states, each command runs as a task
 * there.
 */
#include "bridge/events/event_commands.h"

#include "bridge/events/event_name.h"
#include "bridge/scripts/page_scripts.h"
#include "shell/try.h"

namespace lumerik::bridge {

namespace {

// An event name that keeps to the naming rule.
struct EventName {
  // Built in this file only by ArgDecoder<EventName>::decode, after the text has passed the naming
  // rule, so a lambda that takes an EventName gets a checked name.
  std::string text;
};

// An absent payload (or null) is written as null; any other is written anew, keys sorted.
std::string payload_text(const std::optional<boost::json::value>& payload) {
  return payload ? serialize_payload(*payload) : std::string("null");
}

}  // namespace

template <>
struct ArgDecoder<EventName> {
  static std::expected<EventName, std::string> decode(const JsonText& value) {
    // LUMERIK_TRY returns the decode error early, so a value that is not a string reports that
    // error rather than the naming message.
    auto name = LUMERIK_TRY(decode_value<std::string>(value));
    if (!is_valid_event_name(name)) return std::unexpected(std::string(event_name_error));
    return EventName{std::move(name)};
  }
};

template <>
struct ArgDecoder<EventTarget> {
  static std::expected<EventTarget, std::string> decode(const JsonText& value) {
    auto decoded = LUMERIK_TRY(decode_value<boost::json::value>(value));
    // decode_event_target's own messages (not an object, missing or unknown kind, missing label)
    // become the argument's error.
    return decode_event_target(decoded);
  }
};

Plugin make_event_plugin(EventChannel& events, TaskExecutor executor) {
  CommandTable commands({
      command("listen", {"event", "target", "handler"},
              [&events](const Invoke& invoke, EventName name, EventTarget target,
                        std::uint32_t handler) -> std::expected<EventId, std::string> {
                // Only listen needs the web view, because its registration script is evaluated in
                // that page.
                if (!invoke.webview) return std::unexpected(std::string(no_web_view_error));
                return events.listen(*invoke.webview, name.text, target, handler);
              }),
      command("unlisten", {"event", "eventId"},
              [&events](EventName name, std::uint32_t id) { events.unlisten(name.text, id); }),
      command("emit", {"event", "payload"},
              [&events](EventName name, std::optional<boost::json::value> payload) {
                events.emit(name.text, payload_text(payload));
              }),
      command(
          "emit_to", {"target", "event", "payload"},
          [&events](EventTarget target, EventName name, std::optional<boost::json::value> payload) {
            events.emit_to(target, name.text, payload_text(payload));
          }),
  });
  return Plugin("event", std::move(commands).on(std::move(executor)),
                InitScript{event_init_script(), true});
}

}  // namespace lumerik::bridge
