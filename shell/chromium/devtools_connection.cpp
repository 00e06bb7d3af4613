#include "shell/chromium/devtools_connection.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "shell/fatal.h"
#include "shell/secure_random.h"
#include "shell/try.h"

namespace lumerik::shell::chromium {
namespace json = boost::json;

namespace {

std::string string_member(const json::object& object, std::string_view key) {
  if (const auto* value = object.if_contains(key); value && value->is_string())
    return std::string(value->as_string());
  return {};
}

bool bool_member(const json::object& object, std::string_view key) {
  if (const auto* value = object.if_contains(key); value && value->is_bool())
    return value->as_bool();
  return false;
}

bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

json::object auto_attach_params() {
  return json::object{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
}

// A fresh name for a web view, in the form of a private-use language tag, so that it passes as
// a Content-Language value: x-lumerik- and four groups of eight hex digits.
std::string fresh_webview_key() {
  auto hex = random_hex(16);
  if (!hex) fatal("no random source for a web view's name: " + hex.error());
  std::string key = "x-lumerik";
  for (std::size_t group = 0; group < hex->size(); group += 8) key += '-' + hex->substr(group, 8);
  return key;
}

}  // namespace

// The web views by the key that their pages' requests carry in webview_key_header. The
// browser sets that header on every request of a page (and of its frames) whose session has
// been given the key, replacing whatever the page wrote there, so a page cannot speak for
// another web view. The listener's thread reads it; the main thread changes it.
//
// The first web view that listens is given no key when its schemes check the heads of their
// requests (the invoke channel checks the invoke key), and its requests are those that name no
// other web view. The browser adds the header only with the page's Network domain on, which then
// reports every request of the page and makes each one several times dearer; the host's usual
// single window pays none of that. A page could speak for another web view only by knowing that
// one's key, which no page can read.
//
// Once a second web view listens, the first is named too: requests that name no web view (a
// worker's carry no header) could come from either, so they are no one's. From then on a POST
// without a name, and any request with a name that no web view has, is refused.
struct DevToolsConnection::ListenedViews {
  struct Entry {
    std::weak_ptr<ChromiumWebView> webview;
    std::vector<std::pair<std::string, SchemeHeadCheck>> checks;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> by_key;
  std::optional<Entry> unnamed;

  // The web view that a request with `key` in the header belongs to, if any. Under the lock.
  const Entry* owner(std::optional<std::string_view> key) const {
    if (key)
      if (const auto entry = by_key.find(*key); entry != by_key.end()) return &entry->second;
    return unnamed ? &*unnamed : nullptr;
  }

  // The check runs under the lock: once a web view has stopped listening, no check of its
  // (which reads the application's state) is running or can start, so the application may go.
  RequestHead admit(std::string_view scheme, const SchemeRequest& head) {
    std::lock_guard lock(mutex);
    const auto key = head.headers.find(webview_key_header);
    const Entry* entry = owner(key);
    // A request of no web view of ours is refused, except one other than a POST that names
    // none (a preflight, see deliver), which is answered from its head alone.
    if (!entry) return key || head.method == "POST" ? RequestHead::refused : RequestHead::unproven;
    for (const auto& [name, check] : entry->checks)
      if (name == scheme && check) return check(head);
    return RequestHead::proven;
  }

