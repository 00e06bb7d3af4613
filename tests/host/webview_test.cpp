// The web view's script-order contract on the in-memory backend, whose web view records each
// script that it would run.

#include "shell/headless/backend.h"
#include "shell/try.h"
#include "tests/contract/webview_contract.h"

namespace lumerik::shell::contract {
namespace {

// Supplies the contract suite with a web view on a fresh in-memory backend. The view stays null
// until create has run, so begin_document and reports rely on create being called first.
struct HeadlessWebViewMaker {
  headless::HeadlessBackend backend;
  std::shared_ptr<headless::HeadlessWebView> view;

  // Returning no reason means this maker never reports itself unavailable.
  std::optional<std::string> unavailable() { return std::nullopt; }
  std::expected<WebViewPtr, std::string> create() {
    WindowSettings window_settings;
    window_settings.label = "main";
    WebViewSettings webview_settings;
    webview_settings.label = "main";
    LUMERIK_TRY(backend.create_window(window_settings, std::move(webview_settings),
                                      [](const WindowEvent&) { return false; }));
    // The backend is fresh, so the window just created is the only one, at index 0.
    view = backend.windows()[0]->webview();
    return view;
  }
  // Returns the name unchanged, so what the suite expects back from reports is the plain name.
  std::string reporting(const std::string& name) { return name; }
  void begin_document() { view->begin_document(); }
  std::vector<std::string> reports(std::size_t count) {
    // Waits at most five seconds for count recorded scripts.
    return view->wait_for_scripts(count, std::chrono::seconds(5));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessWebView, WebViewContract,
                               ::testing::Types<HeadlessWebViewMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
