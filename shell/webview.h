#pragma once
// The web view as the portable core sees it, and the registry of the live ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/scheme.h"

namespace lumerik::shell {

// What the core hands a backend when it creates a web view: the handlers of its custom schemes
// and of the strings that its pages post.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;
using PostedMessageHandler =
    std::function<void(const std::string& document_url, std::string message)>;
// Asked on the main thread before each navigation of a web view, with the URL as the engine
// reports it; false cancels the navigation.
using NavigationHook = std::function<bool(const std::string& url)>;
// Told on the main thread when a new top-level document has replaced the web view's last one,
// before any script of the new document runs.
using NewDocumentHook = std::function<void()>;

// Numbers the top-level documents of one web view in the order in which they come.
using DocumentId = std::uint64_t;

// What happened to an engine process behind a web view.
enum class ProcessFailureKind {
  renderer_exited,        // the page's renderer is gone: the page is blank
  renderer_unresponsive,  // the page's renderer stopped answering
  renderer_responsive,    // ... and answers again
  frame_renderer_exited,  // a child frame's renderer is gone; the page itself stays
  browser_exited,         // the browser is gone; the backend starts a new one and loads the page
  browser_lost,           // a new browser could not be started; the user has been told
};

struct ProcessFailure {
  ProcessFailureKind kind = ProcessFailureKind::renderer_exited;
  // In the engine's words, or the backend's: "crashed", "killed", "out of memory", ...
  std::string reason;
  std::optional<std::int64_t> exit_code;  // none when the engine does not say
};

// Told on the main thread of each failure of the web view's engine processes. What the web view
// does about it is the hook's to ask (reload, show_document, ask_wait_or_reload), except that
// the backend itself replaces a browser that is gone.
using ProcessFailedHook = std::function<void(const ProcessFailure&)>;

class WebView;
// Told on the main thread when the backend has put a new web view in this one's place, after
// its browser was started again: the same label, scripts and handlers; it loads the page next.
using ReplacedHook = std::function<void(std::shared_ptr<WebView> replacement)>;

// A script that runs at the start of every new document of a web view, before the page's own.
struct InitScript {
  std::string script;
  bool main_frame_only = false;
  friend bool operator==(const InitScript&, const InitScript&) = default;
};

struct WebViewHandlers {
  std::vector<std::pair<std::string, SchemeHandler>> schemes;  // scheme name -> handler
  // Scheme name -> its check of a request's head. A scheme without one takes every request
  // whole. A backend that is handed whole requests may ignore them: the handler refuses the
  // same requests.
  std::vector<std::pair<std::string, SchemeHeadCheck>> scheme_head_checks;
  PostedMessageHandler posted_message;
  NavigationHook navigation;  // none: every navigation proceeds
  NewDocumentHook new_document;
  ProcessFailedHook process_failed;  // none: failures are not acted on
  ReplacedHook replaced;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Queues a script for the current document. Callable from any thread; the scripts of one
  // web view run in the order in which they were queued.
  virtual void evaluate_script(std::string script) = 0;

  // The top-level document that is current now. Any thread.
  virtual DocumentId document() const = 0;
  // Queues a script for the top-level document `document` only: if another document has come
  // by the time the script would run, it is dropped. Any thread; ordered with evaluate_script.
  virtual void evaluate_script_in(DocumentId document, std::string script) = 0;
  // The top-level document marked `mark` (shell/document_mark.h), for a keyed call that it
  // made: a mark not seen before begins a new current document, the call having overtaken the
  // document's announcement; nothing when that document has been replaced. Main thread.
  virtual std::optional<DocumentId> document_marked(const std::string& mark) = 0;
  // The web view itself, where this one stands for it (see DocumentWebView).
  virtual const WebView& underlying() const { return *this; }

  // What the host does after a failure of the web view's engine. Main thread; a backend that
  // cannot do one of them does nothing.
  // Loads the current page again, with a new renderer when the old one is gone.
  virtual void reload() {}
  // Replaces the page with a document made of `html`, which has no bridge to the host.
  virtual void show_document(std::string html) { (void)html; }
  // Asks the user whether to wait for a page that does not answer or to reload it; `answer`
  // gets true for reload, at most once. A question that is withdrawn is never answered.
  virtual void ask_wait_or_reload(std::function<void(bool reload)> answer) { (void)answer; }
  virtual void withdraw_question() {}
};

using WebViewPtr = std::shared_ptr<WebView>;
class WebViewRegistry;

// One top-level document of a web view, seen as a web view: what a call of that document is
// given, so that every script evaluated on its behalf (its reply, the messages of its channels,
// its listeners' registration) reaches that document and never a later one.
class DocumentWebView final : public WebView {
 public:
  DocumentWebView(WebViewPtr webview, DocumentId document)
      : webview_(std::move(webview)), document_(document) {}

  const std::string& label() const override { return webview_->label(); }
  const std::string& window_label() const override { return webview_->window_label(); }
  void evaluate_script(std::string script) override {
    webview_->evaluate_script_in(document_, std::move(script));
  }
  DocumentId document() const override { return document_; }
  void evaluate_script_in(DocumentId document, std::string script) override {
    if (document == document_) webview_->evaluate_script_in(document, std::move(script));
  }
  std::optional<DocumentId> document_marked(const std::string& mark) override {
    return webview_->document_marked(mark);
  }
  const WebView& underlying() const override { return webview_->underlying(); }

 private:
  WebViewPtr webview_;
  DocumentId document_;
};

// `webview` bound to the top-level document that is current now.
WebViewPtr current_document(WebViewPtr webview);

// `webview` bound to the document of a keyed call: the one that `mark` names (see
// WebView::document_marked), or without a mark (a child frame's call) the current one. Nothing
// when that document has been replaced. Main thread.
WebViewPtr calling_document(WebViewPtr webview, const std::optional<std::string>& mark);

// Whether `webview` (or the document it stands for) is still what `registry` has under its
// label: the same web view, and the same top-level document.
bool is_current(const WebViewRegistry& registry, const WebView& webview);

// The live web views by label. Thread-safe.
class WebViewRegistry {
 public:
  // Replaces a web view of the same label.
  void add(WebViewPtr webview);
  // Returns the removed web view, if there was one.
  WebViewPtr remove(std::string_view label);
  WebViewPtr find(std::string_view label) const;
  std::vector<WebViewPtr> all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<WebViewPtr> webviews_;
};

}  // namespace lumerik::shell
