/*
 * Keeps the registry of event listeners and turns emits into page scripts and host calls. Page
 * listeners are kept per web view label in a Page that records the document they were registered
 * in, together with payloads held for that document. listen queues a registration_script into the
 * page and records the id in pages_. An emit picks the ids its filter accepts and sends one
 * emit_script to each web view with a set for the name, naming those ids. Host listeners are kept
 * in host_ as shared callables and run after the lock is released. Payloads are rewritten with
 * object keys sorted and non-finite numbers written as null.
 */
#include "bridge/events/events.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "bridge/routing/decode.h"
#include "json/json_write.h"

namespace lumerik::bridge {

namespace {

// These are the window property names that the registration script stores records under and that
// the emit script reads its dispatch function from; the page defines that function, and the emit
// script does nothing if it is absent.
constexpr std::string_view listeners_object = "__internal_unstable_listeners_object_id__";
constexpr std::string_view dispatch_function = "__internal_unstable_listeners_function_id__";

// One table serves both directions: target_kind_name maps a kind to its name, and
// decode_event_target maps a name back, so the names written and read agree.
constexpr std::array kind_names = {
    std::pair{TargetKind::any, std::string_view("Any")},
    std::pair{TargetKind::any_label, std::string_view("AnyLabel")},
    std::pair{TargetKind::app, std::string_view("App")},
    std::pair{TargetKind::window, std::string_view("Window")},
    std::pair{TargetKind::webview, std::string_view("Webview")},
    std::pair{TargetKind::webview_window, std::string_view("WebviewWindow")},
};

// Writes JSON with the keys of every object sorted at each depth, so equal payloads give equal
// text; for example {"b":1,"a":[{"d":0,"c":2}]} becomes {"a":[{"c":2,"d":0}],"b":1}.
void append_sorted(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::object: {
      const auto& object = value.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      // string_view compares as unsigned bytes, which is the order of the keys' UTF-8 text.
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
        return std::string_view(a->key()) < std::string_view(b->key());
      });
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, members[i]->key());
        out.push_back(':');
        append_sorted(out, members[i]->value());
      }
      out.push_back('}');
      break;
    }
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_sorted(out, element);
      }
      out.push_back(']');
      break;
    }
    case boost::json::kind::string:
      append_json_string(out, value.get_string());
      break;
    case boost::json::kind::int64:
      append_json_integer(out, value.get_int64());
      break;
    case boost::json::kind::uint64:
      append_json_integer(out, value.get_uint64());
      break;
    case boost::json::kind::double_:
      // The reader turns numbers beyond the double range into infinities (1e400) and 0e999999
      // into NaN; JSON has no text for them, and "inf" would break the script the payload is
      // written into. JSON.stringify writes them as null, and so does this.
      if (std::isfinite(value.get_double()))
        append_json_shortest(out, {value.get_double()});
      else
        out += "null";
      break;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::null:
      out += "null";
      break;
  }
}

// An event target as the page scripts read it: the kind's name, and the label for the kinds
// that have one.
struct TargetJson {
  std::string_view kind;
};
// Only a target whose kind has a label gets a label field; any other is written with its kind
// alone.
struct LabelledTargetJson {
  std::string_view kind;
  std::string_view label;
};

}  // namespace

template <>
inline constexpr auto json_fields<TargetJson> = std::tuple{json_field("kind", &TargetJson::kind)};
template <>
inline constexpr auto json_fields<LabelledTargetJson> = std::tuple{
    json_field("kind", &LabelledTargetJson::kind), json_field("label", &LabelledTargetJson::label)};

