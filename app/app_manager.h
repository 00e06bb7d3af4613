#pragma once
// The running application: the compiled-in context, the plugin store, the command table, the
// invoke key and script, the shared state and the window and web view registries, and the
// start-up sequence that builds it all in a fixed order.

#include <boost/json/value.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/recovery.h"
#include "bridge/access/acl.h"
#include "bridge/channel/calls_in_flight.h"
#include "bridge/channel/invoke_channel.h"
#include "bridge/events/event_commands.h"
#include "bridge/events/events.h"
#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "bridge/routing/router.h"
#include "plugins/builtin/path_rules.h"
#include "shell/window.h"
#include "shell/worker_pool.h"

namespace lumerik::plugins {
class ResourceTables;
class MenuService;
}  // namespace lumerik::plugins

namespace lumerik::app {

// Built once at start-up, on the context thread; read-only afterwards.
struct Context {
  Config config;
  PackageInfo package;
  bridge::AccessTable access;
  boost::json::value pattern;  // what the pattern script publishes
};

std::expected<Context, std::string> build_context(Config config);

// The process's command line, split into arguments; nothing interprets it.
struct Environment {
  std::vector<std::string> args;
};

// The platform conventions that the page scripts carry and the path commands follow.
struct Platform {
  std::string os_name;
  plugins::PathStyle path_style;
  std::string path_separator;  // of path_style
  std::string path_delimiter;  // of path_style
};
Platform native_platform();

class AppManager;
using SetupHook = std::function<std::expected<void, std::string>(AppManager&)>;

// What the start function fills before the application is built.
struct Builder {
  std::vector<bridge::Plugin> plugins;  // at most one per name; the last registration wins
  bridge::CommandTable commands;        // the default declines every command
  SetupHook setup = [](AppManager&) -> std::expected<void, std::string> { return {}; };
  std::string invoke_key;
  std::string invoke_script;
  // The application's worker tasks: the application waits for them before it goes.
  std::shared_ptr<shell::WorkerTasks> tasks = std::make_shared<shell::WorkerTasks>();
  // Runs once the event loop has ended and the worker tasks have finished (or
  // worker_grace_at_exit has passed), with the loop's result, before anything is torn down; the
  // Windows program ends the process there.
  std::function<void(int code)> at_loop_end;
  // Where the host's account of failures and recoveries of its web views goes, one line at a
  // time; none: standard error.
  std::function<void(std::string_view line)> log;
  // How often a crashed page is reloaded by itself, and the clock that it is measured by.
  ReloadLimit reload_limit;
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };

  Builder();  // makes the invoke key and renders the invoke script
  void add_plugin(bridge::Plugin plugin);
  // Runs tasks on the workers as the application's.
  bridge::TaskExecutor executor() const;
};

class AppManager {
 public:
  AppManager(Builder builder, Context context, shell::Backend& backend, Environment environment);
  AppManager(const AppManager&) = delete;
  AppManager& operator=(const AppManager&) = delete;
  // Waits for the worker tasks still running: they hold plain references into the manager. Their
  // calls to the main thread fail at once, as the loop has ended by then.
  ~AppManager();

  const Context& context() const { return context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  bridge::PluginStore& plugins() { return plugins_; }
  bridge::EventChannel& events() { return events_; }
  bridge::InvokeChannel& channel() { return channel_; }
  const bridge::AccessControl& access() const { return access_; }
  shell::WebViewRegistry& webviews() { return webviews_; }
  shell::WindowRegistry& windows() { return windows_; }  // main thread
  shell::EventLoop& loop() { return *loop_; }
  shell::Backend& backend() { return backend_; }
  const Environment& environment() const { return environment_; }
  const Platform& platform() const { return platform_; }

  // Sets up and registers a plugin under the store's lock; a failing set-up is fatal.
  void add_plugin(bridge::Plugin plugin);
  // The built-in plugins in their fixed order, then the channel plugin.
  void add_builtin_plugins();
  // One set-up pass over the store in store order; plugins already set up are skipped.
  std::expected<void, std::string> initialize_plugins();

  // Runs the event loop until the last window is gone; returns the loop's exit code.
  int run();
  // Waits at most `limit` for the worker tasks still running; whether none was left.
  bool wait_for_tasks(std::chrono::steady_clock::duration limit) {
    return tasks_->wait_until_idle_for(limit);
  }

  // Creates a window of the configuration with its web view. Main thread.
  std::expected<void, std::string> create_window(const WindowEntry& entry);

 private:
  void on_run_event(shell::RunEvent event);
  bool on_window_event(const std::string& label, const shell::WindowEvent& event);
  void forget_webview(const std::string& label);
  // An engine process behind the web view `label` failed. Main thread.
  void on_process_failed(const std::string& label, const shell::ProcessFailure& failure);
  // The page of `label` is gone: its calls in flight are failed and its state dropped.
  void lose_page(const std::string& label);
  // Loads the page of `label` again after `failure`, or, when it crashed too often, shows the
  // message in its place.
  void reload_page(const std::string& label, shell::WebView& webview,
                   const shell::ProcessFailure& failure);
  void new_document(const std::string& label);
  void log(std::string_view line) const;

  Context context_;
  Platform platform_;
  std::string invoke_key_;
  std::string invoke_script_;
  SetupHook setup_;
  std::shared_ptr<shell::WorkerTasks> tasks_;
  Environment environment_;
  bridge::PluginStore plugins_;
  bridge::CommandTable commands_;
  shell::WebViewRegistry webviews_;
  shell::WindowRegistry windows_;
  bridge::AccessControl access_;
  bridge::EventChannel events_;
  bridge::Router router_;
  bridge::InvokeChannel channel_;
  shell::Backend& backend_;
  std::unique_ptr<shell::EventLoop> loop_;
  bool set_up_done_ = false;
  int exit_code_ = 0;  // of the loop once the last window is gone
  std::function<void(std::string_view)> log_;
  std::function<Clock::time_point()> clock_;
  ReloadLimit reload_limit_;
  bridge::CallsInFlight calls_;
  // The recovery of each web view's page, by label. Main thread.
  struct Recovery {
    ReloadBudget budget;
    std::string url;                       // the page that the message's "Reload" loads
    std::optional<std::string> recovered;  // the payload for the next document, when it comes
    bool asking = false;                   // the wait-or-reload question is open
  };
  std::map<std::string, Recovery, std::less<>> recovery_;
  // The web views' resource tables and the menus; made with the built-in plugins.
  std::shared_ptr<plugins::ResourceTables> resources_;
  std::shared_ptr<plugins::MenuService> menus_;
};

// How long a program that ends its process at the loop's end (Builder::at_loop_end) waits for
// the worker tasks still running first.
inline constexpr std::chrono::seconds worker_grace_at_exit{5};

// The whole start-up sequence, then the loop: builds the application on `backend` from the
// builder and `config`, and returns the loop's exit code. Failures are fatal.
int run_application(Builder builder, Config config, shell::Backend& backend);

}  // namespace lumerik::app
