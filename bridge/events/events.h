#pragma once
// The event channel: the host's registry of page listeners and the delivery of events to the
// pages (through the emit script) and to the host's own listeners.

#include <boost/json/value.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/webview.h"

namespace lumerik::bridge {

using EventId = std::uint32_t;

// Takes the next event id from the one counter of the process, shared by every web view and
// by the host's own listeners.
EventId next_event_id();

enum class TargetKind { any, any_label, app, window, webview, webview_window };

// Who a listener listens as, or whom an emit addresses. `label` is used by the labelled kinds
// (AnyLabel, Window, Webview, WebviewWindow) only.
struct EventTarget {
  TargetKind kind = TargetKind::any;
  std::string label;

  static EventTarget any() { return {TargetKind::any, {}}; }
  static EventTarget app() { return {TargetKind::app, {}}; }
  static EventTarget any_label(std::string l) { return {TargetKind::any_label, std::move(l)}; }
  static EventTarget window(std::string l) { return {TargetKind::window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {TargetKind::webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) {
    return {TargetKind::webview_window, std::move(l)};
  }

  bool has_label() const { return kind != TargetKind::any && kind != TargetKind::app; }
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

std::string_view target_kind_name(TargetKind kind);

// The JSON text of a target: `kind` first, then `label` where the kind carries one, as in
// {"kind":"Window","label":"main"}.
std::string target_json(const EventTarget& target);

// Reads a target from its JSON form, an object tagged by `kind`. The error is the reason text
// that the argument error of a command carries.
std::expected<EventTarget, std::string> decode_event_target(const boost::json::value& value);

// Whether a listener whose target is `listener` receives an emit addressed to `emit`.
bool target_matches(const EventTarget& emit, const EventTarget& listener);

// A payload from a page written anew: the members of every object in ascending byte order of
// their keys, at every depth; numbers in their shortest form, and those without a JSON form
// (infinities, NaN) as null.
std::string serialize_payload(const boost::json::value& payload);

// What a host listener receives.
struct HostEvent {
  std::string_view name;
  std::string_view payload;  // JSON text; "null" when there is none
  EventId id;                // the id of the receiving listener
};
using HostListener = std::function<void(const HostEvent&)>;

// The scripts that the channel evaluates in a page.
std::string registration_script(std::string_view event, EventId id, const EventTarget& target,
                                std::uint32_t handler);
std::string emit_script(std::string_view event, std::string_view payload,
                        std::string_view ids_json);

// Thread-safe: every operation may run on any thread. One mutex guards the registry; an emit
// holds it while it collects the ids and queues the emit scripts, so a listen or unlisten
// never interleaves with one emit's collection.
class EventChannel {
 public:
  explicit EventChannel(const shell::WebViewRegistry& webviews) : webviews_(webviews) {}

  // Registers a page listener of `webview` and queues the registration script in it before
  // returning the new id. `event` must already follow the event-name rule. The listener belongs
  // to the top-level document that `webview` stands for; one of a document that is no longer
  // current is not kept, and a web view's listeners of an earlier document give way to it.
  EventId listen(shell::WebView& webview, std::string_view event, const EventTarget& target,
                 std::uint32_t handler);

  // Registers a listener of the host itself; it is called on the emitting thread, after the
  // page deliveries of each emit that it matches, and without the registry lock held.
  EventId listen_host(std::string_view event, const EventTarget& target, HostListener listener);

  // Removes every listener of that name and id, in every web view and in the host. No script
  // is evaluated: the page removes its own handler.
  void unlisten(std::string_view event, EventId id);

  // `payload` is JSON text ("null" for none); it goes into the emit script unchanged.
  // To every listener of the name, whatever its target.
  void emit(std::string_view event, std::string_view payload);
  // By the target matching rule; a target of kind Any is the same as emit.
  void emit_to(const EventTarget& target, std::string_view event, std::string_view payload);
  // To listeners whose target is Any, or Window or WebviewWindow of this label.
  void emit_to_window(std::string_view window_label, std::string_view event,
                      std::string_view payload);

  // Whether some web view listens to the name with a target of kind Window or WebviewWindow
  // of this label.
  bool has_window_listener(std::string_view window_label, std::string_view event) const;

  // Drops every listener of a web view that is gone, or whose documents are (a new top-level
  // document came).
  void forget_webview(std::string_view label);

  // Keeps an event for the top-level document `document` of the web view `label`: each listener
  // of that name that the document registers receives it as it registers, so that a page learns
  // what happened before its scripts could listen. Dropped with the document's listeners.
  void hold_for_document(std::string_view label, shell::DocumentId document, std::string event,
                         std::string payload);

 private:
  struct Filter;
  void deliver(std::string_view event, std::string_view payload, const Filter& filter);

  struct HostEntry {
    EventTarget target;
    std::shared_ptr<const HostListener> listener;
  };
  // Ordered by id, so a page receives its listeners' ids in the order of registration.
  using PageSet = std::map<EventId, EventTarget>;
  using PageListeners = std::map<std::string, PageSet, std::less<>>;  // by event name
  // The listeners of one web view, all of one top-level document, which alone receives them.
  struct Page {
    shell::DocumentId document = 0;
    PageListeners listeners;
    std::map<std::string, std::string, std::less<>> held;  // event name -> payload
  };

  const shell::WebViewRegistry& webviews_;
  mutable std::mutex mutex_;
  std::map<std::string, Page, std::less<>> pages_;                         // by web view label
  std::map<std::string, std::map<EventId, HostEntry>, std::less<>> host_;  // by event name
};

}  // namespace lumerik::bridge
