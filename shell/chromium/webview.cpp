#include "shell/chromium/webview.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/string.hpp>
#include <cstdio>

#include "shell/chromium/base64.h"
#include "shell/chromium/devtools_connection.h"

namespace lumerik::shell::chromium {
namespace json = boost::json;

namespace {

// The browser-side function through which the page script below posts to the host. The script
// takes it into a closure and removes its global name before any page script runs.
constexpr std::string_view binding_name = "__lumerikHostPost";

// Runs first in every document, before the web view's own init scripts (they rely on
// window.chrome.webview). Posts reach the host tagged "m" (a message) or "c" (the top
// document closes its window). New windows never open: window.open gives null, as a handled
// new-window request does; links with a target are closed by the connection before they load.
constexpr std::string_view page_shim = R"js((() => {
  const post = globalThis.__lumerikHostPost;
  if (typeof post !== 'function') return;
  delete globalThis.__lumerikHostPost;
  const webview = Object.freeze({
    postMessage(message) {
      if (typeof message === 'string') post('m' + message);
    },
  });
  let chrome = window.chrome;
  if (typeof chrome !== 'object' || chrome === null) {
    chrome = {};
    Object.defineProperty(window, 'chrome', { value: chrome, writable: true, configurable: true });
  }
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  window.open = function open() { return null; };
  if (window.top === window) window.close = function close() { post('c'); };
})();
)js";

// Files dragged over a page are the host's, as they are where the host's own drop target
// replaces the engine's. The script below runs in a world of its own in every document: page
// scripts share its DOM but none of its objects, cannot call its binding and cannot forge the
// events it acts on (isTrusted). In the top document it takes every drag that carries files
// (the page sees none of its events, the browser opens no dropped file) and reports each step
// as JSON: enter, over and drop with the pointer in physical pixels of the page, leave when the
// drag has left the document without a drop. The browser reveals the files only on the drop:
// the script keeps them for the host, which asks the browser for their paths. In a child
// frame such a drag is refused, so that a drop there opens nothing either.
constexpr std::string_view drag_world = "lumerik-host-drag";
constexpr std::string_view drag_binding_name = "__lumerikHostDrag";
constexpr std::string_view drag_script = R"js((() => {
  const post = globalThis.__lumerikHostDrag;
  if (typeof post !== 'function') return;
  delete globalThis.__lumerikHostDrag;
  const top = window.top === window;
  const drops = new Map();
  let nextDrop = 1;
  globalThis.__lumerikTakeDrop = (n) => {
    const files = drops.get(n);
    drops.delete(n);
    return files;
  };
  let depth = 0;  // dragenter minus dragleave: the elements that the drag is inside
  const report = (type, e, extra) => post(JSON.stringify(Object.assign(
    {type, x: e.clientX * devicePixelRatio, y: e.clientY * devicePixelRatio}, extra)));
  const carriesFiles = (e) => e.isTrusted && e.dataTransfer !== null &&
    Array.prototype.includes.call(e.dataTransfer.types, 'Files');
  const take = (e) => {
    e.stopImmediatePropagation();
    e.preventDefault();
    e.dataTransfer.dropEffect = top ? 'copy' : 'none';
  };
  window.addEventListener('dragenter', (e) => {
    if (!carriesFiles(e)) return;
    take(e);
    if (top && depth++ === 0) report('enter', e);
  }, true);
  // Other drags are the page's. One that the page leaves alone must not take the web view
  // away from its page either, as the browser would for a dropped link: unless its target is
  // editable (a dropped text lands there), a drag over the page that nobody accepted is
  // refused once the page's own listeners have had it, in the last listener of the window.
  let current = null;
  const lastWord = (e) => {
    if (e !== current) return;
    current = null;
    if (e.defaultPrevented) return;
    if (e.target instanceof Element && e.target.matches(':read-write')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'none';
  };
  window.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) {
      if (!e.isTrusted || e.dataTransfer === null) return;
      current = e;
      // Added now, it comes after every listener that the window has.
      window.removeEventListener('dragover', lastWord);
      window.addEventListener('dragover', lastWord);
      return;
    }
    take(e);
    if (top && depth > 0) report('over', e);
  }, true);
  // When the drag leaves the browser's window, the browser tells the page no more of the
  // drag's contents, not even that it carries files: such a leave ends the drag.
  window.addEventListener('dragleave', (e) => {
    if (!e.isTrusted || depth === 0) return;
    const untold = e.dataTransfer === null || e.dataTransfer.types.length === 0;
    if (!untold && !carriesFiles(e)) return;
    e.stopImmediatePropagation();
    if (untold) depth = 1;
    if (top && --depth === 0) post(JSON.stringify({type: 'leave'}));
  }, true);
  window.addEventListener('drop', (e) => {
    if (!carriesFiles(e)) return;
    take(e);
    if (!top || depth === 0) return;
    depth = 0;
    const drop = nextDrop++;
    drops.set(drop, Array.from(e.dataTransfer.files));
    report('drop', e, {drop});
  }, true);
})();
)js";

// What the host keeps of the objects it asks the drag world for.
constexpr std::string_view drop_object_group = "lumerik-drop";

// Results of evaluated scripts are kept by the browser under this group until released.
constexpr std::string_view script_object_group = "lumerik-scripts";

// The question about a page that does not answer. With a display it is a small window of the
// browser whose buttons answer through a binding of that window alone.
constexpr std::string_view question_text = "The page is not answering. Wait for it, or reload it?";
constexpr std::string_view answer_binding_name = "__lumerikHostAnswer";
constexpr std::string_view question_head = R"html(<!doctype html>
<meta charset="utf-8"><title>Lumerik Studio</title>
<style>body{font:15px system-ui,sans-serif;margin:24px}p{margin:0 0 20px}button{margin-right:8px}</style>
<p>)html";
constexpr std::string_view question_buttons = R"html(</p>
<button onclick="__lumerikHostAnswer('wait')">Wait</button>
<button onclick="__lumerikHostAnswer('reload')" autofocus>Reload</button>
)html";

