#include "plugins/builtin/window_commands.h"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/decode.h"
#include "bridge/json_write.h"
#include "bridge/page_scripts.h"
#include "bridge/router.h"
#include "shell/main_thread_call.h"

namespace lumerik::plugins {
namespace {

using shell::Window;

// JSON text of the result, or the error text for the page.
using Outcome = std::expected<std::string, std::string>;

constexpr std::string_view window_not_found = "window not found";
constexpr std::string_view webview_not_found = "webview not found";

// ---- results ----

std::string json_position(shell::PhysicalPosition p) {
  return "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}";
}

std::string json_size(shell::PhysicalSize s) {
  return "{\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) + "}";
}

shell::PhysicalPosition corner(const shell::PixelRect& r) {
  return {r.left, r.top};
}
shell::PhysicalSize extent(const shell::PixelRect& r) {
  auto length = [](std::int64_t v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); };
  return {length(r.width()), length(r.height())};
}

std::string json_monitor(const shell::Monitor& m) {
  std::string out = "{\"name\":";
  out += m.name ? bridge::json_string(*m.name) : "null";
  out += ",\"size\":" + json_size(extent(m.rect));
  out += ",\"position\":" + json_position(corner(m.rect));
  out += ",\"workArea\":{\"position\":" + json_position(corner(m.work_area)) +
         ",\"size\":" + json_size(extent(m.work_area)) + "}";
  out += ",\"scaleFactor\":" + bridge::format_double(m.scale_factor) + "}";
  return out;
}

std::string json_monitor(const std::optional<shell::Monitor>& m) {
  return m ? json_monitor(*m) : "null";
}

std::string json_bool(bool b) {
  return b ? "true" : "false";
}

// ---- the main thread's side ----

std::string caller_window(const bridge::Invoke& invoke) {
  return invoke.webview ? invoke.webview->window_label() : std::string();
}

std::string caller_webview(const bridge::Invoke& invoke) {
  return invoke.webview ? invoke.webview->label() : std::string();
}

// Runs `work` on the main thread; a loop that has ended or dropped it gives its error text.
template <class Work>
Outcome on_main_thread(const WindowServices& services, Work work) {
  auto answer = shell::call_on_main_thread(*services.loop, std::move(work));
  if (!answer) return std::unexpected(answer.error());
  return std::move(*answer);
}

constexpr std::array<std::string_view, 12> flag_commands = {
    "is_fullscreen", "is_minimized", "is_maximized",   "is_focused",
    "is_decorated",  "is_resizable", "is_maximizable", "is_minimizable",
    "is_closable",   "is_visible",   "is_enabled",     "is_always_on_top"};

bool flag(const shell::WindowFlags& f, std::string_view command) {
  if (command == "is_fullscreen") return f.fullscreen;
  if (command == "is_minimized") return f.minimized;
  if (command == "is_maximized") return f.maximized;
  if (command == "is_focused") return f.focused;
  if (command == "is_decorated") return f.decorated;
  if (command == "is_resizable") return f.resizable;
  if (command == "is_maximizable") return f.maximizable;
  if (command == "is_minimizable") return f.minimizable;
  if (command == "is_closable") return f.closable;
  if (command == "is_visible") return f.visible;
  if (command == "is_enabled") return f.enabled;
  return f.always_on_top;
}

constexpr std::array<std::string_view, 14> window_query_commands = {"get_all_windows",
                                                                    "scale_factor",
                                                                    "inner_position",
                                                                    "outer_position",
                                                                    "inner_size",
                                                                    "outer_size",
                                                                    "title",
                                                                    "current_monitor",
                                                                    "primary_monitor",
                                                                    "monitor_from_point",
                                                                    "available_monitors",
                                                                    "cursor_position",
                                                                    "theme",
                                                                    "internal_toggle_maximize"};

// Other names of the plugin (activity_name, scene_identifier among them) are declined, so the
// router answers that the command is not found.
bool is_window_command(std::string_view command) {
  for (auto name : window_query_commands)
    if (name == command) return true;
  for (auto name : flag_commands)
    if (name == command) return true;
  return false;
}

