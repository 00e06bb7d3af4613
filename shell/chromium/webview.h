#pragma once
// A web view of the Linux host: one page of the Chromium browser, with its child frames.
//
// The page reaches the host's custom scheme `x` as http://x.localhost/...; each such request
// reaches the scheme's handler (on the main thread) as x://localhost/... with a responder that
// answers it from any thread. The listened schemes' requests come by the connection's loopback
// server, named by the web view's key; the others are paused and answered over the pipe. Strings
// that the top document posts with window.chrome.webview.postMessage reach the posted-message
// handler with that document's URL, which the browser (not the page) names; what child frames post
// is dropped.

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/chromium/devtools_pipe.h"
#include "shell/chromium/event_loop.h"
#include "shell/document_mark.h"
#include "shell/webview.h"
#include "shell/window_events.h"

namespace lumerik::shell::chromium {

class DevToolsConnection;
class ChromiumWebView;

// How the host notices a page that stopped answering (a script in an endless loop, a renderer
// that is stuck): every `interval` while a page is loaded, it evaluates a trivial expression in
// the page's main world; an answer that has not come after `limit` makes the page unresponsive
// until it comes. The renderer runs such an expression only between the page's own tasks.
struct LivenessProbe {
  static constexpr std::chrono::milliseconds default_interval = std::chrono::seconds(2);
  static constexpr std::chrono::milliseconds default_limit = std::chrono::seconds(5);
  std::chrono::milliseconds interval = default_interval;
  std::chrono::milliseconds limit = default_limit;
};

struct WebViewOptions {
  std::string label;
  std::string window_label;
  std::string url;  // empty: the page stays blank until the first navigate()
  // In the order in which they run. Like the Windows web view, every script runs in every
  // document, child frames included: main_frame_only is kept with the script, not obeyed.
  std::vector<InitScript> init_scripts;
  WebViewHandlers handlers;
  // Main thread, once: the page closed its window (window.close()), or the page went away
  // (the browser ended). Not called when the host itself shuts the connection down.
  std::function<void()> on_closed;
  // Main thread: the top document called window.close(). When set, its owner decides what
  // happens (the host's window keeps its window and lets only the web view go); when not, the
  // page is closed.
  std::function<void()> on_close_request;
  // Main thread, once: the page has been attached and its set-up commands are on their way.
  // Commands that the owner sends to the page now go out behind them, so the answers come
  // while the set-up is still being waited for rather than after it.
  std::function<void(ChromiumWebView&)> on_attached;
  // Main thread: every event of the page's top session (console messages among them), after
  // the web view has seen it.
  std::function<void(const ProtocolEvent&)> on_page_event;
  // Files dragged over the top document are the host's: the page does not see the drag, the
  // browser does not open a dropped file, and each step reaches `on_drag` (main thread, in the
  // order of the steps) with positions in physical pixels of the page. Off: the browser's own
  // handling stays.
  bool drag_drop = true;
  std::function<void(const WindowEvent&)> on_drag;
  LivenessProbe liveness;
};

class ChromiumWebView final : public WebView, public std::enable_shared_from_this<ChromiumWebView> {
 public:
  ChromiumWebView(std::weak_ptr<DevToolsConnection> connection, ChromiumEventLoop& loop,
                  WebViewOptions options);
  ~ChromiumWebView() override;

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  // Any thread. Scripts run in the top document in the order of the calls; a script queued
  // while a new document is on its way waits for that document.
  void evaluate_script(std::string script) override;
  DocumentId document() const override { return document_.load(); }
  // As evaluate_script, for one top-level document only: dropped once another has begun.
  void evaluate_script_in(DocumentId document, std::string script) override;
  // Main thread. A document begins at its commit, or earlier where one of its calls comes
  // before the commit: the calls come by the listener, the commits by the pipe.
  std::optional<DocumentId> document_marked(const std::string& mark) override;

