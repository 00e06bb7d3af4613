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
void press(std::vector<PageCommand>& commands, double x, double y, std::string_view button = "left",
           int clicks = 1, int modifiers = 0) {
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

  ChromiumBackend host(options_);
  tests::LoopbackServer server;
  server.page("/", R"(<body style="margin:0"><div style="height:100vh"></div><script>
    const bridge = window.__SHELL_INTERNALS__;
    const r = {host: [], page: [], text: 0};
    for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
      window.addEventListener(type, (e) => {
        if (e.dataTransfer.types.includes('Files')) r.page.push(type);
        else if (type === 'dragenter') r.text++;
      });
    const listen = (event) => bridge.invoke('plugin:event|listen', {
      event, target: {kind: 'Any'},
      handler: bridge.transformCallback((e) => {
        r.host.push([e.event, e.payload]);
        if (e.event === 'shell://drag-leave') {
          r.ratio = devicePixelRatio;
          r.url = location.href;
          // The host's drag world is out of the page's reach.
          r.reach = [typeof __lumerikHostDrag, typeof __lumerikTakeDrop];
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
  EXPECT_EQ(got.at("reach"), (array{"undefined", "undefined"}));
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

// Presses with the real mouse on marked regions. A press that starts a drag is taken by the
// region script (the page's own mousedown listener on the window never sees it) and asks
// start_dragging, which this build refuses (the page's promise rejects unhandled); a double
// press maximises the window. The rest reach the page.
TEST_F(InputHostTest, PressesOnDragRegionsAskTheWindowAsTheRulesSay) {
  ChromiumBackend host(options_);
  tests::LoopbackServer server;
  server.page("/", R"(<body style="margin:0">
    <style>div, span, button { position: absolute; margin: 0; padding: 0; border: 0 }</style>
    <div id="region" data-shell-drag-region style="left:0;top:0;width:100px;height:40px"></div>
    <div id="deep" data-shell-drag-region="deep" style="left:0;top:50px;width:400px;height:60px">
      <button id="button" style="left:10px;top:10px;width:80px;height:30px"></button>
      <div id="blocked" data-shell-drag-region="false"
           style="left:110px;top:10px;width:80px;height:30px"></div>
      <span id="inner" style="left:210px;top:10px;width:80px;height:30px"></span>
    </div>
    <div id="marked" data-shell-drag-region style="left:0;top:120px;width:200px;height:60px">
      <div id="child" style="left:10px;top:10px;width:80px;height:30px"></div>
    </div>
    <button id="own" data-shell-drag-region style="left:300px;top:0;width:80px;height:40px">
    </button>
    <div id="finish" style="left:0;top:200px;width:100px;height:40px"></div>
    <script>
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const r = {reached: [], refused: []};
    const later = () => new Promise((go) => setTimeout(go, 100));
    window.addEventListener('unhandledrejection', (e) => {
      r.refused.push(String(e.reason));
      e.preventDefault();
    });
    window.addEventListener('mousedown', async (e) => {
      r.reached.push([e.target.id, e.button, e.detail]);
      if (e.target.id !== 'finish') return;
      for (let i = 0; i < 50 && r.refused.length < 4; ++i) await later();
      for (let i = 0; i < 50 && !(r.maximized = await invoke('plugin:window|is_maximized')); ++i)
        await later();
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    });
    invoke('plugin:window|is_maximized').then((m) => { r.before = m; fetch('/ready'); });
  </script>)");
  const auto got = run_for_results(host, server, [&](ChromiumWebView& webview) {
    std::vector<PageCommand> presses;
    press(presses, 50, 20);             // region, pressed itself: drag
    press(presses, 250, 75);            // inside the deep region: drag
    press(presses, 50, 75);             // a button inside it: none
    press(presses, 150, 75);            // a part marked "false" inside it: none
    press(presses, 50, 145);            // the child of a region that is not deep: none
    press(presses, 340, 20);            // a marked button, pressed itself: drag
    press(presses, 50, 20, "right");    // none
    press(presses, 50, 20, "left", 3);  // a third press in a row: none
    press(presses, 50, 20, "left", 1);  // a double press: drag, then maximise
    press(presses, 50, 20, "left", 2);
    press(presses, 50, 220);  // the page's cue to report
    send_in_order(webview, std::move(presses));
  });
  ASSERT_FALSE(got.empty());
  const array reached{array{"button", 0, 1}, array{"blocked", 0, 1}, array{"child", 0, 1},
                      array{"region", 2, 1}, array{"region", 0, 3},  array{"finish", 0, 1}};
  EXPECT_EQ(got.at("reached"), reached);
  const array refusal{"Command plugin:window|start_dragging not allowed by ACL"};
  EXPECT_EQ(got.at("refused"), (array{refusal[0], refusal[0], refusal[0], refusal[0]}));
  EXPECT_EQ(got.at("before"), false);
  EXPECT_EQ(got.at("maximized"), true);
}

// Clicks on links with the real mouse: those that would open a window (target _blank, Ctrl,
// Shift) go to the system's handler and leave the page where it is; a plain click navigates
// the page itself and opens nothing. What the engine leaves outside the URL grammar in an href
// (quotes, spaces, a second "#") reaches the handler percent-encoded.
TEST_F(InputHostTest, LinkClicksThatWouldOpenAWindowGoToTheSystemsHandler) {
  ChromiumBackend host(options_);
  tests::LoopbackServer server;
  server.page("/", R"(<body style="margin:0">
    <style>a { position: absolute; display: block; width: 100px; height: 30px }</style>
    <a id="blank" href="https://example.com/blank" target="_blank" style="left:0;top:0">b</a>
    <a id="ctrl" href="https://example.com/ctrl" style="left:0;top:40px">c</a>
    <a id="shift" href="mailto:reader@example.com" style="left:0;top:80px">s</a>
    <a id="plain" href="#plain" style="left:0;top:120px">p</a>
    <a id="quoted" href='mailto:a@b.c" /a "C:\x.txt' target="_blank" style="left:200px;top:0">q</a>
    <a id="hashes" href='https://example.com/a|b^c#d#e"f' target="_blank"
       style="left:200px;top:40px">h</a>
    <div id="finish" style="position:absolute;left:0;top:200px;width:100px;height:40px"></div>
    <script>
    const r = {clicks: []};
    window.addEventListener('click', (e) => {
      r.clicks.push([e.target.id, e.defaultPrevented]);
      if (e.target.id !== 'finish') return;
      r.url = location.href;
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    });
    fetch('/ready');
  </script>)");
  constexpr int shift = 8;
  constexpr int ctrl = 2;
  const auto got = run_for_results(
      host, server,
      [&](ChromiumWebView& webview) {
        std::vector<PageCommand> clicks;
        press(clicks, 50, 15);
        press(clicks, 50, 55, "left", 1, ctrl);
        press(clicks, 50, 95, "left", 1, shift);
        press(clicks, 250, 15);
        press(clicks, 250, 55);
        press(clicks, 50, 135);
        press(clicks, 50, 220);
        send_in_order(webview, std::move(clicks));
      },
      [&] { return launcher_->calls().size() >= 5; });
  ASSERT_FALSE(got.empty());
  const array clicks{array{"blank", true},  array{"ctrl", true},   array{"shift", true},
                     array{"quoted", true}, array{"hashes", true}, array{"plain", false},
                     array{"finish", false}};
  EXPECT_EQ(got.at("clicks"), clicks);
  EXPECT_EQ(got.at("url"), boost::json::string(server.url("127.0.0.1", "/#plain")));
  // The opener's work runs on workers, in no set order.
  auto calls = launcher_->calls();
  std::ranges::sort(calls);
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "open https://example.com/a%7Cb%5Ec#d%23e%22f", "open https://example.com/blank",
                "open https://example.com/ctrl", "open mailto:a@b.c%22%20/a%20%22C:%5Cx.txt",
                "open mailto:reader@example.com"}));
}

// Drags without files stay the page's: a link dropped into a field lands there, and one dropped
// elsewhere does not take the web view away from the application's page.
TEST_F(InputHostTest, ALinkDroppedOnThePageDoesNotTakeTheWebViewAway) {
  ChromiumBackend host(options_);
  tests::LoopbackServer server;
  // Where the link leads: a page that tells where it is.
  server.page("/elsewhere", R"(<script>
    fetch('/done/' + encodeURIComponent(JSON.stringify({url: location.href, field: null})));
  </script>)");
  server.page("/", R"(<body style="margin:0">
    <input id="field" style="position:absolute;left:0;top:100px;width:200px;height:30px">
    <script>
    // A navigation that a drop started would replace the page before it reports.
    window.addEventListener('mousedown', () => setTimeout(() => {
      const r = {url: location.href, field: document.getElementById('field').value};
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    }, 1000));
    fetch('/ready');
  </script>)");
  const std::string elsewhere = server.url("127.0.0.1", "/elsewhere");
  auto drag = [&](std::string_view type, double x, double y) {
    const array items{object{{"mimeType", "text/uri-list"}, {"data", elsewhere}},
                      object{{"mimeType", "text/plain"}, {"data", elsewhere}}};
    return PageCommand{
        "Input.dispatchDragEvent",
        object{{"type", type},
               {"x", x},
               {"y", y},
               {"data", object{{"items", items}, {"dragOperationsMask", 1 | 2 | 16}}}}};
  };
  std::vector<PageCommand> commands{drag("dragEnter", 50, 20), drag("dragOver", 50, 20),
                                    drag("drop", 50, 20),      drag("dragEnter", 50, 115),
                                    drag("dragOver", 50, 115), drag("drop", 50, 115)};
  press(commands, 300, 20);  // the page's cue to report
  const auto got = run_for_results(
      host, server, [&](ChromiumWebView& webview) { send_in_order(webview, std::move(commands)); });
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("url"), boost::json::string(server.url("127.0.0.1", "/")));
  EXPECT_EQ(got.at("field"), boost::json::string(elsewhere));
}

}  // namespace
}  // namespace lumerik::shell::chromium::testing
