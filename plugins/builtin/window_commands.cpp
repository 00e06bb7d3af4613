/*
 * Builds the command tables of the window and webview plugins. Each handler runs on the plugin's
 * executor and takes the optional label, falling back to the caller's own window or web view. It
 * hands a lambda to on_main_thread, which posts it through call_on_main_thread and waits for the
 * answer as a Result. Registry lookups, monitor queries and flag reads happen only inside those
 * lambdas. Their answers are plain structs whose JSON key names come from the json_fields
 * specialisations. Every handler captures one shared, immutable WindowServices.
 */
#include "plugins/builtin/window_commands.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/routing/command_table.h"
#include "bridge/routing/geometry_json.h"
#include "bridge/scripts/page_scripts.h"
#include "shell/main_thread_call.h"
#include "shell/try.h"

namespace lumerik::plugins {
namespace {

using shell::Window;

// Every command answers with either a value or the error text the page receives.
template <class T>
using Result = std::expected<T, std::string>;

// These texts go back to the page when a label names no window or no web view.
constexpr std::string_view window_not_found = "window not found";
constexpr std::string_view webview_not_found = "webview not found";

// ---- results ----

struct WorkArea {
  shell::PhysicalPosition position;
  shell::PhysicalSize size;
};

struct MonitorInfo {
  std::optional<std::string> name;
  shell::PhysicalSize size;
  shell::PhysicalPosition position;
  WorkArea work_area;
  double scale_factor = 1;
};

struct WebViewLabels {
  std::string window_label;
  std::string label;
};

// Monitor and work-area rectangles become a top-left corner plus a size, the two shapes the page
// receives.
shell::PhysicalPosition corner(const shell::PixelRect& r) {
  return {r.left, r.top};
}
shell::PhysicalSize extent(const shell::PixelRect& r) {
  // Negative widths or heights are clamped to 0 before narrowing, so an inverted rectangle gives
  // size 0 instead of wrapping to a value near 4294967296.
  auto length = [](std::int64_t v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); };
  return {length(r.width()), length(r.height())};
}

MonitorInfo monitor_info(const shell::Monitor& m) {
  // The initialiser follows the field order of MonitorInfo: name, size, position, work area, scale
  // factor.
  return {m.name,
          extent(m.rect),
          corner(m.rect),
          {corner(m.work_area), extent(m.work_area)},
          m.scale_factor};
}

// Used for primary_monitor, where the desktop may report no monitor; that absence stays nullopt
// instead of becoming an error.
std::optional<MonitorInfo> monitor_info(const std::optional<shell::Monitor>& m) {
  if (!m) return std::nullopt;
  return monitor_info(*m);
}

}  // namespace
}  // namespace lumerik::plugins

namespace lumerik::bridge {
using plugins::MonitorInfo;
using plugins::WebViewLabels;
using plugins::WorkArea;
// These key strings are the names the page reads. The camelCase "workArea" and "scaleFactor" and
// the underscored "window_label" must change only together with the page side.
template <>
inline constexpr auto json_fields<WorkArea> =
    std::tuple{json_field("position", &WorkArea::position), json_field("size", &WorkArea::size)};
template <>
inline constexpr auto json_fields<MonitorInfo> = std::tuple{
    json_field("name", &MonitorInfo::name), json_field("size", &MonitorInfo::size),
    json_field("position", &MonitorInfo::position), json_field("workArea", &MonitorInfo::work_area),
    json_field("scaleFactor", &MonitorInfo::scale_factor)};
template <>
inline constexpr auto json_fields<WebViewLabels> =
    std::tuple{json_field("window_label", &WebViewLabels::window_label),
               json_field("label", &WebViewLabels::label)};
}  // namespace lumerik::bridge