  // Main thread.
  bool is_open() const { return !closed_; }
  // The URL of the top document (empty before the first one committed).
  std::string url() const;
  // The browser's id of the page (also its top frame's); empty before the page is attached.
  const std::string& target_id() const { return target_id_; }
  // A URL of one of the web view's custom schemes is taken in its HTTP form. Main thread.
  void navigate(const std::string& url);
  // Closes the page as if it had called window.close().
  void close();
  // Whether the web view has a handler for the scheme.
  bool handles_scheme(std::string_view scheme) const;
  // A request of one of its schemes that came through the connection's listener, with its URI in
  // the scheme's own form. Main thread.
  void handle_listened_request(const std::string& scheme, SchemeRequest request,
                               SchemeResponder respond);
  // Sends a command to the page's top session; the reply comes on the main thread.
  void send_page_command(std::string_view method, boost::json::object params,
                         ReplyHandler on_reply = {});

  // After a failure of the page's engine (main thread): the page loads again, in a new renderer
  // when its own is gone; or a document of the host's own takes its place, as a data URL.
  void reload() override;
  void show_document(std::string html) override;
  // Tells the host's failure hook. Main thread.
  void report_failure(const ProcessFailure& failure);
  // The question about a page that does not answer: with a display, a small window of the
  // browser with "Wait" and "Reload"; headless, a line on standard error, open until withdrawn
  // or answered through answer_question. Main thread.
  void ask_wait_or_reload(std::function<void(bool reload)> answer) override;
  void withdraw_question() override;
  // Answers the open question as its buttons do; nothing when none is open. Main thread.
  void answer_question(bool reload);

 private:
  friend class DevToolsConnection;

  struct PendingScript {
    std::string source;
    std::optional<DocumentId> document;  // none: whichever top document is current
    std::uint64_t serial = 0;
    bool sent = false;
    bool done = false;
  };

  // Called by the connection, main thread.
  void attach(std::string target_id, std::string session_id);
  void handle_event(const ProtocolEvent& event);
  void handle_own_event(const ProtocolEvent& event);
  void handle_request_paused(const boost::json::object& params);
  void handle_detached(const std::string& session_id);
  // The renderer of the top document (or of a child frame) is gone. `status` and `code` as the
  // browser reports them.
  void handle_crash(bool top, std::string status, std::int64_t code);
  void mark_closed(bool notify);

  void set_up_session(const std::string& session_id,
                      std::function<void(std::optional<std::string>)> on_done);
  // The commands that make a session's requests carry listen_key_.
  std::vector<std::pair<std::string_view, boost::json::object>> naming_commands() const;
  // Gives the web view `key` and has every session of it send it from now on; `on_done` runs
  // once the browser has taken it (or failed to) in every session.
  void name_requests(std::string key, std::function<void()> on_done);
  void attach_child(const std::string& parent_session, const boost::json::object& params);
  void handle_binding_called(const std::string& session_id, const boost::json::object& params);
  void handle_drag_report(const std::string& session_id, std::int64_t context,
                          std::string_view payload);
  void resolve_drop(std::string session_id, std::int64_t context, std::int64_t drop,
                    std::uint64_t report);
  void list_dropped_files(const std::string& session_id, std::uint64_t report,
                          const std::string& array_id);
  void name_dropped_files(const std::string& session_id, std::uint64_t report,
                          std::vector<std::string> file_ids);
  void drop_resolved(std::uint64_t report, std::vector<std::string> paths);
  void flush_drag_reports();
  void handle_context_created(const std::string& session_id, const boost::json::object& params);
  void handle_frame_navigated(const boost::json::object& params);
  void set_frame_url(const std::string& frame_id, std::string url);
  void forget_session(const std::string& session_id);
  std::string http_form(const std::string& url) const;

  void handle_announcement(const Announcement& announcement);
  // A new current document, begun by its mark (main thread).
  void begin_document(const std::string& mark);
  // Scripts bound to a document other than the current one never run.
  void drop_other_documents_scripts();

  void queue_script(std::string script, std::optional<DocumentId> document);
  void pump_scripts();
  void script_answered(std::uint64_t serial, const ProtocolResult& result);

  void start_probe();
  void probe_tick();
  void probe_answered(std::uint64_t probe, const ProtocolResult& result);
  // Forgets the probe in flight: the page is going, by a crash, a close or a new document that
  // the host asked for. A page that has stopped answering has its script stopped first, so that
  // the renderer takes the navigation.
  void end_probe();
  void open_question_window();
  void question_window_created(const ProtocolResult& result);
  void close_question_window();

