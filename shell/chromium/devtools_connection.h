#pragma once
// The Linux backend's connection to its browser: one Chromium browser driven over its DevTools
// pipe, whose pages are the host's web views.
//
// Threads: the pipe's reader thread posts every event and every reply to the main thread's
// event loop, in arrival order; all routing and all web view state live on the main thread.
// Commands may be sent from any thread.

#include <sys/types.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/chromium/browser_process.h"
#include "shell/chromium/devtools_pipe.h"
#include "shell/chromium/event_loop.h"
#include "shell/chromium/scheme_listener.h"
#include "shell/chromium/webview.h"

namespace lumerik::shell::chromium {

struct BrowserOptions {
  std::filesystem::path executable = default_executable;
  std::filesystem::path user_data_folder;  // the web view's data folder; created when missing
  bool headless = true;
  // Arguments added to the browser's command line.
  std::vector<std::string> browser_arguments = {
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
      "--autoplay-policy=no-user-gesture-required"};
  // Custom schemes whose requests come to a loopback server of the connection (see
  // shell/chromium/scheme_listener.h) instead of through the DevTools pipe: bodies and answers
  // travel as plain bytes, where the pipe carries them as base64 inside JSON messages.
  std::vector<std::string> listened_schemes = {"ipc"};
  // How long start() and create_webview() wait for the browser.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);

  static constexpr std::string_view default_executable = "/usr/lib/chromium/chromium";

  // The stand-in's own knobs, read from the environment like WebView2's loader reads its
  // variables: LUMERIK_CHROMIUM names the browser binary; LUMERIK_HEADLESS=1 forces headless
  // mode, which is also chosen when there is no display (neither DISPLAY nor WAYLAND_DISPLAY).
  static BrowserOptions from_environment(std::filesystem::path user_data_folder);
};

// The sending half of the connection. Scheme responders on other threads hold it, not the
// connection: it owns the pipe and none of the main thread's state, so whichever thread lets go of
// it last may end it.
class CommandChannel {
 public:
  explicit CommandChannel(ChromiumEventLoop& loop) : loop_(loop) {}

  // Any thread; `on_reply`, if given, runs on the main thread. Once the pipe is gone the reply
  // is a `pipe_closed_code` error.
  void send(std::string_view method, boost::json::object params, std::string_view session_id = {},
            ReplyHandler on_reply = {});
  // See DevToolsPipe::send_with_bytes.
  void send_with_bytes(std::string_view method, boost::json::object params, std::string_view name,
                       std::string_view bytes, std::string_view session_id = {},
                       ReplyHandler on_reply = {});
  void open(std::unique_ptr<DevToolsPipe> pipe);
  std::unique_ptr<DevToolsPipe> take();

 private:
  ReplyHandler on_main_thread(ReplyHandler on_reply);

  ChromiumEventLoop& loop_;
  std::shared_mutex mutex_;  // senders against take()
  std::unique_ptr<DevToolsPipe> pipe_;
};

class DevToolsConnection : public std::enable_shared_from_this<DevToolsConnection> {
 public:
  // Starts the browser and waits (running the loop's tasks) until it answers. Main thread. The
  // loop must outlive the connection and its web views.
  static std::expected<std::shared_ptr<DevToolsConnection>, std::string> start(
      ChromiumEventLoop& loop, BrowserOptions options);

  // Ends the browser: closes the pipe, waits a moment for it to quit, kills it otherwise.
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Creates a web view on a page of the browser: sets up its sessions, scripts and schemes, then
  // starts the navigation to its URL, if it has one. Waits (running the loop's tasks) until the
  // set-up has been accepted. Main thread.
  std::expected<std::shared_ptr<ChromiumWebView>, std::string> create_webview(
      WebViewOptions options);