namespace lumerik::plugins {
namespace {

using Services = std::shared_ptr<const WindowServices>;

// ---- the main thread's side ----

std::string caller_window(const bridge::Invoke& invoke) {
  // An invoke without a web view gives an empty label rather than failing here; the later lookup
  // decides the outcome.
  return invoke.webview ? invoke.webview->window_label() : std::string();
}

std::string caller_webview(const bridge::Invoke& invoke) {
  return invoke.webview ? invoke.webview->label() : std::string();
}

// Gives a plain return type R as Result<R>, and leaves a Result<T> as it is. Work that can already
// fail, such as on_window's lambda, is therefore not wrapped twice.
template <class R>
struct AsResult {
  using type = Result<R>;
};
template <class T>
struct AsResult<Result<T>> {
  using type = Result<T>;
};

// Runs `work` on the main thread; a loop that has ended or dropped it gives its error text.
template <class Work>
auto on_main_thread(const WindowServices& services, Work work) ->
    typename AsResult<std::invoke_result_t<Work&>>::type {
  return LUMERIK_TRY(shell::call_on_main_thread(*services.loop, std::move(work)));
}

// Runs `query` on the main thread with the window of that label, if it exists.
template <class Query>
auto on_window(const WindowServices& services, std::string label, Query query) {
  using Answer = typename AsResult<std::invoke_result_t<Query&, Window&>>::type;
  // The lambda captures label and query by reference. This holds only because on_main_thread does
  // not return before the work has run or been dropped.
  return on_main_thread(services, [&]() -> Answer {
    auto window = services.windows->find(label);
    // The lookup runs on the main thread. A window closed after the request arrives is therefore
    // reported as not found, and is never touched after closing.
    if (!window) return std::unexpected(std::string(window_not_found));
    return query(*window);
  });
}

// A query on the window named by the optional argument `label` (the caller's own without it).
template <class Query>
bridge::CommandEntry window_query(const Services& services, std::string name, Query query) {
  return bridge::command(
      std::move(name), {"label"},
      [services, query](const bridge::Invoke& invoke, std::optional<std::string> label) {
        // The default label is chosen on the worker, before posting. The query is reached through
        // the handler's own copy, which stays alive for the whole main-thread call.
        return on_window(*services, label.value_or(caller_window(invoke)),
                         [&](Window& window) { return query(*services, window); });
      });
}

// Each row pairs a command name with a member pointer into WindowFlags. The loop at the end of
// window_commands turns every row into a window_query, so exposing another flag takes one row
// here.
constexpr std::pair<std::string_view, bool shell::WindowFlags::*> flag_queries[] = {
    {"is_fullscreen", &shell::WindowFlags::fullscreen},
    {"is_minimized", &shell::WindowFlags::minimized},
    {"is_maximized", &shell::WindowFlags::maximized},
    {"is_focused", &shell::WindowFlags::focused},
    {"is_decorated", &shell::WindowFlags::decorated},
    {"is_resizable", &shell::WindowFlags::resizable},
    {"is_maximizable", &shell::WindowFlags::maximizable},
    {"is_minimizable", &shell::WindowFlags::minimizable},
    {"is_closable", &shell::WindowFlags::closable},
    {"is_visible", &shell::WindowFlags::visible},
    {"is_enabled", &shell::WindowFlags::enabled},
    {"is_always_on_top", &shell::WindowFlags::always_on_top},
};

// Other names of the plugin (activity_name, scene_identifier among them) are not in the table,
// so the router answers that the command is not found.
bridge::CommandTable window_commands(const Services& services) {
  using S = const WindowServices&;
  bridge::CommandTable table({
      bridge::command("get_all_windows",
                      [services] {
                        // The registry is main-thread only, so even listing the labels is posted
                        // there.
                        return on_main_thread(*services, [&] {
                          std::vector<std::string> labels;
                          for (const auto& window : services->windows->all())
                            labels.push_back(window->label());
                          return labels;
                        });
                      }),
      window_query(services, "scale_factor", [](S, Window& w) { return w.scale_factor(); }),
      window_query(services, "inner_position",
                   [](S, Window& w) { return w.geometry().inner_position; }),
      window_query(services, "outer_position",
                   [](S, Window& w) { return w.geometry().outer_position; }),
      window_query(services, "inner_size", [](S, Window& w) { return w.geometry().inner_size; }),
      window_query(services, "outer_size", [](S, Window& w) { return w.geometry().outer_size; }),
      window_query(services, "title", [](S, Window& w) { return w.title(); }),
      window_query(services, "theme",
                   [](S, Window& w) { return w.theme() == shell::Theme::dark ? "dark" : "light"; }),
      window_query(services, "current_monitor",
                   [](S s, Window& w) -> std::optional<MonitorInfo> {
                     // The index that monitor_of_window returns points into this very vector, so
                     // the list is fetched once and indexed from the same copy.
                     const auto monitors = s.desktop->monitors();
                     const auto index = shell::monitor_of_window(monitors, w.geometry());
                     // A window on no monitor answers with an empty result, not an error.
                     if (!index) return std::nullopt;
                     return monitor_info(monitors[*index]);
                   }),
      window_query(services, "primary_monitor",
                   [](S s, Window&) { return monitor_info(s.desktop->primary_monitor()); }),
      bridge::command("monitor_from_point", {"label", "x", "y"},
                      [services](const bridge::Invoke& invoke, std::optional<std::string> label,
                                 double x, double y) {
                        // The window is looked up although the query ignores it. An unknown label
                        // therefore fails with window not found even when the point lies on a
                        // monitor.
                        return on_window(*services, label.value_or(caller_window(invoke)),
                                         [&](Window&) -> std::optional<MonitorInfo> {
                                           const auto monitors = services->desktop->monitors();
                                           const auto index =
                                               shell::monitor_containing(monitors, x, y);
                                           if (!index) return std::nullopt;
                                           return monitor_info(monitors[*index]);
                                         });
                      }),
      window_query(services, "available_monitors",
                   [](S s, Window&) {
                     std::vector<MonitorInfo> out;
                     for (const auto& monitor : s.desktop->monitors())
                       out.push_back(monitor_info(monitor));
                     return out;
                   }),
      window_query(services, "cursor_position",
                   [](S s, Window&) { return s.desktop->cursor_position(); }),
      window_query(services, "internal_toggle_maximize",
                   [](S, Window& w) {
                     // When toggled_maximized gives nothing, the window is left as it is; the
                     // answer is nullptr either way.
                     if (auto maximized = shell::toggled_maximized(w.flags()))
                       w.set_maximized(*maximized);
                     return nullptr;
                   }),
  });
  // The flag commands are added after the fixed ones. Each lambda copies its member pointer, so
  // the table row is not referenced after this loop.
  for (const auto& [name, flag] : flag_queries) {
    table.add(window_query(services, std::string(name),
                           [flag](S, Window& w) { return w.flags().*flag; }));
  }
  return table;
}

// The window that carries the web view of that label, if any. Main thread.
shell::WindowPtr window_of_webview(const shell::WindowRegistry& windows, std::string_view label) {
  // Scans every window's web views in the order all() gives. The first match wins, so if two
  // windows carried the same web view label, the earlier window would be used.
  for (const auto& window : windows.all())
    for (const auto& view : window->webviews())
      if (view->label() == label) return window;
  return nullptr;
}

// A query on the bounds of the web view named by the optional argument `label`.
template <class Query>
bridge::CommandEntry webview_query(const Services& services, std::string name, Query query) {
  return bridge::command(
      std::move(name), {"label"},
      [services, query](const bridge::Invoke& invoke, std::optional<std::string> label) {
        // The target is fixed on the worker and captured by reference, which relies on
        // on_main_thread waiting for the main thread.
        const std::string target = label.value_or(caller_webview(invoke));
        return on_main_thread(
            *services, [&]() -> Result<std::invoke_result_t<Query&, const shell::WebViewBounds&>> {
              auto window = window_of_webview(*services->windows, target);
              // Both steps must find the label: a missing window or missing bounds each give
              // webview not found.
              auto bounds = window ? window->webview_bounds(target) : std::nullopt;
              if (!bounds) return std::unexpected(std::string(webview_not_found));
              return query(*bounds);
            });
      });
}

bridge::CommandTable webview_commands(const Services& services) {
  return bridge::CommandTable({
      bridge::command("get_all_webviews",
                      [services] {
                        // The walk over windows and web views runs on the main thread, which owns
                        // them. Each entry pairs the window's label with the web view's.
                        return on_main_thread(*services, [&] {
                          std::vector<WebViewLabels> out;
                          for (const auto& window : services->windows->all())
                            for (const auto& view : window->webviews())
                              out.push_back({view->window_label(), view->label()});
                          return out;
                        });
                      }),
      webview_query(services, "webview_position",
                    [](const shell::WebViewBounds& b) { return b.position; }),
      webview_query(services, "webview_size", [](const shell::WebViewBounds& b) { return b.size; }),
  });
}

}  // namespace

bridge::Plugin window_plugin(WindowServices services) {
  const bridge::TaskExecutor executor = services.executor;
  // The executor is copied first because services is moved into the shared copy on the next line.
  auto shared = std::make_shared<const WindowServices>(std::move(services));
  // Every command of the table is bound to the executor; only the window plugin also carries an
  // init script.
  return bridge::Plugin("window", window_commands(shared).on(executor),
                        bridge::InitScript{bridge::window_init_script(), true});
}

bridge::Plugin webview_plugin(WindowServices services) {
  const bridge::TaskExecutor executor = services.executor;
  auto shared = std::make_shared<const WindowServices>(std::move(services));
  // Same wiring as window_plugin, with the web view commands and no init script.
  return bridge::Plugin("webview", webview_commands(shared).on(executor));
}

}  // namespace lumerik::plugins