std::string string_member(const json::object& object, std::string_view key) {
  if (const auto* value = object.if_contains(key); value && value->is_string())
    return std::string(value->as_string());
  return {};
}

const json::object* object_member(const json::object& object, std::string_view key) {
  if (const auto* value = object.if_contains(key); value && value->is_object())
    return &value->as_object();
  return nullptr;
}

std::optional<std::int64_t> int_member(const json::object& object, std::string_view key) {
  if (const auto* value = object.if_contains(key); value && value->is_int64())
    return value->as_int64();
  return std::nullopt;
}

bool bool_member(const json::object& object, std::string_view key) {
  if (const auto* value = object.if_contains(key); value && value->is_bool())
    return value->as_bool();
  return false;
}

json::object script_params(std::string_view source) {
  return json::object{{"source", source}};
}

}  // namespace

ChromiumWebView::ChromiumWebView(std::weak_ptr<DevToolsConnection> connection,
                                 ChromiumEventLoop& loop, WebViewOptions options)
    : connection_(std::move(connection)),
      loop_(&loop),
      label_(std::move(options.label)),
      window_label_(std::move(options.window_label)),
      initial_url_(std::move(options.url)),
      init_scripts_(std::move(options.init_scripts)),
      handlers_(std::move(options.handlers)),
      on_closed_(std::move(options.on_closed)),
      on_close_request_(std::move(options.on_close_request)),
      on_page_event_(std::move(options.on_page_event)),
      on_attached_(std::move(options.on_attached)),
      drag_drop_(options.drag_drop),
      on_drag_(std::move(options.on_drag)),
      // Without a secret (no random source) documents go unmarked and their calls are bound
      // to the document current as they come.
      document_key_(new_document_key().value_or(std::string())),
      liveness_(options.liveness) {
  for (const auto& [scheme, handler] : handlers_.schemes) scheme_names_.push_back(scheme);
}

ChromiumWebView::~ChromiumWebView() = default;

std::string ChromiumWebView::url() const {
  if (auto it = frame_urls_.find(target_id_); it != frame_urls_.end()) return it->second;
  return {};
}

void ChromiumWebView::send_page_command(std::string_view method, json::object params,
                                        ReplyHandler on_reply) {
  auto connection = connection_.lock();
  if (!connection || closed_ || session_id_.empty()) {
    if (on_reply)
      on_reply(std::unexpected(ProtocolError{pipe_closed_code, "the web view is closed"}));
    return;
  }
  connection->send(method, std::move(params), session_id_, std::move(on_reply));
}

// ---- set-up -------------------------------------------------------------------------------

void ChromiumWebView::attach(std::string target_id, std::string session_id) {
  auto connection = connection_.lock();
  if (!connection) return;
  target_id_ = std::move(target_id);
  session_id_ = std::move(session_id);
  sessions_.insert(session_id_);
  connection->register_session(session_id_, shared_from_this());
  connection->register_frame(target_id_, shared_from_this());

  set_up_session(session_id_, [weak = weak_from_this()](std::optional<std::string> error) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    if (error) {
      if (auto done = std::exchange(self->on_set_up_, nullptr)) done(std::move(error));
      return;
    }
    // Only now, with every script and handler in place, does the first document load; a web
    // view without a URL waits for its first navigate().
    if (self->initial_url_.empty()) {
      if (auto done = std::exchange(self->on_set_up_, nullptr)) done(std::nullopt);
      return;
    }
    self->navigate(self->initial_url_);
  });
  if (auto attached = std::exchange(on_attached_, nullptr)) attached(*this);
  start_probe();
}