  // Main thread. A request goes to the handler of its web view. One of no web view, or of a web
  // view that is gone, is not answered (its connection is closed), as a request that no page of
  // ours made, except that one other than a POST goes to the first open web view with that
  // scheme: the browser's CORS preflight carries none of the page's headers, and the schemes
  // answer those from the request alone.
  void deliver(const std::string& scheme, SchemeRequest request, SchemeResponder respond) {
    std::shared_ptr<ChromiumWebView> webview;
    {
      std::lock_guard lock(mutex);
      if (const Entry* own = owner(request.headers.find(webview_key_header))) {
        webview = own->webview.lock();
      } else if (request.method != "POST") {
        for (const auto& [name, entry] : by_key) {
          auto candidate = entry.webview.lock();
          if (candidate && candidate->is_open() && candidate->handles_scheme(scheme)) {
            webview = std::move(candidate);
            break;
          }
        }
      }
    }
    if (!webview || !webview->is_open()) return respond(SchemeListener::no_answer());
    request.headers.remove(webview_key_header);
    webview->handle_listened_request(scheme, std::move(request), std::move(respond));
  }
};

BrowserOptions BrowserOptions::from_environment(std::filesystem::path user_data_folder) {
  BrowserOptions options;
  options.user_data_folder = std::move(user_data_folder);
  if (environment_set("LUMERIK_CHROMIUM")) options.executable = std::getenv("LUMERIK_CHROMIUM");
  const char* headless = std::getenv("LUMERIK_HEADLESS");
  const bool forced = headless != nullptr && std::string_view(headless) == "1";
  options.headless = forced || (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY"));
  return options;
}

ReplyHandler CommandChannel::on_main_thread(ReplyHandler on_reply) {
  if (!on_reply) return {};
  return [loop = &loop_, handler = std::move(on_reply)](ProtocolResult result) mutable {
    loop->post([handler = std::move(handler), result = std::move(result)]() mutable {
      handler(std::move(result));
    });
  };
}

void CommandChannel::send(std::string_view method, json::object params, std::string_view session_id,
                          ReplyHandler on_reply) {
  auto handler = on_main_thread(std::move(on_reply));
  std::shared_lock lock(mutex_);
  if (!pipe_) {
    if (handler) handler(std::unexpected(ProtocolError{pipe_closed_code, "the browser is gone"}));
    return;
  }
  pipe_->send(method, std::move(params), session_id, std::move(handler));
}

void CommandChannel::send_with_bytes(std::string_view method, json::object params,
                                     std::string_view name, std::string_view bytes,
                                     std::string_view session_id, ReplyHandler on_reply) {
  auto handler = on_main_thread(std::move(on_reply));
  std::shared_lock lock(mutex_);
  if (!pipe_) {
    if (handler) handler(std::unexpected(ProtocolError{pipe_closed_code, "the browser is gone"}));
    return;
  }
  pipe_->send_with_bytes(method, std::move(params), name, bytes, session_id, std::move(handler));
}

void CommandChannel::open(std::unique_ptr<DevToolsPipe> pipe) {
  std::unique_lock lock(mutex_);
  pipe_ = std::move(pipe);
}

std::unique_ptr<DevToolsPipe> CommandChannel::take() {
  std::unique_lock lock(mutex_);
  return std::move(pipe_);
}

DevToolsConnection::DevToolsConnection(ChromiumEventLoop& loop, BrowserOptions options)
    : loop_(loop),
      options_(std::move(options)),
      listened_views_(std::make_shared<ListenedViews>()),
      channel_(std::make_shared<CommandChannel>(loop)) {}

DevToolsConnection::~DevToolsConnection() {
  shutdown();
}

std::expected<std::shared_ptr<DevToolsConnection>, std::string> DevToolsConnection::start(
    ChromiumEventLoop& loop, BrowserOptions options) {
  std::error_code ec;
  std::filesystem::create_directories(options.user_data_folder, ec);
  if (ec)
    return std::unexpected("could not create the data folder " + options.user_data_folder.string() +
                           ": " + ec.message());

  std::shared_ptr<DevToolsConnection> connection(new DevToolsConnection(loop, std::move(options)));
  LUMERIK_TRY(connection->start_listener());
  BrowserLaunch launch;
  launch.executable = connection->options_.executable;
  launch.user_data_folder = connection->options_.user_data_folder;
  launch.headless = connection->options_.headless;
  launch.extra_arguments = connection->options_.browser_arguments;
  if (connection->listener_) {
    // The browser resolves these names itself (to loopback, as it does every name under
    // localhost) unless told otherwise: this sends them to the listener's port.
    std::string rules;
    for (const auto& scheme : connection->options_.listened_schemes) {
      if (!rules.empty()) rules += ", ";
      rules +=
          "MAP " + scheme + ".localhost 127.0.0.1:" + std::to_string(connection->listener_->port());
    }
    launch.extra_arguments.push_back("--host-resolver-rules=" + rules);
  }
  if (!launch.headless)
    launch.first_url = "data:text/html,<!doctype html><meta charset=utf-8><title></title>";
  auto process = LUMERIK_TRY(BrowserProcess::launch(launch));
  connection->process_.emplace(std::move(process));

  // Everything the browser says is handed to the main thread, in the order it said it.
  std::weak_ptr<DevToolsConnection> weak = connection;
  DevToolsPipe::Callbacks callbacks;
  callbacks.on_event = [weak, &loop](ProtocolEvent event) {
    loop.post([weak, event = std::move(event)]() mutable {
      if (auto self = weak.lock()) self->handle_event(std::move(event));
    });
  };
  // The Network domain is enabled only for the header that names a web view (see
  // ChromiumWebView); the events it reports for every request of a page go unread.
  // Of the targets that the browser announces, only their crashes are read.
  callbacks.ignores = [](std::string_view method) {
    return method.starts_with("Network.") || method == "Target.targetCreated" ||
           method == "Target.targetInfoChanged" || method == "Target.targetDestroyed";
  };
  callbacks.on_closed = [weak, &loop] {
    loop.post([weak] {
      if (auto self = weak.lock()) self->handle_pipe_closed();
    });
  };
  connection->channel_->open(std::make_unique<DevToolsPipe>(
      connection->process_->release_command_fd(), connection->process_->release_reply_fd(),
      std::move(callbacks)));

  // Browser-wide interception of the custom schemes (it covers frames in other processes too),
  // then every page, and every frame of a page, stops before its first script until set up.
  struct Answers {
    int outstanding = 2;
    std::optional<std::string> failure;
    bool gone = false;  // the pipe closed before the browser answered
  };
  auto answers = std::make_shared<Answers>();
  auto count = [answers](std::string what) {
    return [answers, what = std::move(what)](ProtocolResult result) {
      --answers->outstanding;
      if (result) return;
      if (result.error().code == pipe_closed_code) answers->gone = true;
      if (!answers->failure) answers->failure = what + ": " + result.error().message;
    };
  };
  connection->enable_scheme_interception({});
  connection->send("Target.setAutoAttach", auto_attach_params(), {}, count("Target.setAutoAttach"));
  // The browser tells of a renderer that went (Target.targetCrashed, with how it ended) only to
  // a client that discovers its targets.
  connection->send("Target.setDiscoverTargets", json::object{{"discover", true}});
  connection->send("Browser.getVersion", {}, {}, count("Browser.getVersion"));

  const bool answered =
      loop.run_for([&] { return answers->outstanding == 0 || !connection->alive_; },
                   connection->options_.timeout);
  if (!connection->alive_ || answers->gone)
    return std::unexpected("the browser " + launch.executable.string() + " quit at start");
  if (!answered) return std::unexpected(std::string("the browser did not answer in time"));
  if (answers->failure) return std::unexpected(*answers->failure);
  return connection;
}

void DevToolsConnection::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (const auto& webview : std::vector(webviews_)) webview->mark_closed(false);
  webviews_.clear();
  auto pipe = channel_->take();
  // Closing our end is the browser's order to quit; it is killed if it does not.
  if (pipe) pipe->close_commands();
  if (process_) process_->end();
  pipe.reset();
  // The listener goes with the browser: nothing answers on its port any more.
  listener_.reset();
  {
    std::lock_guard lock(listened_views_->mutex);
    listened_views_->by_key.clear();
    listened_views_->unnamed.reset();
  }
  alive_ = false;
}

std::expected<void, std::string> DevToolsConnection::start_listener() {
  if (options_.listened_schemes.empty()) return {};
  SchemeListener::Options options;
  options.schemes = options_.listened_schemes;
  auto views = listened_views_;
  auto listener = LUMERIK_TRY(SchemeListener::start(
      std::move(options),
      [views](std::string_view scheme, const SchemeRequest& head) {
        return views->admit(scheme, head);
      },
      [views, loop = &loop_](std::string scheme, SchemeRequest request, SchemeResponder respond) {
        // Handlers run on the main thread, as they do for the requests of the pipe.
        loop->post([views, scheme = std::move(scheme), request = std::move(request),
                    respond = std::move(respond)]() mutable {
          views->deliver(scheme, std::move(request), std::move(respond));
        });
      }));
  listener_ = std::move(listener);
  return {};
}

std::string DevToolsConnection::webview_key(const ChromiumWebView& webview) const {
  return webview.listen_key_;
}

void DevToolsConnection::send(std::string_view method, json::object params,
                              std::string_view session_id, ReplyHandler on_reply) {
  channel_->send(method, std::move(params), session_id, std::move(on_reply));
}

void DevToolsConnection::enable_scheme_interception(const WebViewHandlers& handlers) {
  const std::size_t before = intercepted_schemes_.size();
  // The host's own schemes are always caught, so that no page reaches a server of that name.
  intercepted_schemes_.insert("ipc");
  intercepted_schemes_.insert("shell");
  for (const auto& [scheme, handler] : handlers.schemes) intercepted_schemes_.insert(scheme);
  if (before == intercepted_schemes_.size() && before != 0) return;
  json::array patterns;
  for (const auto& scheme : intercepted_schemes_)
    if (!listener_ || std::find(options_.listened_schemes.begin(), options_.listened_schemes.end(),
                                scheme) == options_.listened_schemes.end())
      patterns.push_back(json::object{{"urlPattern", "http://" + scheme + ".localhost/*"}});
  send("Fetch.enable", json::object{{"patterns", std::move(patterns)}}, {},
       [](ProtocolResult result) {
         if (!result)
           std::fprintf(stderr, "could not intercept the custom schemes: %s\n",
                        result.error().message.c_str());
       });
}

// ---- events -------------------------------------------------------------------------------

void DevToolsConnection::handle_event(ProtocolEvent event) {
  if (shut_down_) return;
  if (!event.session_id.empty()) {
    auto it = sessions_.find(event.session_id);
    if (it == sessions_.end()) return;
    if (auto webview = it->second.lock()) webview->handle_event(event);
    return;
  }
  if (event.method == "Target.attachedToTarget") {
    handle_page_attached(event.params);
  } else if (event.method == "Target.detachedFromTarget") {
    const std::string session = string_member(event.params, "sessionId");
    if (auto it = sessions_.find(session); it != sessions_.end())
      if (auto webview = it->second.lock()) webview->handle_detached(session);
  } else if (event.method == "Fetch.requestPaused") {
    handle_request_paused(event.params);
  } else if (event.method == "Target.targetCrashed") {
    handle_target_crashed(event.params);
  }
}

void DevToolsConnection::handle_target_crashed(const json::object& params) {
  const std::string target = string_member(params, "targetId");
  std::int64_t code = 0;
  if (const auto* value = params.if_contains("errorCode"); value && value->is_int64())
    code = value->as_int64();
  for (const auto& webview : std::vector(webviews_))
    if (webview->target_id() == target)
      return webview->handle_crash(true, string_member(params, "status"), code);
  // A child frame in a renderer of its own: its target is named by the frame.
  if (auto it = frames_.find(target); it != frames_.end())
    if (auto webview = it->second.lock())
      webview->handle_crash(false, string_member(params, "status"), code);
}

void DevToolsConnection::handle_page_attached(const json::object& params) {
  const auto* info_value = params.if_contains("targetInfo");
  if (!info_value || !info_value->is_object()) return;
  const auto& info = info_value->as_object();
  const std::string session = string_member(params, "sessionId");
  const std::string target = string_member(info, "targetId");
  const bool waiting = bool_member(params, "waitingForDebugger");

  if (string_member(info, "type") != "page") {
    // The browser's own pages and workers: let them run, and leave them alone.
    if (waiting) send("Runtime.runIfWaitingForDebugger", {}, session);
    send("Target.detachFromTarget", json::object{{"sessionId", session}});
    return;
  }
  if (!string_member(info, "openerId").empty() || !string_member(info, "openerFrameId").empty()) {
    // A window that a page opened (window.open, a link with a target): it never shows. It is
    // closed while it still waits for us, before it loads anything.
    ++refused_windows_;
    send("Target.closeTarget", json::object{{"targetId", target}});
    return;
  }
  if (auto it = taken_pages_.find(target); it != taken_pages_.end()) {
    auto on_attached = std::move(it->second);
    taken_pages_.erase(it);
    return on_attached(session);
  }
  if (auto it = awaited_targets_.find(target); it != awaited_targets_.end()) {
    auto webview = it->second.lock();
    awaited_targets_.erase(it);
    if (webview) return claim_page(webview, target, session);
  }
  if (!first_page_taken_) {
    if (auto webview = awaiting_first_page_.lock()) {
      first_page_taken_ = true;
      awaiting_first_page_.reset();
      return claim_page(webview, target, session);
    }
  }
  unclaimed_pages_.push_back({target, session});
}

void DevToolsConnection::take_page(const std::string& target_id,
                                   std::function<void(const std::string&)> on_attached) {
  auto it = std::find_if(unclaimed_pages_.begin(), unclaimed_pages_.end(),
                         [&](const auto& page) { return page.target_id == target_id; });
  if (it == unclaimed_pages_.end()) {
    taken_pages_[target_id] = std::move(on_attached);
    return;
  }
  const std::string session = std::move(it->session_id);
  unclaimed_pages_.erase(it);
  on_attached(session);
}

void DevToolsConnection::claim_page(const std::shared_ptr<ChromiumWebView>& webview,
                                    std::string target_id, std::string session_id) {
  if (webview->closed_) return;
  webview->attach(std::move(target_id), std::move(session_id));
}

void DevToolsConnection::handle_request_paused(const json::object& params) {
  std::shared_ptr<ChromiumWebView> owner;
  if (auto it = frames_.find(string_member(params, "frameId")); it != frames_.end())
    owner = it->second.lock();
  // A request that no frame of ours names (a worker's) belongs to the only web view, if any.
  if (!owner && webviews_.size() == 1) owner = webviews_.front();
  if (!owner) {
    // Every paused request is answered, or the page waits for it forever.
    send("Fetch.failRequest", json::object{{"requestId", string_member(params, "requestId")},
                                           {"errorReason", "Failed"}});
    return;
  }
  owner->handle_request_paused(params);
}

void DevToolsConnection::handle_pipe_closed() {
  alive_ = false;
  if (shut_down_) return;
  for (const auto& webview : std::vector(webviews_)) webview->mark_closed(true);
  webviews_.clear();
  if (on_gone_) on_gone_();
}

// ---- web views ----------------------------------------------------------------------------

std::expected<std::shared_ptr<ChromiumWebView>, std::string> DevToolsConnection::create_webview(
    WebViewOptions options) {
  if (!alive_ || shut_down_) return std::unexpected(std::string("the browser is gone"));
  enable_scheme_interception(options.handlers);
  auto webview = std::make_shared<ChromiumWebView>(weak_from_this(), loop_, std::move(options));
  webviews_.push_back(webview);
  if (listener_ &&
      std::any_of(options_.listened_schemes.begin(), options_.listened_schemes.end(),
                  [&](const auto& scheme) { return webview->handles_scheme(scheme); })) {
    ListenedViews::Entry entry{webview, webview->handlers_.scheme_head_checks};
    // Only requests that prove themselves by their heads may go unnamed: with a scheme that has
    // no check, a request of no page at all would be taken as the web view's.
    const bool all_checked = std::ranges::all_of(options_.listened_schemes, [&](const auto& name) {
      return !webview->handles_scheme(name) ||
             std::ranges::any_of(entry.checks, [&](const auto& c) { return c.first == name; });
    });
    bool second = false;
    {
      std::lock_guard lock(listened_views_->mutex);
      if (!unnamed_given_ && all_checked) {
        unnamed_given_ = true;
        listened_views_->unnamed = std::move(entry);
      } else {
        webview->listen_key_ = fresh_webview_key();
        listened_views_->by_key[webview->listen_key_] = std::move(entry);
        second = listened_views_->unnamed.has_value();
      }
    }
    if (second) name_first_webview();
  }

  struct Outcome {
    bool done = false;
    std::optional<std::string> failure;
  };
  auto outcome = std::make_shared<Outcome>();
  webview->on_set_up_ = [outcome](std::optional<std::string> failure) {
    outcome->done = true;
    outcome->failure = std::move(failure);
  };

  if (!first_page_taken_ && !unclaimed_pages_.empty()) {
    // The browser's first page (the application window when there is a display).
    first_page_taken_ = true;
    auto page = std::move(unclaimed_pages_.front());
    unclaimed_pages_.pop_front();
    claim_page(webview, std::move(page.target_id), std::move(page.session_id));
  } else if (!first_page_taken_) {
    awaiting_first_page_ = webview;
  } else {
    // A window of its own: with none left open, the browser would refuse a new tab.
    send("Target.createTarget", json::object{{"url", "about:blank"}, {"newWindow", true}}, {},
         [self = weak_from_this(), weak = std::weak_ptr(webview)](ProtocolResult result) {
           auto connection = self.lock();
           auto page = weak.lock();
           if (!connection || !page) return;
           if (!result) {
             if (auto done = std::exchange(page->on_set_up_, nullptr))
               done("could not open a page: " + result.error().message);
             return;
           }
           const std::string target = string_member(*result, "targetId");
           auto& unclaimed = connection->unclaimed_pages_;
           auto it = std::find_if(unclaimed.begin(), unclaimed.end(),
                                  [&](const auto& p) { return p.target_id == target; });
           if (it == unclaimed.end()) {
             connection->awaited_targets_[target] = page;
             return;
           }
           auto claimed = std::move(*it);
           unclaimed.erase(it);
           connection->claim_page(page, std::move(claimed.target_id),
                                  std::move(claimed.session_id));
         });
  }

  const bool finished = loop_.run_for([&] { return outcome->done || !alive_; }, options_.timeout);
  if (finished && outcome->done && !outcome->failure) return webview;
  std::string failure = outcome->failure.value_or(
      alive_ ? "the browser did not set up the page in time" : "the browser is gone");
  webview->on_set_up_ = nullptr;
  if (awaiting_first_page_.lock() == webview) awaiting_first_page_.reset();
  webview->close();
  webview->mark_closed(false);
  return std::unexpected("failed to create webview: " + failure);
}

void DevToolsConnection::name_first_webview() {
  std::shared_ptr<ChromiumWebView> first;
  std::string key = fresh_webview_key();
  {
    std::lock_guard lock(listened_views_->mutex);
    auto& unnamed = listened_views_->unnamed;
    if (!unnamed) return;
    first = unnamed->webview.lock();
    if (!first || !first->is_open()) {
      unnamed.reset();
      return;
    }
    // Known by its name at once; its requests that name none stay its own until the browser
    // has taken the name in each of its sessions. The new web view loads nothing before that:
    // its commands go out after these.
    listened_views_->by_key[key] = *unnamed;
  }
  first->name_requests(std::move(key), [views = listened_views_, weak = std::weak_ptr(first)] {
    std::lock_guard lock(views->mutex);
    if (views->unnamed && views->unnamed->webview.lock() == weak.lock()) views->unnamed.reset();
  });
}

void DevToolsConnection::register_session(const std::string& session_id,
                                          const std::shared_ptr<ChromiumWebView>& webview) {
  sessions_[session_id] = webview;
}

void DevToolsConnection::unregister_session(const std::string& session_id) {
  sessions_.erase(session_id);
}

void DevToolsConnection::register_frame(const std::string& frame_id,
                                        const std::shared_ptr<ChromiumWebView>& webview) {
  if (!frame_id.empty()) frames_[frame_id] = webview;
}

void DevToolsConnection::unregister_frame(const std::string& frame_id) {
  frames_.erase(frame_id);
}

void DevToolsConnection::stop_listening(const ChromiumWebView* webview) {
  std::lock_guard lock(listened_views_->mutex);
  auto& unnamed = listened_views_->unnamed;
  if (!webview->listen_key_.empty()) listened_views_->by_key.erase(webview->listen_key_);
  if (unnamed && unnamed->webview.lock().get() == webview) unnamed.reset();
}

void DevToolsConnection::webview_closed(const ChromiumWebView* webview) {
  stop_listening(webview);
  std::erase_if(webviews_, [&](const auto& w) { return w.get() == webview; });
  std::erase_if(awaited_targets_,
                [&](const auto& entry) { return entry.second.lock().get() == webview; });
}

}  // namespace lumerik::shell::chromium