// Ids come from one process-wide counter shared by page and host listeners, starting at 0. Relaxed
// order is enough because only distinct values are needed.
EventId next_event_id() {
  static std::atomic<EventId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

std::string_view target_kind_name(TargetKind kind) {
  for (auto [k, name] : kind_names)
    if (k == kind) return name;
  // A kind missing from the table gives an empty name.
  return {};
}

std::string target_json(const EventTarget& target) {
  if (target.has_label())
    return to_json(LabelledTargetJson{target_kind_name(target.kind), target.label});
  return to_json(TargetJson{target_kind_name(target.kind)});
}

std::expected<EventTarget, std::string> decode_event_target(const boost::json::value& value) {
  const auto* object = value.if_object();
  // Errors are checked in a fixed order: not an object, kind missing, kind not a string, kind
  // unknown, then, for labelled kinds only, label missing or not a string.
  if (!object) return std::unexpected(invalid_type(describe(value), "an event target"));
  const auto* kind = object->if_contains("kind");
  if (!kind) return std::unexpected("missing field `kind`");
  const auto* kind_text = kind->if_string();
  if (!kind_text) return std::unexpected(invalid_type(describe(*kind), "a string"));
  auto it = std::find_if(kind_names.begin(), kind_names.end(),
                         [&](const auto& entry) { return entry.second == *kind_text; });
  if (it == kind_names.end()) {
    return std::unexpected("unknown variant `" + std::string(*kind_text) +
                           "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                           "`WebviewWindow`");
  }
  // The label is read only for kinds that have one; a label sent with any other kind is ignored.
  EventTarget target{it->first, {}};
  if (target.has_label()) {
    const auto* label = object->if_contains("label");
    if (!label) return std::unexpected("missing field `label`");
    const auto* label_text = label->if_string();
    if (!label_text) {
      return std::unexpected(invalid_type(describe(*label), "a string"));
    }
    target.label = *label_text;
  }
  return target;
}

// emit is the target named by emit_to, and listener is the one given at listen. Any on either side
// always matches, App matches only App, and otherwise the labels must be equal. Example: Window
// "main" reaches AnyLabel "main" and Window "main" but not Webview "main", while AnyLabel "main"
// reaches all three.
bool target_matches(const EventTarget& emit, const EventTarget& listener) {
  if (listener.kind == TargetKind::any || emit.kind == TargetKind::any) return true;
  if (emit.kind == TargetKind::app) return listener.kind == TargetKind::app;
  if (listener.kind == TargetKind::app || listener.label != emit.label) return false;
  // Same label from here on.
  switch (emit.kind) {
    case TargetKind::any_label:
      return true;
    case TargetKind::window:
    case TargetKind::webview:
    case TargetKind::webview_window:
      return listener.kind == TargetKind::any_label || listener.kind == emit.kind;
    default:
      return false;
  }
}

std::string serialize_payload(const boost::json::value& payload) {
  std::string out;
  append_sorted(out, payload);
  return out;
}

std::string registration_script(std::string_view event, EventId id, const EventTarget& target,
                                std::uint32_t handler) {
  // The name and the id go into single-quoted property names as they are: the name rule keeps
  // quotes, backslashes and line breaks out of names.
  std::string name(event);
  std::string key = std::to_string(id);
  std::string script = "(function () { if (!window['";
  script += listeners_object;
  script += "']) { Object.defineProperty(window, '";
  script += listeners_object;
  script += "', { value: Object.create(null) }); } const listeners = window['";
  script += listeners_object;
  // defineProperty defaults leave the listeners object and each per-name object non-configurable
  // and non-enumerable, while each record is made configurable, which lets it be deleted.
  // Object.create(null) means a name such as "constructor" finds no inherited property.
  script += "']; if (!listeners['" + name + "']) { Object.defineProperty(listeners, '" + name +
            "', { value: Object.create(null) }); } Object.defineProperty(listeners['" + name +
            "'], '" + key + "', { value: { target: " + target_json(target) +
            ", handlerId: " + std::to_string(handler) + " }, configurable: true }); })()";
  return script;
}

// The payload and the ids are spliced in as raw JSON text, so payload must already be JSON
// (serialize_payload output or "null"). The name goes inside single quotes and relies on the name
// rule, as registration_script does.
std::string emit_script(std::string_view event, std::string_view payload,
                        std::string_view ids_json) {
  std::string script;
  // The extra 128 bytes are room for the fixed text around the three inserted pieces.
  script.reserve(payload.size() + event.size() + ids_json.size() + 128);
  script += "(function () { const fn = window['";
  script += dispatch_function;
  script += "']; fn && fn({event: '";
  script += event;
  script += "', payload: ";
  script += payload;
  script += "}, ";
  script += ids_json;
  script += ") })()";
  return script;
}

// Which listener targets an emit reaches.
struct EventChannel::Filter {
  // all serves emit, target serves emit_to and window serves emit_to_window; target is read only
  // in target mode and window_label only in window mode.
  enum class Mode { all, target, window } mode = Mode::all;
  const EventTarget* target = nullptr;
  std::string_view window_label;

  bool accepts(const EventTarget& listener) const {
    switch (mode) {
      case Mode::all:
        return true;
      case Mode::target:
        return target_matches(*target, listener);
      case Mode::window:
        // Window mode takes Any listeners, plus Window and WebviewWindow listeners whose label is
        // exactly window_label; AnyLabel and Webview listeners are not reached.
        return listener.kind == TargetKind::any || ((listener.kind == TargetKind::window ||
                                                     listener.kind == TargetKind::webview_window) &&
                                                    listener.label == window_label);
    }
    return false;
  }
};

EventId EventChannel::listen(shell::WebView& webview, std::string_view event,
                             const EventTarget& target, std::uint32_t handler) {
  // The id is taken and the registration script queued before the check below, so the caller gets
  // an id even when the listener is then refused.
  const EventId id = next_event_id();
  // Queued before the command answers, so the page has the record before it learns the id.
  webview.evaluate_script(registration_script(event, id, target, handler));
  const shell::DocumentId document = webview.document();
  std::lock_guard lock(mutex_);
  // Checked under the lock that forget_webview takes, and a new document is counted before its
  // web view's listeners are dropped: a listener of the old document is refused here or dropped
  // there.
  if (const shell::WebViewPtr registered = webviews_.find(webview.label());
      registered && &registered->underlying() == &webview.underlying() &&
      registered->document() != document)
    return id;  // its document is gone: nothing could ever receive for it
  auto page = pages_.find(webview.label());
  if (page == pages_.end()) page = pages_.emplace(webview.label(), Page{document, {}, {}}).first;
  // If the label's page now shows another document, the old listeners and held payloads are
  // dropped and a fresh Page starts for this document.
  if (page->second.document != document) page->second = Page{document, {}, {}};
  PageListeners& listeners = page->second.listeners;
  auto set = listeners.find(event);
  if (set == listeners.end()) set = listeners.emplace(std::string(event), PageSet{}).first;
  // Held payloads are not removed when replayed, so each later listener of the name in the same
  // document is sent the same payload, addressed to its own id alone.
  set->second.emplace(id, target);
  // Behind the registration script, so the page has the listener when the event comes.
  if (auto held = page->second.held.find(event); held != page->second.held.end())
    webview.evaluate_script_in(document,
                               emit_script(event, held->second, "[" + std::to_string(id) + "]"));
  return id;
}

// Host listeners have no web view or document and stay until unlisten. They are stored as
// shared_ptr so deliver can call one after releasing the lock, even if it is removed in the
// meantime.
EventId EventChannel::listen_host(std::string_view event, const EventTarget& target,
                                  HostListener listener) {
  const EventId id = next_event_id();
  std::lock_guard lock(mutex_);
  auto set = host_.find(event);
  if (set == host_.end())
    set = host_.emplace(std::string(event), std::map<EventId, HostEntry>{}).first;
  set->second.emplace(id,
                      HostEntry{target, std::make_shared<const HostListener>(std::move(listener))});
  return id;
}

// The caller gives no label, so the id is erased under the name in every page and in host_; an
// unknown name or id is ignored. Emptied sets stay in place, so their web views still get emit
// scripts.
void EventChannel::unlisten(std::string_view event, EventId id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, page] : pages_) {
    auto set = page.listeners.find(event);
    if (set != page.listeners.end()) set->second.erase(id);
  }
  auto set = host_.find(event);
  if (set != host_.end()) set->second.erase(id);
}

