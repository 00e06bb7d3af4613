#pragma once
// The Linux host's backend of the seam: its windows are windows of one Chromium browser, each
// showing one page of it that is the window's web view.
//
// What a browser window can and cannot be told over the DevTools protocol decides how close
// it comes to a native window:
// - size and position: set through the browser's window bounds, once the frame that the
//   browser draws around the page has been measured, so the page gets the configured inner
//   size, centred on the screen's work area;
// - minimum and maximum size: the protocol has no way to set them; they limit the size the
//   window is given at creation only;
// - title: the browser shows the page's document title; the window's title (for the window
//   queries) is the configured one;
// - the window queries: bounds and state are asked of the browser each time; the scale factor
//   is the page's device pixel ratio when the window was placed; toggling maximisation goes
//   through the browser's window bounds;
// - closing: the browser closes its window without asking anyone, so a close from the window's
//   own close button cannot be prevented; the host still raises the close request (answers
//   are ignored), then the window's end. A close that the host itself asks for
//   (request_close) goes through the close request first and can be prevented.
// - the page's own window.close() lets only the web view go: the page is emptied, the window
//   stays.
// - files dragged over the page: the page's document tells the host (see the web view), so
//   a drag is seen only while it is over the top document, not over a child frame; the
//   browser names the files only once they are dropped, so an entering drag comes with no
//   paths and the drop with all of them. Drags without files stay the page's, except that
//   one that nobody on the page accepts is refused rather than opened in the page's place.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/chromium/devtools_connection.h"
#include "shell/chromium/event_loop.h"
#include "shell/chromium/webview.h"
#include "shell/chromium/window_queries.h"
#include "shell/window.h"

namespace lumerik::shell::chromium {

// The web view data folder when a window names none: the application identifier inside the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path default_data_folder(std::string_view identifier);

// A run that reports what its page did, for machines without a screen: the page's console
// messages and uncaught errors go to standard output; once the page logs `finished_message`,
// or after `timeout`, a screenshot of the page is written and the window is closed.
struct ReportOptions {
  std::filesystem::path screenshot;
  std::chrono::milliseconds timeout = std::chrono::seconds(30);

  static constexpr std::string_view finished_message = "report: done";
};

// The first words of what the user is told when a browser that went away cannot be started
// again; the reason follows.
inline constexpr std::string_view browser_lost_message =
    "The browser that shows Lumerik Studio stopped and could not be started again:";

struct BackendOptions {
  // The browser's knobs; its data folder comes from the first window's web view.
  BrowserOptions browser;
  std::filesystem::path default_data_folder;
  std::optional<ReportOptions> report;
  // How each window's web view notices a page that stopped answering.
  LivenessProbe liveness;

  // The environment's knobs, like WebView2's loader variables: those of BrowserOptions, and
  // LUMERIK_REPORT (the screenshot file of a report run) with LUMERIK_REPORT_SECONDS.
  static BackendOptions from_environment(std::string_view identifier);
};

class ChromiumWindow final : public Window, public std::enable_shared_from_this<ChromiumWindow> {
 public:
  // The desktop must outlive the window.
  ChromiumWindow(WindowSettings settings, WindowEventHandler on_event,
                 std::weak_ptr<DevToolsConnection> browser, const FixedDesktop& desktop);

  const std::string& label() const override { return settings_.label; }
  std::vector<WebViewPtr> webviews() const override;
  std::string title() const override { return settings_.title; }
  // The page's device pixel ratio when the window was placed.
  double scale_factor() const override { return scale_factor_; }
  // Asks the browser (waiting for it); when it cannot tell, the last answer stands.
  WindowGeometry geometry() const override;
  WindowFlags flags() const override;
  Theme theme() const override;
  std::optional<WebViewBounds> webview_bounds(std::string_view webview_label) const override;
  // Reports the new inner size once the browser has changed the window.
  void set_maximized(bool maximized) override;
  void destroy() override;

  // Main thread. The host asks to close the window, as its close button would: the close
  // request goes out first, and the window closes unless it was prevented. Returns whether it
  // closed.
  bool request_close();

