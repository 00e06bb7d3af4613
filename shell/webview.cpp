/*
 * Keeps the live web views by label under one mutex, and binds a web view to one top-level
 * document by wrapping it in a DocumentWebView. is_current checks either kind against the registry
 * by comparing the web view each stands for and its document.
 */
#include "shell/webview.h"

#include <algorithm>

namespace lumerik::shell {

void WebViewRegistry::add(WebViewPtr webview) {
  std::lock_guard lock(mutex_);
  // This keeps at most one entry per label: the old one is dropped and the new one goes last.
  std::erase_if(webviews_, [&](const WebViewPtr& w) { return w->label() == webview->label(); });
  webviews_.push_back(std::move(webview));
}

WebViewPtr WebViewRegistry::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(webviews_.begin(), webviews_.end(),
                         [&](const WebViewPtr& w) { return w->label() == label; });
  if (it == webviews_.end()) return nullptr;
  WebViewPtr removed = std::move(*it);
  webviews_.erase(it);
  return removed;
}

WebViewPtr WebViewRegistry::find(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : webviews_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<WebViewPtr> WebViewRegistry::all() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can walk the list and call into web views without holding the lock.
  return webviews_;
}

WebViewPtr current_document(WebViewPtr webview) {
  if (!webview) return webview;
  // The document is read once here, so later navigations do not move the binding.
  const DocumentId document = webview->document();
  return std::make_shared<DocumentWebView>(std::move(webview), document);
}

WebViewPtr calling_document(WebViewPtr webview, const std::optional<std::string>& mark) {
  // A call without a mark, or with a null web view, falls back to current_document, which returns
  // null for null.
  if (!webview || !mark) return current_document(std::move(webview));
  const auto document = webview->document_marked(*mark);
  if (!document) return nullptr;
  return std::make_shared<DocumentWebView>(std::move(webview), *document);
}

bool is_current(const WebViewRegistry& registry, const WebView& webview) {
  const WebViewPtr registered = registry.find(webview.label());
  // Comparing underlying() addresses lets a DocumentWebView match the plain web view it wraps,
  // while a different web view registered under the same label fails.
  return registered && &registered->underlying() == &webview.underlying() &&
         registered->document() == webview.document();
}

}  // namespace lumerik::shell
