/*
 * Runs every window of the application as a page of a single Chromium browser driven over the
 * DevTools protocol. The first create_window starts the browser, so create_event_loop must come
 * before it. Each window is then measured and sized by ChromiumWindow::place, and its URL is
 * loaded only afterwards, in a posted task. The backend keeps the loop, the browser connection,
 * the shared desktop and the list of windows that every step reads. When the browser exits on its
 * own, restart_browser starts another one from the saved options and rebuilds each open window's
 * web view. In a report run, console output and uncaught errors go to standard output, and the run
 * ends with a screenshot and the window's close.
 */
#include "shell/chromium/backend.h"

#include <pwd.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/chromium/base64.h"
#include "shell/fatal.h"
#include "shell/try.h"

namespace lumerik::shell::chromium {
namespace json = boost::json;

namespace {

// The application's loop as the core sees it; the loop itself stays with the host.
class HostLoop final : public EventLoop {
 public:
  // Holds only a reference, so the ChromiumEventLoop owned by the backend must outlive this
  // wrapper; every call is passed straight through.
  explicit HostLoop(ChromiumEventLoop& loop) : loop_(loop) {}
  bool post(Task task) override { return loop_.post(std::move(task)); }
  int run(std::function<void(RunEvent)> on_event) override {
    return loop_.run(std::move(on_event));
  }
  void exit(int code) override { loop_.exit(code); }
  bool exit_requested() override { return loop_.exit_requested(); }