void ChromiumWebView::set_up_session(const std::string& session_id,
                                     std::function<void(std::optional<std::string>)> on_done) {
  auto connection = connection_.lock();
  if (!connection) return;

  struct Progress {
    int outstanding = 0;
    std::optional<std::string> failure;
    std::function<void(std::optional<std::string>)> on_done;
  };
  auto progress = std::make_shared<Progress>();
  progress->on_done = std::move(on_done);

  std::vector<std::pair<std::string_view, json::object>> commands;
  commands.emplace_back("Page.enable", json::object{});
  commands.emplace_back("Runtime.enable", json::object{});
  commands.emplace_back("Runtime.addBinding", json::object{{"name", binding_name}});
  commands.emplace_back("Page.addScriptToEvaluateOnNewDocument", script_params(page_shim));
  // Right after the shim, which gives it the channel: each top-level document's mark.
  if (!document_key_.empty())
    commands.emplace_back("Page.addScriptToEvaluateOnNewDocument",
                          script_params(document_mark_script(document_key_)));
  for (auto& command : naming_commands()) commands.push_back(std::move(command));
  if (drag_drop_) {
    commands.emplace_back("Runtime.addBinding", json::object{{"name", drag_binding_name},
                                                             {"executionContextName", drag_world}});
    auto params = script_params(drag_script);
    params["worldName"] = drag_world;
    commands.emplace_back("Page.addScriptToEvaluateOnNewDocument", std::move(params));
  }
  for (const auto& script : init_scripts_)
    commands.emplace_back("Page.addScriptToEvaluateOnNewDocument", script_params(script.script));
  // Not inherited from the parent session: each session asks for its own child frames.
  commands.emplace_back(
      "Target.setAutoAttach",
      json::object{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  // A page or frame that waits for us has not loaded anything yet; now it may. (Harmless for
  // one that does not wait, such as the browser's first page.)
  commands.emplace_back("Runtime.runIfWaitingForDebugger", json::object{});

  progress->outstanding = static_cast<int>(commands.size());
  for (auto& [method, params] : commands) {
    connection->send(method, std::move(params), session_id,
                     [progress, method = std::string(method)](ProtocolResult result) {
                       if (!result && !progress->failure)
                         progress->failure = method + " failed: " + result.error().message;
                       if (--progress->outstanding == 0 && progress->on_done)
                         progress->on_done(std::move(progress->failure));
                     });
  }
}

std::vector<std::pair<std::string_view, json::object>> ChromiumWebView::naming_commands() const {
  if (listen_key_.empty()) return {};
  // Every request of the page names the web view, for the connection's listener. The browser
  // sets the header last, over any value that the page gave it; it is a header that pages may
  // send cross-origin without a preflight, so their other requests go out as before. The
  // domain reports requests without their bodies and keeps no copy of what they receive.
  std::vector<std::pair<std::string_view, json::object>> commands;
  commands.emplace_back("Network.enable", json::object{{"maxPostDataSize", 1},
                                                       {"maxResourceBufferSize", 0},
                                                       {"maxTotalBufferSize", 0}});
  commands.emplace_back(
      "Network.setExtraHTTPHeaders",
      json::object{
          {"headers", json::object{{DevToolsConnection::webview_key_header, listen_key_}}}});
  return commands;
}

void ChromiumWebView::name_requests(std::string key, std::function<void()> on_done) {
  listen_key_ = std::move(key);
  auto connection = connection_.lock();
  auto outstanding = std::make_shared<std::size_t>(0);
  auto done = std::make_shared<std::function<void()>>(std::move(on_done));
  if (connection && !closed_) {
    for (const auto& session : sessions_)
      for (auto& [method, params] : naming_commands()) {
        ++*outstanding;
        // A frame that went away meanwhile fails its commands; nothing of it is left to name.
        connection->send(method, std::move(params), session, [outstanding, done](ProtocolResult) {
          if (--*outstanding == 0 && *done) (*done)();
        });
      }
  }
  if (*outstanding == 0 && *done) (*done)();
}

void ChromiumWebView::attach_child(const std::string& parent_session, const json::object& params) {
  auto connection = connection_.lock();
  const auto* info = object_member(params, "targetInfo");
  if (!connection || !info) return;
  const std::string child_session = string_member(params, "sessionId");
  const std::string type = string_member(*info, "type");
  const bool waiting = bool_member(params, "waitingForDebugger");
  if (type != "iframe") {
    // Workers and the like: let them run, and leave them alone (through the session that
    // attached them: only it knows them).
    if (waiting) connection->send("Runtime.runIfWaitingForDebugger", {}, child_session);
    connection->send("Target.detachFromTarget", json::object{{"sessionId", child_session}},
                     parent_session);
    return;
  }
  const std::string frame_id = string_member(*info, "targetId");
  sessions_.insert(child_session);
  connection->register_session(child_session, shared_from_this());
  connection->register_frame(frame_id, shared_from_this());
  // A frame that went away while being set up is not an error of the web view.
  set_up_session(child_session, [](std::optional<std::string>) {});
}

// ---- events -------------------------------------------------------------------------------

void ChromiumWebView::handle_event(const ProtocolEvent& event) {
  if (closed_) return;
  if (!question_session_.empty() && event.session_id == question_session_) {
    // The question's window: only its buttons are heard.
    if (event.method == "Runtime.bindingCalled" &&
        string_member(event.params, "name") == answer_binding_name)
      answer_question(string_member(event.params, "payload") == "reload");
    return;
  }
  handle_own_event(event);
  if (on_page_event_ && event.session_id == session_id_ && !closed_) on_page_event_(event);
}

void ChromiumWebView::handle_own_event(const ProtocolEvent& event) {
  const auto& method = event.method;
  const auto& params = event.params;

  if (method == "Runtime.bindingCalled") {
    handle_binding_called(event.session_id, params);
  } else if (method == "Runtime.executionContextCreated") {
    handle_context_created(event.session_id, params);
  } else if (method == "Runtime.executionContextDestroyed") {
    if (auto id = int_member(params, "executionContextId")) {
      context_frames_.erase({event.session_id, *id});
      drag_contexts_.erase({event.session_id, *id});
      if (event.session_id == session_id_ && top_context_ == *id) top_context_.reset();
    }
  } else if (method == "Runtime.executionContextsCleared") {
    std::erase_if(context_frames_,
                  [&](const auto& entry) { return entry.first.first == event.session_id; });
    std::erase_if(drag_contexts_,
                  [&](const auto& entry) { return entry.first == event.session_id; });
    if (event.session_id == session_id_) top_context_.reset();
  } else if (method == "Page.frameNavigated") {
    handle_frame_navigated(params);
  } else if (method == "Page.navigatedWithinDocument") {
    set_frame_url(string_member(params, "frameId"), string_member(params, "url"));
  } else if (method == "Page.frameAttached") {
    if (auto connection = connection_.lock())
      connection->register_frame(string_member(params, "frameId"), shared_from_this());
  } else if (method == "Page.frameDetached") {
    // A frame that moves to another process ("swap") lives on in its own session.
    if (string_member(params, "reason") == "remove") {
      const std::string frame_id = string_member(params, "frameId");
      frame_urls_.erase(frame_id);
      if (auto connection = connection_.lock()) connection->unregister_frame(frame_id);
    }
  } else if (method == "Page.frameStartedNavigating") {
    if (string_member(params, "frameId") != target_id_ || !first_commit_seen_) return;
    const std::string type = string_member(params, "navigationType");
    if (type == "sameDocument" || type == "historySameDocument") return;
    navigating_ = true;
    committed_ = false;
  } else if (method == "Page.frameStoppedLoading") {
    // A navigation that ended without a new document (a 204, a download): the old one stays.
    if (string_member(params, "frameId") != target_id_ || !first_commit_seen_) return;
    if (navigating_ && !committed_) {
      navigating_ = false;
      pump_scripts();
    }
  } else if (method == "Page.javascriptDialogOpening") {
    // With a window the browser shows the dialog itself. Headless, nobody could answer it and
    // the page would stall (the browser claims a handler there too, but it never answers): it
    // is answered as a user who cannot read it would (alert, leaving the page: yes; confirm and
    // prompt: cancel). While it is open the page runs nothing, the probe included: no hang.
    if (event.session_id == session_id_) dialog_open_ = true;
    auto connection = connection_.lock();
    if (!connection || (!connection->options_.headless && bool_member(params, "hasBrowserHandler")))
      return;
    const std::string type = string_member(params, "type");
    connection->send("Page.handleJavaScriptDialog",
                     json::object{{"accept", type == "alert" || type == "beforeunload"}},
                     event.session_id);
  } else if (method == "Page.javascriptDialogClosed") {
    if (event.session_id == session_id_ && std::exchange(dialog_open_, false))
      probe_sent_ = std::chrono::steady_clock::now();
  } else if (method == "Target.attachedToTarget") {
    attach_child(event.session_id, params);
  } else if (method == "Target.detachedFromTarget") {
    forget_session(string_member(params, "sessionId"));
  }
}

void ChromiumWebView::handle_frame_navigated(const json::object& params) {
  const auto* frame = object_member(params, "frame");
  if (!frame) return;
  const std::string frame_id = string_member(*frame, "id");
  std::string url = string_member(*frame, "url") + string_member(*frame, "urlFragment");
  if (frame_id == target_id_) {
    if (!first_commit_seen_) {
      // Commits before our own navigation are those of the boot document.
      if (first_loader_id_.empty() || string_member(*frame, "loaderId") != first_loader_id_) return;
      first_commit_seen_ = true;
      reset_history_ = true;
    }
    committed_ = true;
    dialog_open_ = false;
    top_context_.reset();
    if (ahead_) {
      // The document that one of its calls has begun already.
    } else {
      // A new document: scripts meant for the old ones never run in it, and the host drops
      // what it kept for them before the new document's own scripts can ask for anything.
      ++document_;
      document_mark_.reset();
      drop_other_documents_scripts();
      if (handlers_.new_document) handlers_.new_document();
    }
  }
  if (auto connection = connection_.lock())
    connection->register_frame(frame_id, shared_from_this());
  set_frame_url(frame_id, std::move(url));
}

void ChromiumWebView::handle_announcement(const Announcement& announcement) {
  // Documents before the web view's own first one are the browser's.
  if (!first_commit_seen_) return;
  if (document_mark_ == announcement.mark) {
    // The document that a call began: its context is the top one now.
    if (std::exchange(ahead_, false)) pump_scripts();
    return;
  }
  const bool seen = !seen_marks_.insert(announcement.mark).second;
  // While a document begun by its call waits for its own announcement, the announcements
  // before it are of documents it has replaced.
  if (ahead_) return;
  if (seen && !announcement.restored) return;
  if (!document_mark_ && !seen) {
    // The document that the last commit began.
    document_mark_ = announcement.mark;
    return;
  }
  // Back from the back/forward cache.
  begin_document(announcement.mark);
}

std::optional<DocumentId> ChromiumWebView::document_marked(const std::string& mark) {
  if (document_mark_ == mark) return document_.load();
  if (!seen_marks_.insert(mark).second) return std::nullopt;  // replaced since
  if (!document_mark_ && !ahead_ && first_commit_seen_) {
    // The document that the last commit began, whose announcement is on its way.
    document_mark_ = mark;
    return document_.load();
  }
  // A document whose commit is still on its way: it begins now, so that what its call leaves
  // (a listener) belongs to it and is not dropped when the commit comes.
  ahead_ = true;
  begin_document(mark);
  return document_.load();
}

void ChromiumWebView::begin_document(const std::string& mark) {
  ++document_;
  document_mark_ = mark;
  drop_other_documents_scripts();
  if (handlers_.new_document) handlers_.new_document();
}

void ChromiumWebView::drop_other_documents_scripts() {
  for (auto& script : scripts_)
    if (script.document && *script.document != document_.load() && !script.sent) script.done = true;
  while (!scripts_.empty() && scripts_.front().done) scripts_.pop_front();
}

void ChromiumWebView::set_frame_url(const std::string& frame_id, std::string url) {
  if (frame_id.empty()) return;
  frame_urls_[frame_id] = std::move(url);
}

void ChromiumWebView::handle_context_created(const std::string& session_id,
                                             const json::object& params) {
  const auto* context = object_member(params, "context");
  if (!context) return;
  const auto id = int_member(*context, "id");
  const auto* aux = object_member(*context, "auxData");
  if (!id || !aux) return;
  const std::string frame_id = string_member(*aux, "frameId");
  context_frames_[{session_id, *id}] = frame_id;
  if (string_member(*aux, "type") == "isolated" && string_member(*context, "name") == drag_world)
    drag_contexts_.insert({session_id, *id});
  if (session_id != session_id_ || frame_id != target_id_ || !bool_member(*aux, "isDefault"))
    return;
  // The main world of the top document. While a navigation is under way, only the context of
  // the committed new document counts (the browser may make a short-lived one before it).
  if (navigating_ && !committed_) return;
  top_context_ = *id;
  navigating_ = false;
  committed_ = false;
  if (std::exchange(reset_history_, false)) {
    // One history entry, so that the boot document cannot be gone back to. (The browser takes
    // this only once the new document is live, not at its commit.)
    send_page_command("Page.resetNavigationHistory", {});
  }
  pump_scripts();
}

void ChromiumWebView::handle_binding_called(const std::string& session_id,
                                            const json::object& params) {
  const std::string name = string_member(params, "name");
  const auto context = int_member(params, "executionContextId");
  if (!context) return;
  if (name == drag_binding_name) {
    handle_drag_report(session_id, *context, string_member(params, "payload"));
    return;
  }
  if (name != binding_name) return;
  const auto frame = context_frames_.find({session_id, *context});
  if (frame == context_frames_.end()) return;  // a document we cannot name: dropped
  const std::string payload = string_member(params, "payload");
  if (payload.empty()) return;

  // Only the top document speaks for the web view: it alone may close the window, and only its
  // posted messages reach the host. A frame's message is dropped, not run: the host answers by
  // scripts in the top document, so a frame's call would take effect while its answer went to
  // a document that never asked.
  if (session_id != session_id_ || frame->second != target_id_) return;
  if (payload[0] == 'c') {
    if (on_close_request_)
      on_close_request_();
    else
      close();
    return;
  }
  if (payload[0] != 'm') return;
  if (auto announced = announced_document(std::string_view(payload).substr(1), document_key_))
    return handle_announcement(*announced);
  if (!handlers_.posted_message) return;
  // Only the current document's main world: a message of a document already replaced would be
  // taken as a call of its successor.
  if (!top_context_ || *context != *top_context_) return;
  const auto url = frame_urls_.find(frame->second);
  if (url == frame_urls_.end()) return;
  handlers_.posted_message(url->second, payload.substr(1));
}

void ChromiumWebView::handle_request_paused(const json::object& params) {
  auto connection = connection_.lock();
  if (!connection) return;
  const std::string request_id = string_member(params, "requestId");
  auto fail = [&] {
    connection->send("Fetch.failRequest",
                     json::object{{"requestId", request_id}, {"errorReason", "Failed"}});
  };
  const auto* request = object_member(params, "request");
  if (!request || closed_) return fail();
  const auto target = http_to_scheme(string_member(*request, "url"), scheme_names_);
  if (!target) return fail();
  auto handler = std::find_if(handlers_.schemes.begin(), handlers_.schemes.end(),
                              [&](const auto& entry) { return entry.first == target->scheme; });
  if (handler == handlers_.schemes.end() || !handler->second) return fail();

  SchemeRequest scheme_request;
  scheme_request.method = string_member(*request, "method");
  scheme_request.uri = target->uri;
  if (const auto* headers = object_member(*request, "headers"))
    for (const auto& [name, value] : *headers)
      if (value.is_string())
        scheme_request.headers.add(std::string(name), std::string(value.as_string()));
  if (const auto* entries = request->if_contains("postDataEntries");
      entries && entries->is_array()) {
    for (const auto& entry : entries->as_array()) {
      if (!entry.is_object()) continue;
      // Decoded from the event's own text: a body of megabytes is not copied first.
      std::string_view text;
      if (const auto* value = entry.as_object().if_contains("bytes"); value && value->is_string())
        text = value->as_string();
      auto bytes = base64_decode(text);
      if (!bytes) return fail();
      if (scheme_request.body.empty())
        scheme_request.body = std::move(*bytes);
      else
        scheme_request.body += *bytes;
    }
  } else if (bool_member(*request, "hasPostData")) {
    // The browser did not hand over the body (it does not for streamed bodies): the handler
    // must not see the request as if it had none.
    return fail();
  }

  SchemeResponder responder = [weak = std::weak_ptr<CommandChannel>(connection->channel()),
                               request_id, answered = false](SchemeResponse response) mutable {
    if (std::exchange(answered, true)) return;
    auto owner = weak.lock();
    if (!owner) return;
    if (response.status < 100 || response.status > 599) {
      owner->send("Fetch.failRequest",
                  json::object{{"requestId", request_id}, {"errorReason", "Failed"}});
      return;
    }
    json::array headers;
    for (const auto& [name, value] : response.headers)
      headers.push_back(json::object{{"name", name}, {"value", value}});
    owner->send_with_bytes("Fetch.fulfillRequest",
                           json::object{{"requestId", request_id},
                                        {"responseCode", response.status},
                                        {"responsePhrase", reason_phrase(response.status)},
                                        {"responseHeaders", std::move(headers)}},
                           "body", response.bytes());
  };
  handler->second(std::move(scheme_request), std::move(responder));
}

bool ChromiumWebView::handles_scheme(std::string_view scheme) const {
  return std::any_of(handlers_.schemes.begin(), handlers_.schemes.end(),
                     [&](const auto& entry) { return entry.first == scheme && entry.second; });
}

void ChromiumWebView::handle_listened_request(const std::string& scheme, SchemeRequest request,
                                              SchemeResponder respond) {
  auto handler = std::find_if(handlers_.schemes.begin(), handlers_.schemes.end(),
                              [&](const auto& entry) { return entry.first == scheme; });
  if (closed_ || handler == handlers_.schemes.end() || !handler->second)
    return respond(SchemeListener::no_answer());
  handler->second(std::move(request), std::move(respond));
}

void ChromiumWebView::handle_detached(const std::string& session_id) {
  if (!question_session_.empty() && session_id == question_session_) {
    // The user closed the question's window: as good as waiting.
    question_session_.clear();
    question_target_.clear();
    if (auto connection = connection_.lock()) connection->unregister_session(session_id);
    answer_question(false);
  } else if (session_id == session_id_)
    mark_closed(true);
  else
    forget_session(session_id);
}

void ChromiumWebView::forget_session(const std::string& session_id) {
  if (!sessions_.erase(session_id)) return;
  std::erase_if(context_frames_,
                [&](const auto& entry) { return entry.first.first == session_id; });
  std::erase_if(drag_contexts_, [&](const auto& entry) { return entry.first == session_id; });
  if (auto connection = connection_.lock()) connection->unregister_session(session_id);
}

void ChromiumWebView::mark_closed(bool notify) {
  if (closed_) return;
  auto self = shared_from_this();  // the connection may hold the last reference
  closed_ = true;
  scripts_.clear();
  end_probe();
  ticker_.request_stop();
  question_ = nullptr;
  close_question_window();
  if (auto connection = connection_.lock()) {
    for (const auto& session : sessions_) connection->unregister_session(session);
    connection->unregister_frame(target_id_);
    for (const auto& [frame, url] : frame_urls_) connection->unregister_frame(frame);
    connection->webview_closed(this);
  }
  sessions_.clear();
  context_frames_.clear();
  drag_contexts_.clear();
  drag_reports_.clear();
  if (auto done = std::exchange(on_set_up_, nullptr)) done("the page went away");
  if (notify && on_closed_) on_closed_();
}

// ---- files dragged over the page ----------------------------------------------------------

void ChromiumWebView::handle_drag_report(const std::string& session_id, std::int64_t context,
                                         std::string_view payload) {
  // Only the drag world of the top document speaks for the web view.
  if (!drag_contexts_.contains({session_id, context}) || session_id != session_id_) return;
  const auto frame = context_frames_.find({session_id, context});
  if (frame == context_frames_.end() || frame->second != target_id_) return;
  boost::system::error_code ec;
  const json::value parsed = json::parse(payload, ec);
  if (ec || !parsed.is_object()) return;
  const auto& report = parsed.as_object();
  const std::string type = string_member(report, "type");
  auto coordinate = [&](std::string_view key) {
    const auto* value = report.if_contains(key);
    if (!value) return 0.0;
    if (value->is_double()) return value->as_double();
    if (value->is_int64()) return static_cast<double>(value->as_int64());
    return 0.0;
  };
  const window_event::DragPosition position{coordinate("x"), coordinate("y")};
  const std::uint64_t serial = next_drag_serial_++;
  if (type == "enter") {
    // The browser shows a page the files only when they are dropped: an entering drag is known
    // to carry files, not which.
    drag_reports_.push_back({serial, window_event::DragEnter{{}, position}, true});
  } else if (type == "over") {
    drag_reports_.push_back({serial, window_event::DragOver{position}, true});
  } else if (type == "leave") {
    drag_reports_.push_back({serial, window_event::DragLeave{}, true});
  } else if (type == "drop") {
    const auto drop = int_member(report, "drop");
    if (!drop) return;
    drag_reports_.push_back({serial, window_event::DragDrop{{}, position}, false});
    resolve_drop(session_id, context, *drop, serial);
  } else {
    return;
  }
  flush_drag_reports();
}

// The dropped files are File objects of the drag world; the browser names the file behind
// each. Files that it cannot name (none that a drop brings) are left out. Three steps: the
// array of files, its elements, the path of each.
void ChromiumWebView::resolve_drop(std::string session_id, std::int64_t context, std::int64_t drop,
                                   std::uint64_t report) {
  auto connection = connection_.lock();
  if (!connection) return;
  connection->send(
      "Runtime.evaluate",
      json::object{{"expression", "__lumerikTakeDrop(" + std::to_string(drop) + ")"},
                   {"contextId", context},
                   {"objectGroup", drop_object_group}},
      session_id, [weak = weak_from_this(), session_id, report](ProtocolResult result) {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        const json::object* value = result ? object_member(*result, "result") : nullptr;
        self->list_dropped_files(session_id, report,
                                 value ? string_member(*value, "objectId") : "");
      });
}

void ChromiumWebView::list_dropped_files(const std::string& session_id, std::uint64_t report,
                                         const std::string& array_id) {
  auto connection = connection_.lock();
  if (!connection || array_id.empty()) return drop_resolved(report, {});
  connection->send(
      "Runtime.getProperties", json::object{{"objectId", array_id}, {"ownProperties", true}},
      session_id, [weak = weak_from_this(), session_id, report](ProtocolResult properties) {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        // The array's elements by index; its other own properties (length) are not files.
        std::map<std::uint64_t, std::string> files;
        if (properties)
          if (const auto* list = properties->if_contains("result"); list && list->is_array())
            for (const auto& entry : list->as_array()) {
              if (!entry.is_object()) continue;
              const std::string name = string_member(entry.as_object(), "name");
              if (name.empty() || name.size() > 9 ||
                  name.find_first_not_of("0123456789") != std::string::npos)
                continue;
              const auto* file = object_member(entry.as_object(), "value");
              const std::string id = file ? string_member(*file, "objectId") : std::string();
              if (!id.empty()) files[std::stoull(name)] = id;
            }
        std::vector<std::string> ids;
        for (auto& [index, id] : files) ids.push_back(std::move(id));
        self->name_dropped_files(session_id, report, std::move(ids));
      });
}

void ChromiumWebView::name_dropped_files(const std::string& session_id, std::uint64_t report,
                                         std::vector<std::string> file_ids) {
  struct Names {
    std::vector<std::string> paths;
    std::size_t outstanding = 0;
  };
  auto names = std::make_shared<Names>();
  names->paths.resize(file_ids.size());
  names->outstanding = file_ids.size();
  auto finish = [weak = weak_from_this(), report, names] {
    auto self = weak.lock();
    if (!self) return;
    self->send_page_command("Runtime.releaseObjectGroup",
                            json::object{{"objectGroup", drop_object_group}});
    std::vector<std::string> paths;
    for (auto& path : names->paths)
      if (!path.empty()) paths.push_back(std::move(path));
    self->drop_resolved(report, std::move(paths));
  };
  auto connection = connection_.lock();
  if (!connection || file_ids.empty()) return finish();
  for (std::size_t i = 0; i < file_ids.size(); ++i)
    connection->send("DOM.getFileInfo", json::object{{"objectId", file_ids[i]}}, session_id,
                     [names, i, finish](ProtocolResult info) {
                       if (info) names->paths[i] = string_member(*info, "path");
                       if (--names->outstanding == 0) finish();
                     });
}

void ChromiumWebView::drop_resolved(std::uint64_t report, std::vector<std::string> paths) {
  if (closed_) return;
  auto it = std::find_if(drag_reports_.begin(), drag_reports_.end(),
                         [&](const auto& r) { return r.serial == report; });
  if (it == drag_reports_.end()) return;
  if (auto* drop = std::get_if<window_event::DragDrop>(&it->event)) drop->paths = std::move(paths);
  it->ready = true;
  flush_drag_reports();
}

void ChromiumWebView::flush_drag_reports() {
  auto self = shared_from_this();  // a listener may close the web view
  while (!closed_ && !drag_reports_.empty() && drag_reports_.front().ready) {
    const WindowEvent event = std::move(drag_reports_.front().event);
    drag_reports_.pop_front();
    if (on_drag_) on_drag_(event);
  }
}

// ---- navigation and closing ----------------------------------------------------------------

void ChromiumWebView::navigate(const std::string& url) {
  if (first_navigation_sent_) {
    send_page_command("Page.navigate", json::object{{"url", http_form(url)}});
    return;
  }
  // The first navigation: its commit is the first of the web view's own documents.
  first_navigation_sent_ = true;
  send_page_command("Page.navigate", json::object{{"url", http_form(url)}},
                    [weak = weak_from_this()](ProtocolResult result) {
                      auto self = weak.lock();
                      if (!self) return;
                      std::optional<std::string> failure;
                      if (!result)
                        failure = "could not navigate: " + result.error().message;
                      else
                        self->first_loader_id_ = string_member(*result, "loaderId");
                      if (auto done = std::exchange(self->on_set_up_, nullptr))
                        done(std::move(failure));
                    });
}

void ChromiumWebView::reload() {
  if (closed_) return;
  end_probe();
  // Scripts wait for the new document, as they do during any navigation.
  navigating_ = true;
  committed_ = false;
  top_context_.reset();
  send_page_command("Page.reload", json::object{});
}

void ChromiumWebView::show_document(std::string html) {
  if (closed_) return;
  end_probe();
  navigating_ = true;
  committed_ = false;
  top_context_.reset();
  send_page_command("Page.navigate", json::object{{"url", "data:text/html;charset=utf-8;base64," +
                                                              base64_encode(html)}});
}

void ChromiumWebView::report_failure(const ProcessFailure& failure) {
  if (handlers_.process_failed) handlers_.process_failed(failure);
}

void ChromiumWebView::handle_crash(bool top, std::string status, std::int64_t code) {
  if (closed_) return;
  if (top) {
    // The document and its context went with the renderer: nothing more runs in them.
    probe_awaited_.reset();
    unresponsive_ = false;
    dialog_open_ = false;
    top_context_.reset();
    navigating_ = true;
    committed_ = false;
  }
  report_failure(
      {top ? ProcessFailureKind::renderer_exited : ProcessFailureKind::frame_renderer_exited,
       std::move(status), code});
}

// ---- a page that does not answer ---------------------------------------------------------

void ChromiumWebView::start_probe() {
  if (ticker_.joinable() || liveness_.interval.count() <= 0) return;
  // The thread only keeps time: each tick is a task of the main thread, which owns every state.
  ticker_ = std::jthread([this, weak = weak_from_this(), loop = loop_,
                          interval = liveness_.interval](std::stop_token stop) {
    std::unique_lock lock(ticker_mutex_);
    while (!ticker_wake_.wait_for(lock, stop, interval, [] { return false; }) &&
           !stop.stop_requested())
      loop->post([weak] {
        if (auto self = weak.lock()) self->probe_tick();
      });
  });
}

void ChromiumWebView::probe_tick() {
  if (closed_) return;
  // Only a loaded page is asked; a page on its way to its next document is not held to it.
  const bool loaded = top_context_ && !navigating_ && !dialog_open_;
  if (probe_awaited_) {
    if (loaded && !unresponsive_ &&
        std::chrono::steady_clock::now() - probe_sent_ >= liveness_.limit) {
      unresponsive_ = true;
      report_failure({ProcessFailureKind::renderer_unresponsive, "not answering", std::nullopt});
    }
    return;
  }
  if (!loaded) return;
  const std::uint64_t probe = next_probe_++;
  probe_awaited_ = probe;
  probe_sent_ = std::chrono::steady_clock::now();
  send_page_command("Runtime.evaluate", json::object{{"expression", "0"}, {"returnByValue", true}},
                    [weak = weak_from_this(), probe](ProtocolResult result) {
                      if (auto self = weak.lock()) self->probe_answered(probe, result);
                    });
}

void ChromiumWebView::probe_answered(std::uint64_t probe, const ProtocolResult& result) {
  if (closed_ || probe_awaited_ != probe) return;
  // Without the browser, nobody answered; any other answer, an error too, came from the page's
  // renderer.
  if (!result && result.error().code == pipe_closed_code) return;
  probe_awaited_.reset();
  if (std::exchange(unresponsive_, false))
    report_failure({ProcessFailureKind::renderer_responsive, "answering again", std::nullopt});
}

void ChromiumWebView::end_probe() {
  // A renderer busy with a script runs no navigation either; the script is stopped, as the
  // browser's own hang dialog does, so that the new document comes.
  if (std::exchange(unresponsive_, false) && !closed_)
    send_page_command("Runtime.terminateExecution", {});
  probe_awaited_.reset();
}

void ChromiumWebView::ask_wait_or_reload(std::function<void(bool reload)> answer) {
  if (closed_) return;
  withdraw_question();
  question_ = std::move(answer);
  auto connection = connection_.lock();
  if (connection && !connection->options_.headless) return open_question_window();
  std::fprintf(stderr, "web view `%s`: %s\n", label_.c_str(), std::string(question_text).c_str());
  std::fflush(stderr);
}

void ChromiumWebView::withdraw_question() {
  if (!question_) return;
  question_ = nullptr;
  close_question_window();
}

void ChromiumWebView::answer_question(bool reload) {
  auto answer = std::exchange(question_, nullptr);
  close_question_window();
  if (answer) answer(reload);
}

void ChromiumWebView::open_question_window() {
  auto connection = connection_.lock();
  if (!connection) return;
  connection->send("Target.createTarget",
                   json::object{{"url", "data:text/html;charset=utf-8;base64," +
                                            base64_encode(std::string(question_head) +
                                                          std::string(question_text) +
                                                          std::string(question_buttons))},
                                {"newWindow", true},
                                {"width", 460},
                                {"height", 170}},
                   {}, [weak = weak_from_this()](ProtocolResult result) {
                     if (auto self = weak.lock()) self->question_window_created(result);
                   });
}

void ChromiumWebView::question_window_created(const ProtocolResult& result) {
  auto connection = connection_.lock();
  const std::string target = result ? string_member(*result, "targetId") : std::string();
  if (!connection || target.empty()) return;
  if (closed_ || !question_ || !question_target_.empty()) {
    // Withdrawn while the window was on its way, or another one shows it already.
    connection->send("Target.closeTarget", json::object{{"targetId", target}});
    return;
  }
  question_target_ = target;
  connection->take_page(target, [weak = weak_from_this(), target](const std::string& session) {
    auto self = weak.lock();
    auto browser = self ? self->connection_.lock() : nullptr;
    if (!browser) return;
    if (self->question_target_ != target) {
      browser->send("Target.closeTarget", json::object{{"targetId", target}});
      return;
    }
    // Its buttons answer through a binding of that window alone.
    self->question_session_ = session;
    browser->register_session(session, self);
    browser->send("Runtime.enable", {}, session);
    browser->send("Runtime.addBinding", json::object{{"name", answer_binding_name}}, session);
    browser->send("Runtime.runIfWaitingForDebugger", {}, session);
  });
}

void ChromiumWebView::close_question_window() {
  auto connection = connection_.lock();
  if (!connection) return;
  if (!question_session_.empty()) connection->unregister_session(question_session_);
  if (!question_target_.empty())
    connection->send("Target.closeTarget", json::object{{"targetId", question_target_}});
  question_session_.clear();
  question_target_.clear();
}

std::string ChromiumWebView::http_form(const std::string& url) const {
  // The browser knows the custom schemes only in their HTTP form.
  for (const auto& scheme : scheme_names_)
    if (url.starts_with(scheme + "://")) return scheme_to_http(url, scheme);
  return url;
}

void ChromiumWebView::close() {
  auto connection = connection_.lock();
  if (!connection || closed_) return;
  // The owner of its handlers may be gone before the browser reports the page detached: from
  // now on the listener hands the page's requests to nobody.
  connection->stop_listening(this);
  if (target_id_.empty()) return;
  // The web view ends when the browser reports the page detached.
  connection->send("Target.closeTarget", json::object{{"targetId", target_id_}});
}

// ---- scripts ------------------------------------------------------------------------------

void ChromiumWebView::evaluate_script(std::string script) {
  loop_->post([weak = weak_from_this(), script = std::move(script)]() mutable {
    if (auto self = weak.lock()) self->queue_script(std::move(script), std::nullopt);
  });
}

void ChromiumWebView::evaluate_script_in(DocumentId document, std::string script) {
  loop_->post([weak = weak_from_this(), document, script = std::move(script)]() mutable {
    if (auto self = weak.lock()) self->queue_script(std::move(script), document);
  });
}

void ChromiumWebView::queue_script(std::string script, std::optional<DocumentId> document) {
  if (closed_) return;
  if (document && *document != document_.load()) return;  // its document is gone
  scripts_.push_back({std::move(script), document, next_serial_++, false, false});
  pump_scripts();
}

void ChromiumWebView::pump_scripts() {
  if (closed_ || !top_context_ || navigating_ || resend_) return;
  auto connection = connection_.lock();
  if (!connection) return;
  for (auto& script : scripts_) {
    if (script.sent || script.done) continue;
    // The top context is not yet known to be that of the document that a call began; the
    // scripts after this one wait with it, to run in order.
    if (script.document && ahead_) break;
    script.sent = true;
    ++in_flight_;
    // Sent into one document: a script never runs in a later document than it was sent to.
    connection->send("Runtime.evaluate",
                     json::object{{"expression", script.source},
                                  {"contextId", *top_context_},
                                  {"objectGroup", script_object_group}},
                     session_id_,
                     [weak = weak_from_this(), serial = script.serial](ProtocolResult result) {
                       if (auto self = weak.lock()) self->script_answered(serial, result);
                     });
  }
}

void ChromiumWebView::script_answered(std::uint64_t serial, const ProtocolResult& result) {
  if (closed_) return;
  --in_flight_;
  auto it = std::find_if(scripts_.begin(), scripts_.end(),
                         [&](const auto& s) { return s.serial == serial; });
  if (it != scripts_.end()) {
    // A document that was gone before the script reached it: the script did not run, and runs
    // in the next document. Scripts sent after it went to the same document and fail alike.
    if (!result && result.error().message.find("Cannot find context") != std::string::npos) {
      // One bound to a document goes nowhere else.
      if (it->document)
        it->done = true;
      else
        it->sent = false;
      resend_ = true;
    } else {
      it->done = true;  // ran (an exception thrown by the script is the page's business)
      if (result)
        if (const auto* value = object_member(*result, "result");
            value && value->contains("objectId"))
          release_results_ = true;
    }
  }
  while (!scripts_.empty() && scripts_.front().done) scripts_.pop_front();
  if (in_flight_ == 0) {
    resend_ = false;
    if (scripts_.empty()) {
      // Objects that scripts returned are kept by the browser until released; nobody wants them.
      if (std::exchange(release_results_, false))
        send_page_command("Runtime.releaseObjectGroup",
                          json::object{{"objectGroup", script_object_group}});
      return;
    }
    pump_scripts();
  }
}

}  // namespace lumerik::shell::chromium
