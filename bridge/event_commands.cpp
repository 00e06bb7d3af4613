/*
 * Turns the page's four event commands into calls on an EventChannel. The handler from
 * make_event_plugin claims a call only when its name is one of the four, moves the call into a
 * task on the executor, and answers true. The task runs run_event_command. That function decodes
 * arguments through execute, where each command stops at the first argument that fails, and
 * replies once through the call's reply handle with either JSON text or error text. The decode
 * helpers wrap decode_arg so that a bad name or target gets an argument error naming the command
 * and the field.
 */
#include "bridge/event_commands.h"

#include <memory>

#include "bridge/decode.h"
#include "bridge/event_name.h"
#include "bridge/page_scripts.h"

namespace lumerik::bridge {

namespace {

// A name that fails to decode keeps decode_arg's own error. Only a decoded name that breaks the
// naming rule is replaced, with an argument error that names the command and the "event" field.
std::expected<std::string, std::string> decode_event_name(const Invoke& invoke) {
  auto name = decode_arg<std::string>(invoke, "event");
  if (name && !is_valid_event_name(*name)) {
    return std::unexpected(arg_error(invoke.request.cmd, "event", kEventNameError));
  }
  return name;
}

std::expected<EventTarget, std::string> decode_target(const Invoke& invoke) {
  auto value = decode_arg<boost::json::value>(invoke, "target");
  if (!value) return std::unexpected(value.error());
  auto target = decode_event_target(*value);
  // decode_arg's error passes through unchanged, while a JSON value that is not a valid target is
  // wrapped so the message names the "target" field.
  if (!target) return std::unexpected(arg_error(invoke.request.cmd, "target", target.error()));
  return target;
}

// An absent payload (or null) is written as null; any other is written anew, keys sorted.
std::expected<std::string, std::string> decode_payload(const Invoke& invoke) {
  auto value = decode_arg<std::optional<boost::json::value>>(invoke, "payload");
  if (!value) return std::unexpected(value.error());
  return *value ? serialize_payload(**value) : std::string("null");
}

// The command's outcome: the JSON text of its result, or the error text for the page.
std::expected<std::string, std::string> execute(EventChannel& events, const Invoke& invoke) {
  // Any name not matched below is handled as emit_to, so a caller must first check the name with
  // is_event_command.
  const std::string& command = invoke.request.cmd;
  if (command == "listen") {
    auto name = decode_event_name(invoke);
    if (!name) return std::unexpected(name.error());
    auto target = decode_target(invoke);
    if (!target) return std::unexpected(target.error());
    auto handler = decode_arg<std::uint32_t>(invoke, "handler");
    if (!handler) return std::unexpected(handler.error());
    // Arguments are checked before the web view, so a call with bad arguments reports those even
    // when it has no web view.
    if (!invoke.webview) return std::unexpected("failed to acquire webview reference");
    // The listener id is sent as a decimal number, which is already valid JSON text for the reply.
    return std::to_string(events.listen(*invoke.webview, *name, *target, *handler));
  }
  if (command == "unlisten") {
    auto name = decode_event_name(invoke);
    if (!name) return std::unexpected(name.error());
    auto id = decode_arg<std::uint32_t>(invoke, "eventId");
    if (!id) return std::unexpected(id.error());
    events.unlisten(*name, *id);
    // "null" is the JSON text of an empty result, used by the three commands that return nothing.
    return "null";
  }
  if (command == "emit") {
    auto name = decode_event_name(invoke);
    if (!name) return std::unexpected(name.error());
    auto payload = decode_payload(invoke);
    if (!payload) return std::unexpected(payload.error());
    events.emit(*name, *payload);
    return "null";
  }
  // emit_to
  auto target = decode_target(invoke);
  if (!target) return std::unexpected(target.error());
  auto name = decode_event_name(invoke);
  if (!name) return std::unexpected(name.error());
  auto payload = decode_payload(invoke);
  if (!payload) return std::unexpected(payload.error());
  events.emit_to(*target, *name, *payload);
  return "null";
}

}  // namespace

bool is_event_command(std::string_view command) {
  return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
}

void run_event_command(EventChannel& events, Invoke invoke) {
  // execute only reads invoke; the reply handle is moved from afterwards, and exactly one of its
  // two calls is made.
  auto outcome = execute(events, invoke);
  if (outcome) {
    std::move(invoke.reply).ok_json(std::move(*outcome));
  } else {
    std::move(invoke.reply).error_text(outcome.error());
  }
}

Plugin make_event_plugin(EventChannel& events, TaskExecutor executor) {
  auto handler = [&events, executor = std::move(executor)](Invoke& invoke) {
    if (!is_event_command(invoke.request.cmd)) return false;
    // The call is moved into the task, so the Invoke the caller passed is left moved-from once
    // true is returned; events is captured by reference, hence the header's lifetime rule.
    executor([&events, call = std::move(invoke)]() mutable {
      run_event_command(events, std::move(call));
    });
    return true;
  };
  // The plugin is registered under the name "event"; the handler returns false for any other
  // command without scheduling anything.
  return Plugin("event", std::move(handler), InitScript{event_init_script(), true});
}

}  // namespace lumerik::bridge
