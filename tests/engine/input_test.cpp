// Input that reaches the page as the browser's own: files dragged over the web view become the
// host's drag events, presses on marked regions ask the window to move or maximise, and link
// clicks that would open a window go to the system's handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/engine/input_host.h"

namespace lumerik::shell::chromium::testing {
namespace {

using boost::json::array;
using boost::json::object;

object mouse(std::string_view type, double x, double y, std::string_view button = "left",
             int clicks = 1, int modifiers = 0) {
  return object{
      {"type", type},          {"x", x}, {"y", y}, {"button", button}, {"clickCount", clicks},
      {"modifiers", modifiers}};
}

// A full press of a button: down and up.
[[maybe_unused]] void press(std::vector<PageCommand>& commands, double x, double y,
                            std::string_view button = "left", int clicks = 1, int modifiers = 0) {
  commands.push_back(
      {"Input.dispatchMouseEvent", mouse("mousePressed", x, y, button, clicks, modifiers)});
  commands.push_back(
      {"Input.dispatchMouseEvent", mouse("mouseReleased", x, y, button, clicks, modifiers)});
}

// Files dragged from outside over the page, at twice the pixel density so that the positions
// show their conversion to physical pixels. The page listens for the host's drag events and
// for the browser's own drag events that carry files, which it should never see.
TEST_F(InputHostTest, DraggedFilesReachThePageAsTheHostsDragEvents) {
  const std::string first = (folder_ / "first file.txt").string();
  const std::string second = (folder_ / "zweite Datei ü.txt").string();
  for (const auto& path : {first, second}) std::ofstream(path) << "x";

  ChromiumHost host(options_);
  tests::LoopbackServer server;
  server.page("/", R"(<body style="margin:0"><div style="height:100vh"></div><script>
    const bridge = window.__SHELL_INTERNALS__;
    const r = {host: [], page: [], text: 0};
    for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
      window.addEventListener(type, (e) => {
        if (e.dataTransfer.types.includes('Files')) r.page.push(type);
        else if (type === 'dragenter') r.text++;
        if (type === 'dragover' || type === 'drop') e.preventDefault();
      });
    const listen = (event) => bridge.invoke('plugin:event|listen', {
      event, target: {kind: 'Any'},
      handler: bridge.transformCallback((e) => {
        r.host.push([e.event, e.payload]);
        if (e.event === 'shell://drag-leave') {
          r.ratio = devicePixelRatio;
          r.url = location.href;
          fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
        }
      }),
    });
    Promise.all(['shell://drag-enter', 'shell://drag-over', 'shell://drag-drop',
                 'shell://drag-leave'].map(listen)).then(() => fetch('/ready'));
  </script>)");

  auto drag = [](std::string_view type, double x, double y, array files, array items = {}) {
    return PageCommand{"Input.dispatchDragEvent",
                       object{{"type", type},
                              {"x", x},
                              {"y", y},
                              {"data", object{{"items", std::move(items)},
                                              {"files", std::move(files)},
                                              {"dragOperationsMask", 1}}}}};
  };
  const array files{first, second};
  const array text{object{{"mimeType", "text/plain"}, {"data", "words"}}};
  const auto got = run_for_results(host, server, [&](ChromiumWebView& webview) {
    send_in_order(
        webview,
        {{"Emulation.setDeviceMetricsOverride",
          object{{"width", 0}, {"height", 0}, {"deviceScaleFactor", 2}, {"mobile", false}}},
         // Text is the page's business: the host reports nothing.
         drag("dragEnter", 5, 5, {}, text),
         drag("dragOver", 6, 6, {}, text),
         drag("drop", 6, 6, {}, text),
         // Two files dropped, then one that leaves without a drop.
         drag("dragEnter", 30, 40, files),
         drag("dragOver", 50, 60, files),
         drag("drop", 50, 60, files),
         drag("dragEnter", 70, 80, array{first}),
         // The browser tells the page that the drag went once the pointer is outside it.
         drag("dragOver", -5, -5, array{first})});
  });
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("ratio"), 2);
  // The page saw the text drag and none of the file drags, and stayed where it was.
  EXPECT_GE(got.at("text").to_number<double>(), 1);
  EXPECT_EQ(got.at("page"), array{});
  EXPECT_EQ(got.at("url"), boost::json::string(server.url("127.0.0.1", "/")));
  // Whole numbers here: the page's JSON writes them without a fractional part.
  auto position = [](std::int64_t x, std::int64_t y) { return object{{"x", x}, {"y", y}}; };
  const array expected{
      array{"shell://drag-enter", object{{"paths", array{}}, {"position", position(60, 80)}}},
      array{"shell://drag-over", object{{"position", position(100, 120)}}},
      array{"shell://drag-drop", object{{"paths", files}, {"position", position(100, 120)}}},
      array{"shell://drag-enter", object{{"paths", array{}}, {"position", position(140, 160)}}},
      array{"shell://drag-leave", nullptr},
  };
  // The browser repeats dragover while the pointer rests; each repeat is one more drag-over.
  array host_events;
  for (const auto& event : got.at("host").as_array())
    if (host_events.empty() || event != host_events.back()) host_events.push_back(event);
  EXPECT_EQ(host_events, expected) << boost::json::serialize(got.at("host"));
}

}  // namespace
}  // namespace lumerik::shell::chromium::testing