  std::weak_ptr<DevToolsConnection> connection_;
  ChromiumEventLoop* loop_;  // outlives the connection and its web views
  std::string label_;
  std::string window_label_;
  std::string initial_url_;
  std::vector<InitScript> init_scripts_;
  WebViewHandlers handlers_;
  std::vector<std::string> scheme_names_;  // those of handlers_.schemes
  std::function<void()> on_closed_;
  std::function<void()> on_close_request_;
  std::function<void(const ProtocolEvent&)> on_page_event_;
  std::function<void(ChromiumWebView&)> on_attached_;
  // Set by the connection while it waits for the creation: called once the page's set-up has been
  // accepted (no value) or has failed (the failure).
  std::function<void(std::optional<std::string>)> on_set_up_;

  // Set by the connection when the web view's requests of listened schemes come by its listener
  // and must be told from another web view's: the value that the browser adds to each request of
  // the page to name the web view.
  std::string listen_key_;
  std::string target_id_;  // also the id of the top frame
  std::string session_id_;
  std::set<std::string> sessions_;  // the top session and those of out-of-process frames
  bool closed_ = false;
  // The first navigation, to the web view's URL: until it commits, the commits of the page's
  // boot document are not the web view's.
  std::string first_loader_id_;
  bool first_navigation_sent_ = false;
  bool first_commit_seen_ = false;
  bool reset_history_ = false;

  std::map<std::string, std::string> frame_urls_;  // frame id -> URL of its document
  std::map<std::pair<std::string, std::int64_t>, std::string>
      context_frames_;  // (session, context) -> frame
  // The contexts of the host's own drag world, which page scripts cannot reach.
  std::set<std::pair<std::string, std::int64_t>> drag_contexts_;

  // Drag steps in the order in which the page saw them; a drop waits for its paths, and the
  // steps after it wait for the drop.
  struct DragReport {
    std::uint64_t serial = 0;
    WindowEvent event;
    bool ready = true;
  };
  bool drag_drop_ = true;
  std::function<void(const WindowEvent&)> on_drag_;
  std::deque<DragReport> drag_reports_;
  std::uint64_t next_drag_serial_ = 1;

  // Scripts for the top document. `top_context_` is the main world of the current top
  // document; while a navigation is under way (`navigating_`) new scripts wait for the next
  // document, which is known to have come once `committed_` and its context was created.
  std::deque<PendingScript> scripts_;
  // Counts the web view's own top-level documents; advanced on the main thread at each commit,
  // or before it by a call of the new document (see document_marked).
  std::atomic<DocumentId> document_{0};
  // The secret with which documents announce their marks (see shell/document_mark.h), the mark
  // of the current document once it is known, and every mark seen.
  std::string document_key_;
  std::optional<std::string> document_mark_;
  std::set<std::string> seen_marks_;
  // The current document was begun by a call before its commit and announcement came by the
  // pipe: the next commit is its own, and scripts bound to it wait for its announcement, which
  // tells that its context is the top one.
  bool ahead_ = false;
  std::optional<std::int64_t> top_context_;
  bool navigating_ = true;  // the first document is on its way from the start
  bool committed_ = false;
  std::uint64_t next_serial_ = 1;
  int in_flight_ = 0;
  bool resend_ = false;
  bool release_results_ = false;  // a script returned an object that the browser keeps  // a sent
                                  // script found its document gone; the rest wait for answers

  // The liveness probe (main thread); the ticker thread only posts its ticks to the loop.
  LivenessProbe liveness_;
  std::uint64_t next_probe_ = 1;
  std::optional<std::uint64_t> probe_awaited_;
  std::chrono::steady_clock::time_point probe_sent_;
  bool unresponsive_ = false;  // reported, and not answered since
  bool dialog_open_ = false;   // the page shows alert(), confirm() or prompt()
  // The open question: its answer, and the window that shows it (with a display).
  std::function<void(bool reload)> question_;
  std::string question_target_;
  std::string question_session_;
  std::mutex ticker_mutex_;
  std::condition_variable_any ticker_wake_;
  std::jthread ticker_;  // last: stopped before what it waits on goes
};

}  // namespace lumerik::shell::chromium
