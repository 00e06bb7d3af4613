#include "app/app_manager.h"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <optional>

#include "app/assets.h"
#include "app/context_thread.h"
#include "app/environment.h"
#include "app/invoke_key.h"
#include "bridge/channel/channel_plugin.h"
#include "bridge/events/event_commands.h"
#include "bridge/events/host_events.h"
#include "bridge/scripts/page_scripts.h"
#include "plugins/builtin/app_commands.h"
#include "plugins/builtin/image_commands.h"
#include "plugins/builtin/menu_commands.h"
#include "plugins/builtin/path_commands.h"
#include "plugins/builtin/system_folders.h"
#include "plugins/builtin/window_commands.h"
#include "shell/fatal.h"
#include "shell/log_secrets.h"
#include "shell/try.h"
#include "shell/worker_pool.h"

namespace lumerik::app {
namespace {

[[noreturn]] void fail_build(std::string_view error) {
  shell::fatal("error while running shell application: " + std::string(error));
}

bool valid_window_label(std::string_view label) {
  return std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

shell::WindowSettings window_settings(const WindowEntry& entry) {
  shell::WindowSettings s;
  s.label = entry.label;
  s.title = entry.title;
  if (entry.window_classname) s.class_name = *entry.window_classname;
  s.inner_size = shell::LogicalSize{entry.width, entry.height};
  if (entry.min_width || entry.min_height)
    s.min_inner_size =
        shell::LogicalSize{entry.min_width.value_or(0), entry.min_height.value_or(0)};
  if (entry.max_width || entry.max_height)
    s.max_inner_size =
        shell::LogicalSize{entry.max_width.value_or(1e9), entry.max_height.value_or(1e9)};
  if (entry.x && entry.y) s.position = shell::LogicalPosition{*entry.x, *entry.y};
  s.center = entry.center;
  s.resizable = entry.resizable;
  s.maximizable = entry.maximizable;
  s.minimizable = entry.minimizable;
  s.closable = entry.closable;
  s.decorations = entry.decorations;
  s.visible = entry.visible;
  s.focused = entry.focus;
  s.focusable = entry.focusable;
  s.fullscreen = entry.fullscreen;
  s.maximized = entry.maximized;
  s.transparent = entry.transparent;
  s.always_on_top = entry.always_on_top;
  s.skip_taskbar = entry.skip_taskbar;
  s.shadow = entry.shadow;
  s.theme = entry.theme;
  s.background_color = entry.background_color;
  return s;
}

// The entry's url: a path inside the front end stands for the application URL (the path
// "index.html" for the URL itself, any other path joined to it); an absolute URL as it is.
std::string webview_url(const WindowEntry& entry, const Config& config) {
  if (const auto* external = std::get_if<ExternalUrl>(&entry.url)) return external->url;
  const auto& path = std::get<AppPath>(entry.url).path;
  boost::urls::url url = config.app_url();
  if (path != "index.html" && !path.empty()) {
    std::string base(url.path());
    if (!base.ends_with('/')) base += '/';
    url.set_path(base + (path.front() == '/' ? path.substr(1) : path));
  }
  return std::string(url.buffer());
}

}  // namespace

Platform native_platform() {
#ifdef _WIN32
  constexpr auto style = plugins::PathStyle::windows;
  const char* os = "windows";
#else
  constexpr auto style = plugins::PathStyle::posix;
  const char* os = "linux";
#endif
  return {os, style, std::string(plugins::path_separator(style)),
          std::string(plugins::path_delimiter(style))};
}

std::expected<Context, std::string> build_context(Config config) {
  auto package = LUMERIK_TRY(package_info(config));
  auto access = LUMERIK_TRY(bridge::compiled_access_table());
  Context context{std::move(config), std::move(package), std::move(access),
                  boost::json::object{{"pattern", "brownfield"}}};
  return context;
}

Builder::Builder()
    : invoke_key(generate_invoke_key()), invoke_script(bridge::render_invoke_script(invoke_key)) {
  // Never shown by the host's own diagnostics, from the moment it exists.
  shell::hide_in_logs(invoke_key);
}

bridge::TaskExecutor Builder::executor() const {
  return [tasks = tasks](std::move_only_function<void()> task) { tasks->spawn(std::move(task)); };
}

void Builder::add_plugin(bridge::Plugin plugin) {
  std::erase_if(plugins, [&](const bridge::Plugin& p) { return p.name() == plugin.name(); });
  plugins.push_back(std::move(plugin));
}

AppManager::AppManager(Builder builder, Context context, shell::Backend& backend,
                       Environment environment)
    : context_(std::move(context)),
      platform_(native_platform()),
      invoke_key_(std::move(builder.invoke_key)),
      invoke_script_(std::move(builder.invoke_script)),
      setup_(std::move(builder.setup)),
      tasks_(std::move(builder.tasks)),
      environment_(std::move(environment)),
      commands_(std::move(builder.commands)),
      // The host's own scheme is local in the form its web views serve it: the https form once
      // a window asks for it (the application has one window).
      access_(context_.access, context_.config.app_url(),
              std::ranges::any_of(context_.config.windows, &WindowEntry::use_https_scheme)),
      events_(webviews_),
      router_(
          [this](std::string_view command, std::string_view window, std::string_view webview,
                 const boost::urls::url& url) {
            return access_.decide_request(command, window, webview, url);
          },
          access_.app_manifest(), plugins_, commands_),
      channel_(invoke_key_, webviews_,
               [this](bridge::InvokeRequest request, shell::WebViewPtr webview,
                      bridge::Responder respond) {
                 // Counted until answered, so that a page that goes fails its calls.
                 auto tracked = calls_.track(webview->label(), std::move(respond));
                 router_.route(std::move(request), std::move(webview), std::move(tracked));
               }),
      backend_(backend),
      loop_(backend.create_event_loop()),
      log_(std::move(builder.log)),
      clock_(std::move(builder.clock)),
      reload_limit_(builder.reload_limit) {
  for (auto& plugin : builder.plugins) plugins_.register_plugin(std::move(plugin));
}

AppManager::~AppManager() {
  tasks_->wait_until_idle();
}

void AppManager::add_plugin(bridge::Plugin plugin) {
  const std::string name = plugin.name();
  if (auto added =
          plugins_.set_up_and_register(std::move(plugin), context_.config.plugin_config(name));
      !added)
    fail_build("failed to initialize plugin `" + name + "`: " + added.error());
}

void AppManager::add_builtin_plugins() {
  add_plugin(plugins::path_plugin({platform_.path_style, context_.config.identifier,
                                   plugins::system_folder, plugins::current_folder}));
  const bridge::TaskExecutor spawn = [tasks = tasks_](std::move_only_function<void()> task) {
    tasks->spawn(std::move(task));
  };
  add_plugin(bridge::make_event_plugin(events_, spawn));
  // The window and web view commands run on the workers and ask the main thread for answers.
  const plugins::WindowServices services{loop_.get(), &windows_, &backend_.desktop(), spawn};
  add_plugin(plugins::window_plugin(services));
  add_plugin(plugins::webview_plugin(services));
  add_plugin(plugins::app_plugin(
      {context_.package.name, context_.config.version, context_.config.identifier}));
  resources_ = std::make_shared<plugins::ResourceTables>();
  menus_ = plugins::MenuService::create({
      .tables = resources_,
      .queue = channel_.data_queue(),
      .webviews = webviews_,
      .window_exists = [this](std::string_view label) { return windows_.find(label) != nullptr; },
      .presenter = backend_.menus(),
      .about = {.name = context_.package.name, .version = context_.package.version.to_string()},
      .post = [this](shell::Task task) { return loop_->post(std::move(task)); },
  });
  add_plugin(plugins::resources_plugin(resources_));
  add_plugin(plugins::image_plugin(resources_));
  add_plugin(plugins::menu_plugin(menus_));
  // The shared state (environment, scopes, channel data queue) lives in this manager; the
  // channel plugin serves the page's fetches of parked bodies.
  add_plugin(bridge::make_channel_plugin(channel_.data_queue()));
}

std::expected<void, std::string> AppManager::initialize_plugins() {
  return plugins_.with_all(
      [&](std::vector<bridge::Plugin>& all) -> std::expected<void, std::string> {
        for (auto& plugin : all)
          if (auto done = plugin.set_up(context_.config.plugin_config(plugin.name())); !done)
            return std::unexpected("failed to initialize plugin `" + plugin.name() +
                                   "`: " + done.error());
        return {};
      });
}

int AppManager::run() {
  return loop_->run([this](shell::RunEvent event) { on_run_event(event); });
}

void AppManager::on_run_event(shell::RunEvent event) {
  if (event != shell::RunEvent::ready || set_up_done_) return;
  set_up_done_ = true;
  for (const auto& entry : context_.config.windows) {
    if (!entry.create) continue;
    if (auto created = create_window(entry); !created) {
      // Closing the window while its web view was still being created ends the loop; the
      // creation gives up waiting then, and the run ends as a closed window ends it.
      if (loop_->exit_requested()) return;
      shell::fatal("Failed to setup app: " + created.error());
    }
  }
  if (auto done = setup_(*this); !done)
    shell::fatal("Failed to setup app: error encountered during setup hook: " + done.error());
  // Ready then goes to the plugins and the application callback; none of them acts on it.
}

std::expected<void, std::string> AppManager::create_window(const WindowEntry& entry) {
  if (!valid_window_label(entry.label))
    return std::unexpected(
        "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  if (windows_.find(entry.label))
    return std::unexpected("a window with label `" + entry.label + "` already exists");

  std::vector<bridge::InitScript> plugin_scripts;
  plugins_.with_all([&](auto& plugins) {
    for (const auto& plugin : plugins)
      if (plugin.init_script()) plugin_scripts.push_back(*plugin.init_script());
  });

  shell::WebViewSettings webview;
  webview.label = entry.label;  // the window's single web view shares its label
  webview.url = webview_url(entry, context_.config);
  webview.data_directory = entry.data_directory;
  webview.incognito = entry.incognito;
  webview.focused = entry.focus;
  webview.visible = entry.visible;
  webview.transparent = entry.transparent;
  webview.background_color = entry.background_color;
  webview.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  webview.devtools = entry.devtools.value_or(false);
  webview.javascript_disabled = entry.javascript_disabled;
  webview.general_autofill = entry.general_autofill_enabled;
  webview.browser_extensions = entry.browser_extensions_enabled;
  webview.https_scheme = entry.use_https_scheme;
  webview.drag_drop = entry.drag_drop_enabled;
  webview.user_agent = entry.user_agent;
  webview.proxy_url = entry.proxy_url;
  webview.additional_browser_args = entry.additional_browser_args;
  webview.init_scripts = bridge::render_init_scripts({
      .window_label = entry.label,
      .webview_label = webview.label,
      .https_scheme = entry.use_https_scheme,
      .freeze_prototype = context_.config.security.freeze_prototype,
      .invoke_script = invoke_script_,
      .plugin_scripts = plugin_scripts,
      .webview_scripts = {},
  });
  // Every frame's posted-message sender comes first, as the web view environment sets it up
  // before the bridge's own scripts.
  webview.init_scripts.insert(webview.init_scripts.begin(),
                              shell::InitScript{bridge::webview_ipc_script(), false});
  webview.handlers = channel_.handlers(webview.label);
  // A new top-level document starts with nothing of the old ones: no listeners, no parked
  // bodies (the channel's own hook), and their replies are bound to them.
  webview.handlers.new_document = [this, label = webview.label,
                                   parked = std::move(webview.handlers.new_document)] {
    if (parked) parked();
    events_.forget_webview(label);
    new_document(label);
  };
  webview.handlers.process_failed = [this,
                                     label = webview.label](const shell::ProcessFailure& failure) {
    on_process_failed(label, failure);
  };
  webview.handlers.replaced = [this](shell::WebViewPtr replacement) {
    webviews_.add(std::move(replacement));
  };
  recovery_.insert_or_assign(
      webview.label, Recovery{ReloadBudget(reload_limit_), webview.url, std::nullopt, false});
  // The application has no navigation hook of its own; the plugins' hooks decide.
  webview.handlers.navigation = [this](const std::string& url) {
    return plugins_.allows_navigation(url);
  };
  webview.handlers.schemes.emplace_back(
      "shell", [url = webview.url, assets = context_.config.assets](
                   shell::SchemeRequest request, shell::SchemeResponder respond) {
        respond(asset_response(request.uri, url, assets));
      });
  webview.on_closed = [this, label = webview.label] { forget_webview(label); };

  const std::string label = entry.label;
  auto window = LUMERIK_TRY(backend_.create_window(
      window_settings(entry), std::move(webview),
      [this, label](const shell::WindowEvent& event) { return on_window_event(label, event); }));

  windows_.add(window);
  for (const auto& view : window->webviews()) webviews_.add(view);
  bridge::emit_window_created(events_, label);
  for (const auto& view : window->webviews()) bridge::emit_webview_created(events_, view->label());
  return {};
}

bool AppManager::on_window_event(const std::string& label, const shell::WindowEvent& event) {
  if (!std::holds_alternative<shell::window_event::Destroyed>(event))
    return bridge::deliver_window_event(events_, {label, true}, event);

  // The window and its web views are gone: forget them before telling the other pages.
  if (auto window = windows_.remove(label)) {
    for (const auto& view : window->webviews()) forget_webview(view->label());
  }
  if (menus_) menus_->forget_window(label);
  forget_webview(label);
  bridge::deliver_window_event(events_, {label, true}, event);
  if (windows_.empty()) {
    // Exit requested: nothing in this application prevents it.
    loop_->exit(exit_code_);
  }
  return false;
}

void AppManager::forget_webview(const std::string& label) {
  recovery_.erase(label);
  webviews_.remove(label);
  events_.forget_webview(label);
  channel_.forget_webview(label);
  if (resources_) resources_->forget(label);
}

void AppManager::log(std::string_view line) const {
  if (log_) return log_(line);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

void AppManager::lose_page(const std::string& label) {
  const std::size_t failed = calls_.fail(label, calls_lost_error);
  if (failed > 0)
    log("web view `" + label + "`: " + std::to_string(failed) + " call(s) in flight failed");
  // Nothing of the old page reaches the next one: its listeners and parked bodies go now, not
  // only when the next document comes.
  events_.forget_webview(label);
  channel_.forget_webview(label);
}

void AppManager::reload_page(const std::string& label, shell::WebView& webview,
                             const shell::ProcessFailure& failure) {
  auto& state = recovery_[label];
  const std::string who = "web view `" + label + "`: ";
  if (state.budget.take(clock_())) {
    state.recovered = recovered_payload(failure);
    log(who + "reloading the page after " + describe_failure(failure));
    webview.reload();
    return;
  }
  // A page that keeps crashing is not reloaded in a loop; the user's "Reload" starts afresh.
  state.budget.reset();
  state.recovered.reset();
  log(who + "crashed too often to be reloaded by itself; showing the message");
  webview.show_document(crashed_document(failure.reason, state.url));
}

void AppManager::new_document(const std::string& label) {
  auto state = recovery_.find(label);
  if (state == recovery_.end() || !state->second.recovered) return;
  const shell::WebViewPtr webview = webviews_.find(label);
  if (!webview) return;
  events_.hold_for_document(label, webview->document(), std::string(recovered_event),
                            std::move(*state->second.recovered));
  state->second.recovered.reset();
  log("web view `" + label + "`: the page is loading again");
}

void AppManager::on_process_failed(const std::string& label, const shell::ProcessFailure& failure) {
  using Kind = shell::ProcessFailureKind;
  const std::string who = "web view `" + label + "`: ";
  const shell::WebViewPtr webview = webviews_.find(label);
  auto state = recovery_.find(label);
  if (!webview || state == recovery_.end()) {
    log(who + describe_failure(failure) + "; the web view is gone already");
    return;
  }
  switch (failure.kind) {
    case Kind::renderer_exited:
      if (state->second.asking) {
        state->second.asking = false;
        webview->withdraw_question();
      }
      lose_page(label);
      return reload_page(label, *webview, failure);

    case Kind::renderer_unresponsive:
      // Asked once; the engine may say it again while the question is open.
      if (state->second.asking) return;
      state->second.asking = true;
      log(who + describe_failure(failure) + "; asking the user to wait or reload");
      webview->ask_wait_or_reload([this, label, failure](bool reload) {
        auto asked = recovery_.find(label);
        const shell::WebViewPtr view = webviews_.find(label);
        if (asked == recovery_.end() || !asked->second.asking || !view) return;
        asked->second.asking = false;
        if (!reload) return log("web view `" + label + "`: the user chose to wait");
        log("web view `" + label + "`: the user chose to reload");
        lose_page(label);
        reload_page(label, *view, failure);
      });
      return;

    case Kind::renderer_responsive:
      log(who + describe_failure(failure));
      if (!state->second.asking) return;
      state->second.asking = false;
      log(who + "the page answers again; the question is withdrawn");
      webview->withdraw_question();
      return;

    case Kind::frame_renderer_exited:
      log(who + describe_failure(failure) + "; the page stays");
      return;

    case Kind::browser_exited:
      // The backend starts a new browser and loads the page; the page learns why when it comes.
      state->second.asking = false;
      lose_page(label);
      state->second.recovered = recovered_payload(failure);
      log(who + describe_failure(failure) + "; starting a new browser for the page");
      return;

    case Kind::browser_lost:
      // The backend has told the user why; the application ends as if its windows were closed.
      log(who + describe_failure(failure) + "; no new browser, closing the application");
      lose_page(label);
      exit_code_ = 1;
      for (const auto& window : std::vector(windows_.all())) window->destroy();
      return;
  }
}

int run_application(Builder builder, Config config, shell::Backend& backend) {
  std::optional<std::expected<Context, std::string>> built;
  if (!run_on_context_thread([&] { built = build_context(std::move(config)); }))
    shell::fatal("unable to create thread with 8MiB stack");
  if (!*built) fail_build(built->error());

  auto at_loop_end = std::move(builder.at_loop_end);
  const auto app = std::make_unique<AppManager>(std::move(builder), std::move(**built), backend,
                                                Environment{command_line_args()});
  app->add_builtin_plugins();
  if (auto ready = app->initialize_plugins(); !ready) fail_build(ready.error());
  const int code = app->run();
  if (at_loop_end) {
    // The caller ends the process there, tearing nothing down: a command still running on a
    // worker (a launch handed to the system's handler, say) gets a bounded time to finish
    // first, so that a page that opens a URL and closes its window at once loses no launch,
    // while a command stuck for good cannot hold the process.
    app->wait_for_tasks(worker_grace_at_exit);
    at_loop_end(code);
  }
  return code;
}

}  // namespace lumerik::app