 private:
  ChromiumEventLoop& loop_;
};

// An unset variable and one set to the empty string both give null, so callers test for null only.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Sends a command through `send` and runs the loop until its reply is there.
ProtocolResult call(ChromiumEventLoop& loop, std::chrono::milliseconds timeout,
                    const std::function<void(ReplyHandler)>& send) {
  // The slot is shared with the handler, so a reply that arrives after a timeout still writes into
  // live memory instead of into this returned frame.
  auto reply = std::make_shared<std::optional<ProtocolResult>>();
  send([reply](ProtocolResult result) { *reply = std::move(result); });
  // Code 0 marks the timeout, since no browser reply produced it.
  if (!loop.run_for([&] { return reply->has_value(); }, timeout))
    return std::unexpected(ProtocolError{0, "the browser did not answer in time"});
  return std::move(**reply);
}

// Boost.JSON keeps a number as int64, uint64 or double depending on how it was written, so all
// three are accepted; strings, null and the rest count as no number.
std::optional<double> number(const json::value& value) {
  if (value.is_int64()) return static_cast<double>(value.as_int64());
  if (value.is_uint64()) return static_cast<double>(value.as_uint64());
  if (value.is_double()) return value.as_double();
  return std::nullopt;
}

// What the page knows of its window and screen, in CSS pixels of zoom 1, that is, in the
// device-independent pixels of the browser's window bounds.
constexpr std::string_view metrics_script =
    "[innerWidth, innerHeight, devicePixelRatio, screen.availLeft, screen.availTop,"
    " screen.availWidth, screen.availHeight, screen.width, screen.height]";
// Must equal the number of entries in metrics_script; page_metrics rejects an array of any other
// length.
constexpr std::size_t metrics_count = 9;

struct PageMetrics {
  double inner_width = 0;
  double inner_height = 0;
  double scale = 1;
  PixelRect work_area;
  PixelRect screen;  // a page does not see where its screen lies: taken at the origin
};

// Any miss (no result object, a thrown exception, not exactly nine entries, or a non-number among
// them) gives nullopt, which place() treats as a reason to ask again.
std::optional<PageMetrics> page_metrics(const json::object& reply) {
  const auto* result = reply.if_contains("result");
  if (!result || !result->is_object() || reply.contains("exceptionDetails")) return std::nullopt;
  const auto* value = result->as_object().if_contains("value");
  if (!value || !value->is_array() || value->as_array().size() != metrics_count)
    return std::nullopt;
  double n[metrics_count];
  for (std::size_t i = 0; i < metrics_count; ++i) {
    auto v = number(value->as_array()[i]);
    if (!v) return std::nullopt;
    n[i] = *v;
  }
  // A device pixel ratio of 0 or less falls back to 1, so later scaling never collapses every
  // rectangle to zero.
  PageMetrics metrics{n[0], n[1], n[2] > 0 ? n[2] : 1, {}, {}};
  // The work area comes as an origin and a size and becomes edges, with fractions truncated:
  // availLeft 0, availTop 27, availWidth 1920 and availHeight 1053 give {0, 27, 1920, 1080}.
  const auto left = static_cast<std::int32_t>(n[3]);
  const auto top = static_cast<std::int32_t>(n[4]);
  metrics.work_area = {left, top, left + static_cast<std::int32_t>(n[5]),
                       top + static_cast<std::int32_t>(n[6])};
  metrics.screen = {0, 0, static_cast<std::int32_t>(n[7]), static_cast<std::int32_t>(n[8])};
  return metrics;
}

// One console argument as the console shows it.
std::string console_text(const json::value& arg) {
  // The checks run in order: a value first (a string as it stands, anything else serialized, so 42
  // gives "42"), then a description (objects and errors), then the bare type such as "undefined",
  // and otherwise empty.
  if (!arg.is_object()) return {};
  const auto& object = arg.as_object();
  if (const auto* value = object.if_contains("value")) {
    if (value->is_string()) return std::string(value->as_string());
    return json::serialize(*value);
  }
  if (const auto* description = object.if_contains("description");
      description && description->is_string())
    return std::string(description->as_string());
  if (const auto* type = object.if_contains("type"); type && type->is_string())
    return std::string(type->as_string());
  return {};
}

// The flush after each line lets a reader on a pipe see report lines while the run is still going,
// not only when the process ends.
void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Each edge is multiplied and rounded to the nearest integer: at scale 1.25, 1920 becomes 2400 and
// 27 becomes 34 (33.75 rounded).
PixelRect scaled(const PixelRect& r, double scale) {
  auto at = [scale](std::int32_t v) {
    return static_cast<std::int32_t>(std::llround(static_cast<double>(v) * scale));
  };
  return {at(r.left), at(r.top), at(r.right), at(r.bottom)};
}

// Adds a feature to the browser's disabled ones: to the last --disable-features switch (the
// one that the browser reads), else in a switch of its own.
void disable_feature(std::vector<std::string>& arguments, std::string_view feature) {
  // The search runs from the back so that the last matching switch is the one extended.
  constexpr std::string_view prefix = "--disable-features=";
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
    if (it->starts_with(prefix)) {
      // A comma goes in only when the switch already lists a feature: "--disable-features=A"
      // becomes "…=A,RenderDocument", while a bare "--disable-features=" gets no leading comma.
      if (it->size() > prefix.size()) *it += ',';
      *it += feature;
      return;
    }
  arguments.push_back(std::string(prefix) + std::string(feature));
}

// Splits on whitespace only; quotes are kept as part of the words, so no argument can contain a
// space.
std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

// XDG_DATA_HOME counts only when it is an absolute path. Otherwise HOME is used, then the user's
// passwd entry, then the current folder, each followed by .local/share. With HOME=/home/u and
// identifier "app", the result is /home/u/.local/share/app.
std::filesystem::path default_data_folder(std::string_view identifier) {
  std::filesystem::path base;
  if (const char* data_home = environment("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = environment("HOME");
    if (!home)
      if (const passwd* entry = ::getpwuid(::getuid())) home = entry->pw_dir;
    base = std::filesystem::path(home ? home : ".") / ".local" / "share";
  }
  return base / identifier;
}

// A report run exists only when LUMERIK_REPORT is set and not empty. A LUMERIK_REPORT_SECONDS that
// does not parse to a positive number keeps the 30-second default.
BackendOptions BackendOptions::from_environment(std::string_view identifier) {
  BackendOptions options;
  options.browser = BrowserOptions::from_environment({});
  options.default_data_folder = chromium::default_data_folder(identifier);
  if (const char* screenshot = environment("LUMERIK_REPORT")) {
    ReportOptions report;
    report.screenshot = screenshot;
    if (const char* seconds = environment("LUMERIK_REPORT_SECONDS"))
      if (const long n = std::strtol(seconds, nullptr, 10); n > 0)
        report.timeout = std::chrono::seconds(n);
    options.report = std::move(report);
  }
  return options;
}

// ---- window -------------------------------------------------------------------------------

ChromiumWindow::ChromiumWindow(WindowSettings settings, WindowEventHandler on_event,
                               std::weak_ptr<DevToolsConnection> browser,
                               const FixedDesktop& desktop)
    : settings_(std::move(settings)),
      on_event_(std::move(on_event)),
      browser_(std::move(browser)),
      desktop_(desktop) {}

// Falls back to the cached window_ when the window is destroyed, has no page, or the browser is
// gone or dead. A successful query updates the cache, which is mutable because of this; a failed
// query leaves the last answer in place.
const BrowserWindow& ChromiumWindow::browser_window() const {
  if (destroyed_ || !webview_) return window_;
  auto browser = browser_.lock();
  if (!browser || !browser->browser_alive()) return window_;
  if (auto now = query_browser_window(*browser, webview_->target_id()); now) window_ = *now;
  return window_;
}

// Goes through browser_window, so each call may wait for the browser; scale and frame are the
// values place() measured.
WindowGeometry ChromiumWindow::geometry() const {
  return window_geometry(browser_window(), scale_factor_, frame_);
}

WindowFlags ChromiumWindow::flags() const {
  return window_flags(browser_window(), settings_);
}

// A theme set on the window wins; otherwise the desktop's theme applies.
Theme ChromiumWindow::theme() const {
  return settings_.theme.value_or(desktop_.theme);
}

// A window holds a single web view, so only the label of the first open one matches. Its bounds
// fill the whole inner area from the origin, and an emptied window reports none.
std::optional<WebViewBounds> ChromiumWindow::webview_bounds(std::string_view webview_label) const {
  const auto open = webviews();
  if (open.empty() || open.front()->label() != webview_label) return std::nullopt;
  return WebViewBounds{{0, 0}, geometry().inner_size};
}

// The reply is handled asynchronously. The handler holds only a weak reference, because the window
// may be destroyed before the browser answers. A failed change raises no event, and a successful
// one reports the size asked for anew.
void ChromiumWindow::set_maximized(bool maximized) {
  if (destroyed_) return;
  auto browser = browser_.lock();
  if (!browser) return;
  std::weak_ptr<ChromiumWindow> weak = weak_from_this();
  browser->send(
      "Browser.setWindowBounds", window_state_params(window_.window_id, maximized), {},
      [weak](const ProtocolResult& result) {
        auto self = weak.lock();
        if (!result || !self || self->destroyed_) return;
        const auto now = self->geometry();
        self->on_event_(window_event::Resized{now.inner_size.width, now.inner_size.height});
      });
}

std::vector<WebViewPtr> ChromiumWindow::webviews() const {
  // A page that closed itself (webview_gone_) leaves the window with no web views, even though
  // webview_ is still set.
  if (destroyed_ || webview_gone_ || !webview_ || !webview_->is_open()) return {};
  return {webview_};
}

void ChromiumWindow::destroy() {
  // Guards against running twice, so Destroyed is raised once; destroyed_ is set before the page
  // is closed so the page's closing notice finds the window already ended.
  if (destroyed_) return;
  destroyed_ = true;
  // The page's end, when the browser reports it, is no longer news.
  if (webview_) webview_->close();
  on_event_(window_event::Destroyed{});
}

bool ChromiumWindow::request_close() {
  if (destroyed_) return false;
  // A handler that returns true has prevented the close: the window stays, and false is returned.
  if (on_event_(window_event::CloseRequested{})) return false;
  destroy();
  return true;
}

void ChromiumWindow::page_closed(const std::function<void()>& webview_closed) {
  if (destroyed_) return;
  // A browser that ended took the page with it; the backend starts a new one.
  auto browser = browser_.lock();
  if (!browser || !browser->browser_alive()) return;
  // The browser's window was closed (its close button, the window manager): the browser has
  // closed it already, so the close request can no longer be prevented; it is raised all the
  // same, then the window ends.
  on_event_(window_event::CloseRequested{});
  // The exchange makes webview_closed run at most once, even when page_close_request already
  // reported the web view gone.
  if (!std::exchange(webview_gone_, true) && webview_closed) webview_closed();
  // Sets the flags directly instead of calling destroy(), because the browser has already closed
  // the page and there is nothing left to close.
  destroyed_ = true;
  on_event_(window_event::Destroyed{});
}

void ChromiumWindow::page_close_request(const std::function<void()>& webview_closed) {
  // The exchange marks the web view gone and ignores every close request after the first.
  if (destroyed_ || std::exchange(webview_gone_, true)) return;
  // The web view goes, the window stays, empty.
  webview_->navigate("about:blank");
  if (webview_closed) webview_closed();
}

void ChromiumWindow::ask_for_placement(ChromiumWebView& webview) {
  auto browser = browser_.lock();
  if (!browser) return;
  // The answers live in a shared object held by both the window and the handlers. A reply that
  // arrives after place() has let go of it therefore still lands in valid memory.
  auto answers = std::make_shared<PlacementAnswers>();
  placement_answers_ = answers;
  browser->send("Browser.getWindowForTarget", json::object{{"targetId", webview.target_id()}}, {},
                [answers](ProtocolResult result) { answers->window = std::move(result); });
  webview.send_page_command(
      "Runtime.evaluate", json::object{{"expression", metrics_script}, {"returnByValue", true}},
      [answers](ProtocolResult result) { answers->metrics = std::move(result); });
}

std::expected<Monitor, std::string> ChromiumWindow::place(ChromiumEventLoop& loop,
                                                          std::chrono::milliseconds timeout) {
  auto browser = browser_.lock();
  if (!browser) return std::unexpected(std::string("the browser is gone"));
  // A single deadline covers every step; each wait gets only what remains of it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
  };

  // The answers asked for when the page was attached; what did not come, or came as an error,
  // is asked again.
  const auto answers = std::exchange(placement_answers_, nullptr);
  // Waits until both early answers are in, or until the time is up; either may still be missing or
  // be an error afterwards.
  if (answers) loop.run_for([&] { return answers->window && answers->metrics; }, remaining());
  std::expected<BrowserWindow, std::string> window = std::unexpected(std::string("not asked yet"));
  if (answers && answers->window && *answers->window)
    window = parse_browser_window(**answers->window);
  // Asks again, with the remaining time, when the early answer was missing, failed, or did not
  // parse.
  if (!window) window = query_browser_window(*browser, webview_->target_id(), remaining());
  if (!window) return std::unexpected("Browser.getWindowForTarget: " + window.error());
  window_ = *window;
  // The browser's bounds measure the outer window, including the frame it draws.
  const auto outer_width = window_.bounds.width();
  const auto outer_height = window_.bounds.height();

  // The page is on its way to its first document; the document it has now answers as well,
  // and one that goes away while asked is asked again.
  std::optional<PageMetrics> metrics;
  if (answers && answers->metrics && *answers->metrics) metrics = page_metrics(**answers->metrics);
  // Each attempt that fails waits 50 ms, running the loop so the page can reach a document, before
  // it asks again; the loop ends when metrics arrive or time runs out.
  while (!metrics && remaining().count() > 0) {
    auto reply = call(loop, remaining(), [&](ReplyHandler done) {
      webview_->send_page_command(
          "Runtime.evaluate", json::object{{"expression", metrics_script}, {"returnByValue", true}},
          std::move(done));
    });
    if (reply) metrics = page_metrics(*reply);
    if (!metrics) loop.run_for([] { return false; }, std::chrono::milliseconds(50));
  }
  if (!metrics) return std::unexpected(std::string("the page did not report its window in time"));
  scale_factor_ = metrics->scale;

  // The browser's own frame around the page (a toolbar, a title bar that it draws itself).
  const auto frame_width = std::max<std::int32_t>(
      0, outer_width - static_cast<std::int32_t>(std::llround(metrics->inner_width)));
  const auto frame_height = std::max<std::int32_t>(
      0, outer_height - static_cast<std::int32_t>(std::llround(metrics->inner_height)));
  frame_ = {frame_width, frame_height};

  const SizeLimits limits = size_limits(settings_);
  // The configured inner size wins; otherwise the default size is turned into logical units at the
  // page's scale. Either one is clamped to the window's limits, which is the only place those
  // limits take effect.
  const LogicalSize inner =
      settings_.inner_size
          ? clamp_to_limits(*settings_.inner_size, limits)
          : clamp_to_limits(to_logical(default_inner_size, metrics->scale), limits);
  // The bounds ask for the outer size, so the frame is added back: an inner 800×600 with a 0×88
  // frame asks for 800×688.
  const auto width = std::llround(inner.width) + frame_width;
  const auto height = std::llround(inner.height) + frame_height;

  json::object target{{"width", width}, {"height", height}};
  std::optional<LogicalPosition> position = settings_.position;
  // Centring overrides any configured position.
  if (settings_.center)
    position = centered_position({.inner_size = inner,
                                  .limits = limits,
                                  .scale_factor = 1,  // the bounds are device-independent
                                  .frame = FrameInsets{0, -frame_height, frame_width, 0},
                                  .work_area = metrics->work_area});
  // Without a position, only the size is sent and the browser keeps the window where it is.
  if (position) {
    target["left"] = std::llround(position->x);
    target["top"] = std::llround(position->y);
  }
  // Waits for this reply, so the size is in place before any state is set and before placement is
  // reported as done.
  auto set = call(loop, remaining(), [&](ReplyHandler done) {
    browser->send("Browser.setWindowBounds",
                  json::object{{"windowId", window_.window_id}, {"bounds", target}}, {},
                  std::move(done));
  });
  if (!set) return std::unexpected("Browser.setWindowBounds: " + set.error().message);

  // A state is set on its own, after the size it returns to.
  const char* state = settings_.fullscreen  ? "fullscreen"
                      : settings_.maximized ? "maximized"
                                            : nullptr;
  // Sent without waiting for a reply; fullscreen takes precedence over maximized.
  if (state)
    browser->send("Browser.setWindowBounds",
                  json::object{{"windowId", window_.window_id},
                               {"bounds", json::object{{"windowState", state}}}});
  // The monitor is reported in physical pixels: the screen and work area are multiplied by the
  // page's scale, and the monitor has no name.
  return Monitor{std::nullopt, scaled(metrics->screen, metrics->scale),
                 scaled(metrics->work_area, metrics->scale), metrics->scale};
}

// ---- host ---------------------------------------------------------------------------------

ChromiumBackend::ChromiumBackend(BackendOptions options) : options_(std::move(options)) {}

ChromiumBackend::~ChromiumBackend() {
  // The timer thread is stopped first, because its task posts into this backend; only then is the
  // browser ended.
  if (report_timer_.joinable()) {
    report_timer_.request_stop();
    report_timer_.join();
  }
  if (browser_) browser_->shutdown();
}

std::unique_ptr<EventLoop> ChromiumBackend::create_event_loop() {
  // A second call is fatal, because windows, the browser and posts are all bound to the first
  // loop.
  if (loop_) fatal("the host's event loop is created once");
  loop_ = std::make_unique<ChromiumEventLoop>();
  // Kept atomic so that post() from any thread reads a complete pointer.
  loop_for_posts_ = loop_.get();
  return std::make_unique<HostLoop>(*loop_);
}

bool ChromiumBackend::post(Task task) {
  // Reads the pointer once, so the test and the call use the same loop.
  ChromiumEventLoop* loop = loop_for_posts_;
  return loop != nullptr && loop->post(std::move(task));
}

std::shared_ptr<ChromiumWindow> ChromiumBackend::window(std::string_view label) const {
  // Destroyed windows stay in windows_, so a label can be used again once its first window has
  // ended; the first live match is returned.
  for (const auto& window : windows_)
    if (window->label() == label && !window->destroyed()) return window;
  return nullptr;
}

std::expected<void, std::string> ChromiumBackend::start_browser(
    const std::filesystem::path& data_folder, const WebViewSettings& webview) {
  BrowserOptions options = options_.browser;
  options.user_data_folder = data_folder;
  // Words from the web view replace the browser arguments taken from the options; they are not
  // appended.
  if (webview.additional_browser_args)
    options.browser_arguments = split_arguments(*webview.additional_browser_args);
  // With a new document host for every document, a close of the window that comes while the
  // page is being emptied (after its own window.close()) goes to the document host that is
  // being replaced and is lost: the window would stay open for good.
  disable_feature(options.browser_arguments, "RenderDocument");
  // Saved so that restart_browser starts the new browser with exactly these options, data folder
  // and disabled feature included.
  browser_options_ = options;
  auto started = DevToolsConnection::start(*loop_, std::move(options));
  if (!started) return std::unexpected("failed to create webview: " + started.error());
  browser_ = std::move(*started);
  browser_data_folder_ = data_folder;
  // Told from inside the connection: the restart runs as a task of its own, once the old
  // connection is done with its notice.
  browser_->set_on_browser_gone([this] { post([this] { restart_browser(); }); });
  return {};
}

std::expected<WindowPtr, std::string> ChromiumBackend::create_window(const WindowSettings& settings,
                                                                     WebViewSettings webview,
                                                                     WindowEventHandler on_event) {
  if (!loop_) return std::unexpected(std::string("failed to create window: no event loop"));
  const std::filesystem::path data_folder = webview.data_directory
                                                ? std::filesystem::path(*webview.data_directory)
                                                : options_.default_data_folder;
  // Only the first window starts the browser, so the additional browser arguments of later windows
  // never take effect.
  if (!browser_) {
    LUMERIK_TRY(start_browser(data_folder, webview));
  } else if (data_folder != browser_data_folder_) {
    // One browser serves every window, and a browser has one profile.
    return std::unexpected(
        "failed to create webview: the browser already runs with the data folder " +
        browser_data_folder_.string());
  }

  auto window = std::make_shared<ChromiumWindow>(settings, std::move(on_event), browser_, desktop_);
  std::weak_ptr<ChromiumWindow> weak = window;
  // Shared, so the on_closed and on_close_request handlers call the same single function.
  auto webview_closed = std::make_shared<std::function<void()>>(std::move(webview.on_closed));

  WebViewOptions options;
  options.label = webview.label;
  options.window_label = settings.label;
  // The page loads only once the window is placed and the caller has taken it in: a page
  // that is quick to ask the host must find its web view known.
  options.url.clear();
  options.init_scripts = std::move(webview.init_scripts);
  options.handlers = std::move(webview.handlers);
  // These handlers hold the window only weakly, since the options end up stored inside the window
  // itself.
  options.on_closed = [weak, webview_closed] {
    if (auto self = weak.lock()) self->page_closed(*webview_closed);
  };
  options.on_close_request = [weak, webview_closed] {
    if (auto self = weak.lock()) self->page_close_request(*webview_closed);
  };
  options.drag_drop = webview.drag_drop;
  options.liveness = options_.liveness;
  options.on_drag = [weak](const WindowEvent& event) {
    if (auto self = weak.lock(); self && !self->destroyed_ && !self->webview_gone_)
      self->on_event_(event);
  };
  options.on_attached = [weak](ChromiumWebView& page) {
    if (auto self = weak.lock()) self->ask_for_placement(page);
  };
  if (options_.report)
    options.on_page_event = [this, weak](const ProtocolEvent& event) {
      if (auto self = weak.lock()) report_event(self, event);
    };
  // Copied before the options are moved into create_webview, so restart_browser can build an
  // identical web view later.
  window->webview_options_ = options;
  window->url_ = webview.url;

  window->webview_ = LUMERIK_TRY(browser_->create_webview(std::move(options)));
  // Failed placement closes the page, and the window is never added to windows_.
  auto placed = window->place(*loop_, options_.browser.timeout);
  if (!placed) {
    window->webview_->close();
    return std::unexpected("failed to create window: " + placed.error());
  }
  // The screen as the first page sees it stands for the desktop.
  if (!screen_measured_ && placed->rect.width() > 0 && placed->rect.height() > 0) {
    desktop_.screens = {*placed};
    screen_measured_ = true;
  }
  windows_.push_back(window);
  // Navigation is posted so it runs after the caller holds the returned window; a window that has
  // ended or been emptied by then loads nothing.
  post([weak, url = std::move(webview.url)] {
    if (auto self = weak.lock(); self && !self->destroyed_ && !self->webview_gone_)
      self->webview_->navigate(url);
  });

  // The timer starts with the first window only, and its task finishes the report for that window.
  if (options_.report && !report_timer_.joinable())
    report_timer_ =
        std::jthread([this, weak, timeout = options_.report->timeout](std::stop_token stop) {
          std::unique_lock lock(timer_mutex_);
          // The predicate is always false, so the wait ends only when the timeout passes or a stop
          // is requested.
          timer_wake_.wait_for(lock, stop, timeout, [] { return false; });
          if (stop.stop_requested()) return;
          post([this, weak] {
            if (auto self = weak.lock()) finish_report(self, false);
          });
        });
  return window;
}

// ---- a browser that went ----------------------------------------------------------------

void ChromiumBackend::restart_browser() {
  // Collected before the liveness check, so only windows that still show a page are rebuilt.
  std::vector<std::shared_ptr<ChromiumWindow>> open;
  for (const auto& window : windows_)
    if (!window->destroyed_ && !window->webview_gone_ && window->webview_) open.push_back(window);
  // Returns when there is no browser or it is alive again, for example when a second gone notice
  // arrives after a restart already ran.
  if (!browser_ || browser_->browser_alive()) return;
  auto old = std::move(browser_);
  old->shutdown();  // reaps it
  // Used unchanged when the browser's wait status cannot be read.
  ProcessFailure gone{ProcessFailureKind::browser_exited, "the DevTools pipe closed", std::nullopt};
  if (auto status = old->browser_wait_status()) {
    const BrowserExit exit = describe_exit(*status);
    gone.reason = exit.reason;
    gone.exit_code = exit.code;
  }
  // With no open windows, no new browser is started; browser_ is left empty, so the next
  // create_window starts one.
  if (open.empty()) return;
  // Each page first learns why the old browser ended, before any restart is tried.
  for (const auto& window : open) window->webview_->report_failure(gone);

  // Prints to standard error and marks each window that is not destroyed as lost. Because it
  // returns partway through the loop, windows after the failing one keep their old web views.
  auto lost = [&](const std::string& reason) {
    std::fprintf(stderr, "%s %s\n", std::string(browser_lost_message).c_str(), reason.c_str());
    std::fflush(stderr);
    for (const auto& window : open)
      if (!window->destroyed_)
        window->webview_->report_failure({ProcessFailureKind::browser_lost, reason, std::nullopt});
  };
  BrowserOptions options = browser_options_;
  auto started = DevToolsConnection::start(*loop_, std::move(options));
  if (!started) return lost(started.error());
  browser_ = std::move(*started);
  browser_->set_on_browser_gone([this] { post([this] { restart_browser(); }); });

  for (const auto& window : open) {
    if (window->destroyed_) continue;
    // Built from the saved options, so the new page keeps the same handlers and the same weak hold
    // on its window.
    auto webview = browser_->create_webview(window->webview_options_);
    if (!webview) return lost(webview.error());
    window->webview_ = *webview;
    // The window's weak pointer still names the old connection, so it is pointed at the new one.
    window->browser_ = browser_;
    if (auto placed = window->place(*loop_, options_.browser.timeout); !placed)
      return lost(placed.error());
    // Lets the handlers move over to the new web view before it loads anything.
    if (window->webview_options_.handlers.replaced)
      window->webview_options_.handlers.replaced(window->webview_);
    // Here the page is navigated at once, not through a posted task as in create_window.
    window->webview_->navigate(window->url_);
  }
}

// ---- report runs --------------------------------------------------------------------------

void ChromiumBackend::report_event(const std::shared_ptr<ChromiumWindow>& window,
                                   const ProtocolEvent& event) {
  // Arguments are joined with single spaces and printed as "console.<type>: text".
  // console.log("report:", "done") therefore matches finished_message just as console.log("report:
  // done") does.
  if (event.method == "Runtime.consoleAPICalled") {
    std::string text;
    if (const auto* args = event.params.if_contains("args"); args && args->is_array())
      for (const auto& arg : args->as_array()) {
        if (!text.empty()) text += ' ';
        text += console_text(arg);
      }
    std::string type = "log";
    if (const auto* t = event.params.if_contains("type"); t && t->is_string())
      type = std::string(t->as_string());
    print_line("console." + type + ": " + text);
    if (text == ReportOptions::finished_message) finish_report(window, true);
  } else if (event.method == "Runtime.exceptionThrown") {
    std::string text = "an uncaught exception";
    if (const auto* details = event.params.if_contains("exceptionDetails");
        details && details->is_object()) {
      const auto& d = details->as_object();
      if (const auto* exception = d.if_contains("exception"); exception && exception->is_object())
        text = console_text(*exception);
      else if (const auto* t = d.if_contains("text"); t && t->is_string())
        text = std::string(t->as_string());
    }
    print_line("uncaught: " + text);
  }
}

void ChromiumBackend::finish_report(const std::shared_ptr<ChromiumWindow>& window, bool finished) {
  // Runs at most once per backend: the flag is set before the screenshot is asked for, so the
  // finished message and the timer cannot both take one. A window that is gone returns early
  // without setting the flag.
  if (report_finished_ || window->destroyed() || !window->webview()) return;
  report_finished_ = true;
  if (!finished)
    print_line("report: the page did not finish within " +
               std::to_string(options_.report->timeout.count()) + " ms");
  std::weak_ptr<ChromiumWindow> weak = window;
  window->webview()->send_page_command(
      "Page.captureScreenshot", json::object{{"format", "png"}},
      [this, weak](ProtocolResult result) {
        const auto& path = options_.report->screenshot;
        std::optional<std::string> png;
        // A PNG exists only when the reply succeeded and carries a data string that decodes.
        if (result)
          if (const auto* data = result->if_contains("data"); data && data->is_string())
            if (auto bytes = base64_decode(data->as_string())) png = std::move(*bytes);
        if (png) {
          // Overwrites an existing file; the stream's state after close() covers failures of both
          // the write and the close.
          std::ofstream out(path, std::ios::binary | std::ios::trunc);
          out.write(png->data(), static_cast<std::streamsize>(png->size()));
          out.close();
          print_line(out ? "report: screenshot written to " + path.string()
                         : "report: could not write " + path.string());
        } else {
          print_line("report: no screenshot: " +
                     (result ? std::string("no image") : result.error().message));
        }
        // A report run ends here, even when the page would keep its window open.
        if (auto self = weak.lock())
          if (!self->request_close()) self->destroy();
      });
}

}  // namespace lumerik::shell::chromium
