#pragma once
// The web view as the portable core sees it, and the registry of the live ones.

#include <functional>
#include <memory>
#include <mutex>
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

// A script that runs at the start of every new document of a web view, before the page's own.
struct InitScript {
  std::string script;
  bool main_frame_only = false;
  friend bool operator==(const InitScript&, const InitScript&) = default;
};

struct WebViewHandlers {
  std::vector<std::pair<std::string, SchemeHandler>> schemes;  // scheme name -> handler
  PostedMessageHandler posted_message;
  NavigationHook navigation;  // none: every navigation proceeds
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Queues a script for the current document. Callable from any thread; the scripts of one
  // web view run in the order in which they were queued.
  virtual void evaluate_script(std::string script) = 0;
};

using WebViewPtr = std::shared_ptr<WebView>;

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
