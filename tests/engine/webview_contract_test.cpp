// The web view's script-order contract in the real engine: each reporting script posts its
// name to the host, and a new document is a navigation to the next page of a loopback server.

#include "tests/contract/webview_contract.h"

#include <filesystem>

#include "shell/chromium/devtools_connection.h"
#include "shell/try.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"

namespace lumerik::shell::contract {
namespace {

using namespace std::chrono_literals;

class ChromiumWebViewMaker {
 public:
  ~ChromiumWebViewMaker() {
    webview_.reset();
    backend_.reset();  // ends the browser
    if (!data_folder_.empty()) std::filesystem::remove_all(data_folder_);
  }

  std::optional<std::string> unavailable() {
    if (!std::filesystem::exists(options_.executable))
      return "no Chromium at " + options_.executable.string();
    return std::nullopt;
  }

  std::expected<WebViewPtr, std::string> create() {
    data_folder_ = tests::make_temporary_folder("lumerik-engine");
    if (data_folder_.empty()) return std::unexpected("no temporary folder");
    options_.user_data_folder = data_folder_ / "profile";
    options_.headless = true;
    options_.timeout = 20s;
    backend_ = LUMERIK_TRY(chromium::DevToolsConnection::start(loop_, options_));
    server_.page("/", "<title>first</title>");
    server_.page("/next", "<title>next</title>");
    chromium::WebViewOptions options;
    options.label = options.window_label = "main";
    options.url = server_.url("127.0.0.1", "/");
    options.handlers.posted_message = [this](const std::string&, std::string message) {
      reports_.push_back(std::move(message));
    };
    options.handlers.new_document = [this] { ++documents_; };
    webview_ = LUMERIK_TRY(backend_->create_webview(std::move(options)));
    // A script bound to the blank page before the first document would be dropped with it.
    if (!loop_.run_for([&] { return documents_ > 0; }, 15s))
      return std::unexpected("the first document did not come");
    return webview_;
  }

  std::string reporting(const std::string& name) {
    return "chrome.webview.postMessage('" + name + "')";
  }

  void begin_document() {
    const DocumentId before = webview_->document();
    webview_->evaluate_script("location.href = '/next'");
    EXPECT_TRUE(loop_.run_for([&] { return webview_->document() != before; }, 15s))
        << "no new document came";
  }

  std::vector<std::string> reports(std::size_t count) {
    loop_.run_for([&] { return reports_.size() >= count; }, 15s);
    // A script that should not have run would come right behind the last one awaited.
    loop_.run_for([] { return false; }, 100ms);
    return reports_;
  }

 private:
  chromium::ChromiumEventLoop loop_;
  chromium::BrowserOptions options_ = chromium::BrowserOptions::from_environment({});
  std::filesystem::path data_folder_;
  std::shared_ptr<chromium::DevToolsConnection> backend_;
  std::shared_ptr<chromium::ChromiumWebView> webview_;
  tests::LoopbackServer server_;
  std::vector<std::string> reports_;
  int documents_ = 0;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ChromiumWebView, WebViewContract,
                               ::testing::Types<ChromiumWebViewMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