// One query on a window that exists. Main thread.
Outcome query_window(const WindowServices& services, std::string_view command, Window& window,
                     std::optional<std::pair<double, double>> point) {
  const shell::Desktop& desktop = *services.desktop;
  if (command == "scale_factor") return bridge::format_double(window.scale_factor());
  if (command == "inner_position") return json_position(window.geometry().inner_position);
  if (command == "outer_position") return json_position(window.geometry().outer_position);
  if (command == "inner_size") return json_size(window.geometry().inner_size);
  if (command == "outer_size") return json_size(window.geometry().outer_size);
  if (command == "title") return bridge::json_string(window.title());
  if (command == "theme")
    return window.theme() == shell::window_event::Theme::dark ? "\"dark\"" : "\"light\"";
  if (command == "current_monitor") {
    const auto monitors = desktop.monitors();
    const auto index = shell::monitor_of_window(monitors, window.geometry());
    return index ? json_monitor(monitors[*index]) : "null";
  }
  if (command == "primary_monitor") return json_monitor(desktop.primary_monitor());
  if (command == "monitor_from_point") {
    const auto monitors = desktop.monitors();
    const auto index = shell::monitor_containing(monitors, point->first, point->second);
    return index ? json_monitor(monitors[*index]) : "null";
  }
  if (command == "available_monitors") {
    std::string out = "[";
    for (const auto& monitor : desktop.monitors()) {
      if (out.size() > 1) out += ',';
      out += json_monitor(monitor);
    }
    return out + "]";
  }
  if (command == "cursor_position") {
    auto cursor = desktop.cursor_position();
    if (!cursor) return std::unexpected(cursor.error());
    return "{\"x\":" + bridge::format_double(cursor->x) +
           ",\"y\":" + bridge::format_double(cursor->y) + "}";
  }
  if (command == "internal_toggle_maximize") {
    if (auto maximized = shell::toggled_maximized(window.flags())) window.set_maximized(*maximized);
    return "null";
  }
  return json_bool(flag(window.flags(), command));
}

Outcome run_window_command(const WindowServices& services, const bridge::Invoke& invoke) {
  const std::string& command = invoke.request.cmd;
  if (command == "get_all_windows") {
    return on_main_thread(services, [&]() -> Outcome {
      std::string out = "[";
      for (const auto& window : services.windows->all()) {
        if (out.size() > 1) out += ',';
        out += bridge::json_string(window->label());
      }
      return out + "]";
    });
  }

  auto label = bridge::decode_arg<std::optional<std::string>>(invoke, "label");
  if (!label) return std::unexpected(label.error());
  std::optional<std::pair<double, double>> point;
  if (command == "monitor_from_point") {
    auto x = bridge::decode_arg<double>(invoke, "x");
    if (!x) return std::unexpected(x.error());
    auto y = bridge::decode_arg<double>(invoke, "y");
    if (!y) return std::unexpected(y.error());
    point.emplace(*x, *y);
  }
  const std::string target = label->value_or(caller_window(invoke));
  return on_main_thread(services, [&]() -> Outcome {
    auto window = services.windows->find(target);
    if (!window) return std::unexpected(std::string(window_not_found));
    return query_window(services, command, *window, point);
  });
}

// The window that carries the web view of that label, if any. Main thread.
shell::WindowPtr window_of_webview(const shell::WindowRegistry& windows, std::string_view label) {
  for (const auto& window : windows.all())
    for (const auto& view : window->webviews())
      if (view->label() == label) return window;
  return nullptr;
}

bool is_webview_command(std::string_view command) {
  return command == "get_all_webviews" || command == "webview_position" ||
         command == "webview_size";
}

Outcome run_webview_command(const WindowServices& services, const bridge::Invoke& invoke) {
  const std::string& command = invoke.request.cmd;
  if (command == "get_all_webviews") {
    return on_main_thread(services, [&]() -> Outcome {
      std::string out = "[";
      for (const auto& window : services.windows->all()) {
        for (const auto& view : window->webviews()) {
          if (out.size() > 1) out += ',';
          out += "{\"window_label\":" + bridge::json_string(view->window_label()) +
                 ",\"label\":" + bridge::json_string(view->label()) + "}";
        }
      }
      return out + "]";
    });
  }

  auto label = bridge::decode_arg<std::optional<std::string>>(invoke, "label");
  if (!label) return std::unexpected(label.error());
  const std::string target = label->value_or(caller_webview(invoke));
  return on_main_thread(services, [&]() -> Outcome {
    auto window = window_of_webview(*services.windows, target);
    auto bounds = window ? window->webview_bounds(target) : std::nullopt;
    if (!bounds) return std::unexpected(std::string(webview_not_found));
    return command == "webview_position" ? json_position(bounds->position)
                                         : json_size(bounds->size);
  });
}

void reply(bridge::Invoke& invoke, Outcome outcome) {
  if (outcome) {
    std::move(invoke.reply).ok_json(std::move(*outcome));
  } else {
    std::move(invoke.reply).error_text(outcome.error());
  }
}

// A handler that takes the commands that `accepts` names and runs each on the workers.
template <class Accepts, class Run>
bridge::PluginCommandHandler worker_handler(WindowServices services, Accepts accepts, Run run) {
  auto shared = std::make_shared<const WindowServices>(std::move(services));
  return [shared, accepts, run](bridge::Invoke& invoke) {
    if (!accepts(invoke.request.cmd)) return false;
    shared->executor(
        [shared, run, call = std::move(invoke)]() mutable { reply(call, run(*shared, call)); });
    return true;
  };
}

}  // namespace

bridge::Plugin window_plugin(WindowServices services) {
  return bridge::Plugin("window",
                        worker_handler(std::move(services), is_window_command, run_window_command),
                        bridge::InitScript{bridge::window_init_script(), true});
}

bridge::Plugin webview_plugin(WindowServices services) {
  return bridge::Plugin(
      "webview", worker_handler(std::move(services), is_webview_command, run_webview_command));
}

}  // namespace lumerik::plugins