  const WindowSettings& settings() const { return settings_; }
  bool destroyed() const { return destroyed_; }
  const std::shared_ptr<ChromiumWebView>& webview() const { return webview_; }

 private:
  friend class ChromiumBackend;

  // Asks the browser for the window of the page and the page for its metrics as soon as the
  // page is attached: the answers come with those of the page's set-up, and place() finds
  // them there instead of asking one after the other. Main thread.
  void ask_for_placement(ChromiumWebView& webview);
  // Gives the window its configured size and place, from the answers asked for early when
  // they are in, else asking again. Main thread, waits for the browser. Returns the screen
  // that the page is on.
  std::expected<Monitor, std::string> place(ChromiumEventLoop& loop,
                                            std::chrono::milliseconds timeout);
  void page_closed(const std::function<void()>& webview_closed);
  // The browser's window now, else the last one it told.
  const BrowserWindow& browser_window() const;
  void page_close_request(const std::function<void()>& webview_closed);

  WindowSettings settings_;
  WindowEventHandler on_event_;
  std::weak_ptr<DevToolsConnection> browser_;
  const FixedDesktop& desktop_;
  std::shared_ptr<ChromiumWebView> webview_;
  // What the web view was made with, to make it again in a new browser.
  WebViewOptions webview_options_;
  std::string url_;
  bool webview_gone_ = false;
  bool destroyed_ = false;
  struct PlacementAnswers {
    std::optional<ProtocolResult> window;   // Browser.getWindowForTarget
    std::optional<ProtocolResult> metrics;  // the page's metrics script
  };
  std::shared_ptr<PlacementAnswers> placement_answers_;
  mutable BrowserWindow window_;
  FrameSize frame_;
  double scale_factor_ = 1;
};

class ChromiumBackend final : public Backend {
 public:
  explicit ChromiumBackend(BackendOptions options);
  // Ends the browser.
  ~ChromiumBackend() override;
  ChromiumBackend(const ChromiumBackend&) = delete;
  ChromiumBackend& operator=(const ChromiumBackend&) = delete;

  // The loop belongs to the host, which outlives the application built on it, so that the
  // browser is ended before the loop its pipe posts to.
  std::unique_ptr<EventLoop> create_event_loop() override;
  FixedDesktop& desktop() override { return desktop_; }
  std::expected<WindowPtr, std::string> create_window(const WindowSettings& window,
                                                      WebViewSettings webview,
                                                      WindowEventHandler on_event) override;

  // Runs the task on the main thread. Any thread; false before the loop exists or after it
  // ended.
  bool post(Task task);
  // Main thread.
  std::shared_ptr<ChromiumWindow> window(std::string_view label) const;
  const std::shared_ptr<DevToolsConnection>& browser() const { return browser_; }

 private:
  std::expected<void, std::string> start_browser(const std::filesystem::path& data_folder,
                                                 const WebViewSettings& webview);
  void report_event(const std::shared_ptr<ChromiumWindow>& window, const ProtocolEvent& event);
  // The browser went away by itself: a new one is started with the same data folder and
  // options, and each open window gets a new web view that loads its page again. When that
  // fails, the user is told and the windows' web views report that the browser is lost.
  void restart_browser();
  void finish_report(const std::shared_ptr<ChromiumWindow>& window, bool finished);

  BackendOptions options_;
  std::unique_ptr<ChromiumEventLoop> loop_;
  std::atomic<ChromiumEventLoop*> loop_for_posts_ = nullptr;
  std::shared_ptr<DevToolsConnection> browser_;
  std::filesystem::path browser_data_folder_;
  BrowserOptions browser_options_;  // those the browser was started with
  FixedDesktop desktop_;
  bool screen_measured_ = false;
  std::vector<std::shared_ptr<ChromiumWindow>> windows_;
  bool report_finished_ = false;
  // Ends a report run that the page never finishes.
  std::mutex timer_mutex_;
  std::condition_variable_any timer_wake_;
  std::jthread report_timer_;
};

}  // namespace lumerik::shell::chromium