  // Called on the main thread when the browser went away on its own (crash, killed, quit).
  void set_on_browser_gone(std::function<void()> on_gone) { on_gone_ = std::move(on_gone); }
  bool browser_alive() const { return alive_; }
  pid_t browser_pid() const { return process_ ? process_->pid() : -1; }
  // How the browser ended, once shutdown() has reaped it.
  std::optional<int> browser_wait_status() const {
    return process_ ? process_->wait_status() : std::nullopt;
  }
  // Windows that pages tried to open and that were closed before they showed.
  int refused_windows() const { return refused_windows_; }
  ChromiumEventLoop& loop() { return loop_; }
  // The server of the listened schemes' requests; none when no scheme is listened to.
  const SchemeListener* listener() const { return listener_.get(); }
  // The request header that names the web view of a listened request, and its value for
  // `webview` (empty when the web view has no handler of a listened scheme, and for the first web
  // view that has one, whose requests go unnamed while no other web view listens).
  static constexpr std::string_view webview_key_header = "Content-Language";
  std::string webview_key(const ChromiumWebView& webview) const;
  const std::shared_ptr<CommandChannel>& channel() const { return channel_; }

  // Ends the browser now. Idempotent; web views are not notified.
  void shutdown();

  // Sends a command from any thread; `on_reply`, if given, runs on the main thread.
  void send(std::string_view method, boost::json::object params, std::string_view session_id = {},
            ReplyHandler on_reply = {});

 private:
  friend class ChromiumWebView;

  DevToolsConnection(ChromiumEventLoop& loop, BrowserOptions options);

  void handle_event(ProtocolEvent event);
  void handle_page_attached(const boost::json::object& params);
  void handle_request_paused(const boost::json::object& params);
  void handle_pipe_closed();
  void handle_target_crashed(const boost::json::object& params);
  void claim_page(const std::shared_ptr<ChromiumWebView>& webview, std::string target_id,
                  std::string session_id);
  void enable_scheme_interception(const WebViewHandlers& handlers);
  std::expected<void, std::string> start_listener();
  // A second web view listens: the first one, unnamed so far, is named.
  void name_first_webview();

  // Used by the web views.
  void register_session(const std::string& session_id, const std::shared_ptr<ChromiumWebView>&);
  void unregister_session(const std::string& session_id);
  void register_frame(const std::string& frame_id, const std::shared_ptr<ChromiumWebView>&);
  void unregister_frame(const std::string& frame_id);
  void webview_closed(const ChromiumWebView* webview);
  // The listener takes no more requests for the web view.
  void stop_listening(const ChromiumWebView* webview);
  // A page that a web view opened for itself (the question about a page that does not
  // answer): once the browser has attached it, `on_attached` gets its session, and the page
  // waits for that session's Runtime.runIfWaitingForDebugger.
  void take_page(const std::string& target_id,
                 std::function<void(const std::string& session_id)> on_attached);

  struct UnclaimedPage {
    std::string target_id;
    std::string session_id;
  };

  ChromiumEventLoop& loop_;
  BrowserOptions options_;
  // The web views that the listener's requests name, shared with the listener's thread.
  struct ListenedViews;
  std::shared_ptr<ListenedViews> listened_views_;
  std::unique_ptr<SchemeListener> listener_;
  std::optional<BrowserProcess> process_;
  std::shared_ptr<CommandChannel> channel_;
  bool alive_ = true;
  bool shut_down_ = false;
  std::function<void()> on_gone_;
  int refused_windows_ = 0;

  bool unnamed_given_ = false;  // the first listening web view has been created
  std::set<std::string> intercepted_schemes_;
  std::vector<std::shared_ptr<ChromiumWebView>> webviews_;  // the open ones
  std::map<std::string, std::weak_ptr<ChromiumWebView>> sessions_;
  std::map<std::string, std::weak_ptr<ChromiumWebView>> frames_;
  // Pages of the browser that no web view has taken yet: the first page, and pages created for
  // a web view whose creation reply has not come back.
  std::deque<UnclaimedPage> unclaimed_pages_;
  std::map<std::string, std::weak_ptr<ChromiumWebView>> awaited_targets_;
  std::map<std::string, std::function<void(const std::string&)>> taken_pages_;
  bool first_page_taken_ = false;
  std::weak_ptr<ChromiumWebView> awaiting_first_page_;
};

}  // namespace lumerik::shell::chromium