// Filter{} is all mode: every listener of the name is reached, whatever its target.
void EventChannel::emit(std::string_view event, std::string_view payload) {
  deliver(event, payload, Filter{});
}

void EventChannel::emit_to(const EventTarget& target, std::string_view event,
                           std::string_view payload) {
  deliver(event, payload, Filter{Filter::Mode::target, &target, {}});
}

void EventChannel::emit_to_window(std::string_view window_label, std::string_view event,
                                  std::string_view payload) {
  deliver(event, payload, Filter{Filter::Mode::window, nullptr, window_label});
}

void EventChannel::deliver(std::string_view event, std::string_view payload, const Filter& filter) {
  std::vector<std::pair<EventId, std::shared_ptr<const HostListener>>> host_listeners;
  // Taken before the registry lock: the web view registry has its own lock, and nothing
  // holds it while waiting for ours.
  const std::vector<shell::WebViewPtr> webviews = webviews_.all();
  {
    std::lock_guard lock(mutex_);
    std::vector<EventId> ids;
    // Web views come from the registry rather than from pages_, so a page is reached only through
    // a registered web view with its label.
    for (const auto& webview : webviews) {
      auto page = pages_.find(webview->label());
      if (page == pages_.end()) continue;
      auto set = page->second.listeners.find(event);
      if (set == page->second.listeners.end()) continue;
      // A web view with a set for the name gets the script even when no id matches.
      ids.clear();
      for (const auto& [id, target] : set->second)
        if (filter.accepts(target)) ids.push_back(id);
      // Only into the document whose listeners these are.
      webview->evaluate_script_in(page->second.document, emit_script(event, payload, to_json(ids)));
    }
    auto set = host_.find(event);
    if (set != host_.end()) {
      for (const auto& [id, entry] : set->second)
        if (filter.accepts(entry.target)) host_listeners.emplace_back(id, entry.listener);
    }
  }
  // Host listeners run outside the lock, so one that calls back into this channel does not wait on
  // the mutex held by this call. Within a name they run in ascending id order, the order of the
  // map.
  for (const auto& [id, listener] : host_listeners) (*listener)(HostEvent{event, payload, id});
}

// Only Window and WebviewWindow listeners with exactly that label count. The pages of every label
// are searched, and host listeners are not.
bool EventChannel::has_window_listener(std::string_view window_label,
                                       std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, page] : pages_) {
    auto set = page.listeners.find(event);
    if (set == page.listeners.end()) continue;
    for (const auto& [id, target] : set->second) {
      if ((target.kind == TargetKind::window || target.kind == TargetKind::webview_window) &&
          target.label == window_label)
        return true;
    }
  }
  return false;
}

// Stores the payload for listeners that register later in that document. A newer payload for the
// same name replaces the older one, and a different document resets the page as listen does.
void EventChannel::hold_for_document(std::string_view label, shell::DocumentId document,
                                     std::string event, std::string payload) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(label);
  if (page == pages_.end()) page = pages_.emplace(std::string(label), Page{document, {}, {}}).first;
  if (page->second.document != document) page->second = Page{document, {}, {}};
  page->second.held.insert_or_assign(std::move(event), std::move(payload));
}

// Drops the label's listeners and held payloads together; listen's document check keeps a late
// registration from the old document from recreating them.
void EventChannel::forget_webview(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto page = pages_.find(label);
  if (page != pages_.end()) pages_.erase(page);
}

}  // namespace lumerik::bridge
