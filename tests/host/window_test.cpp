// The window contract on the in-memory backend.

#include "shell/headless/backend.h"
#include "tests/contract/window_contract.h"

namespace lumerik::shell::contract {
namespace {

// Gives the contract suite windows on its own in-memory backend, each created with a web view
// labelled "main". The caller's event handler is passed straight through to the backend, and
// dark_mode always answers true.
struct HeadlessWindowMaker {
  static constexpr const char* webview = "main";
  headless::HeadlessBackend backend;
  bool dark_mode() { return true; }
  std::expected<WindowPtr, std::string> create(const WindowSettings& settings,
                                               WindowEventHandler on_event) {
    WebViewSettings webview_settings;
    webview_settings.label = webview;
    return backend.create_window(settings, std::move(webview_settings), std::move(on_event));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessWindow, WindowContract,
                               ::testing::Types<HeadlessWindowMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
