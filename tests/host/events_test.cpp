/*
 * Tests EventChannel directly, without the router. A listen hands the web view a registration
 * script and returns an id. An emit or emit_to hands each web view that holds listeners for the
 * name one script listing the ids that should fire, and host listeners and window events travel
 * through the same channel. The headless web view only records scripts, so deliveries parses the
 * emit scripts back into event, payload and ids. The fixture's targets register one listener of
 * each target kind, so a test can name which ones a delivery must reach, and a last test runs
 * listen, emit and unlisten from several threads.
 */
#include "bridge/events/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "bridge/events/host_events.h"
#include "shell/headless/webview.h"

namespace lumerik::bridge {
namespace {

using shell::headless::HeadlessWebView;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
namespace we = shell::window_event;

// One emit script, split into its event name, raw payload text and listener ids.
struct Delivery {
  std::string event;
  std::string payload;
  std::vector<EventId> ids;
};

// The emit scripts that a web view was given, taken apart again.
std::vector<Delivery> deliveries(const HeadlessWebView& webview) {
  // Each emit script starts with this text and ends with "]) })()", with the ids list between the
  // last "}, [" and that ending.
  static const std::string prefix =
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
      "fn({event: '";
  std::vector<Delivery> out;
  for (const std::string& script : webview.scripts()) {
    if (!script.starts_with(prefix)) continue;
    // The name runs up to "', payload: ", whose 12 characters are skipped to reach the payload.
    const std::size_t name_end = script.find("', payload: ", prefix.size());
    // Searched from the end, so braces inside the payload are not taken for the payload's end; the
    // payload stops where the ids list begins.
    const std::size_t ids_begin = script.rfind("}, [");
    Delivery d;
    d.event = script.substr(prefix.size(), name_end - prefix.size());
    d.payload = script.substr(name_end + 12, ids_begin - name_end - 12);
    // Skips the 4 characters of "}, [" and drops the 7 of "]) })()", leaving for example "3,4"; an
    // empty list leaves an empty string and so no ids.
    std::string ids = script.substr(ids_begin + 4, script.size() - ids_begin - 4 - 7);
    // Splits on commas; the last id has no comma after it, so a missing comma is read as the end
    // of the list.
    for (std::size_t pos = 0; pos < ids.size();) {
      std::size_t comma = ids.find(',', pos);
      if (comma == std::string::npos) comma = ids.size();
      d.ids.push_back(static_cast<EventId>(std::stoul(ids.substr(pos, comma - pos))));
      pos = comma + 1;
    }
    EXPECT_TRUE(script.ends_with("]) })()"));
    out.push_back(std::move(d));
  }
  return out;
}

// Same as the fixture's last_ids, but with no fixture, and it quietly gives an empty list when no
// script for the name exists.
std::vector<EventId> last_ids_of(const HeadlessWebView& webview, std::string_view name) {
  std::vector<EventId> ids;
  for (auto& d : deliveries(webview))
    if (d.event == name) ids = d.ids;
  return ids;
}

class EventChannelTest : public ::testing::Test {
 protected:
  EventChannelTest() {
    webviews.add(main);
    webviews.add(other);
  }

  // Listens in `webview` with each target; returns the ids by target.
  std::vector<EventId> listen_all(HeadlessWebView& webview, std::string_view name,
                                  const std::vector<EventTarget>& which) {
    std::vector<EventId> ids;
    // Every listener uses handler 1, so only the returned ids tell them apart.
    for (const auto& target : which) ids.push_back(events.listen(webview, name, target, 1));
    return ids;
  }

  // The ids that the last emit script for `name` in `webview` named.
  std::vector<EventId> last_ids(const HeadlessWebView& webview, std::string_view name) {
    // Scripts for other names are skipped; if none matches, the test fails and the list comes back
    // empty.
    std::vector<EventId> ids;
    bool found = false;
    for (auto& d : deliveries(webview)) {
      if (d.event == name) ids = d.ids, found = true;
    }
    EXPECT_TRUE(found) << "no emit script for " << name;
    return ids;
  }

  std::shared_ptr<HeadlessWebView> main = std::make_shared<HeadlessWebView>("main", "main");
  std::shared_ptr<HeadlessWebView> other = std::make_shared<HeadlessWebView>("other", "other");
  shell::WebViewRegistry webviews;
  EventChannel events{webviews};

  // One listener of each kind, labelled main, plus one of another label.
  const std::vector<EventTarget> targets = {EventTarget::any(),
                                            EventTarget::any_label("main"),
                                            EventTarget::window("main"),
                                            EventTarget::webview("main"),
                                            EventTarget::webview_window("main"),
                                            EventTarget::app(),
                                            EventTarget::window("other")};
  // Indices into the ids returned for targets, in the same order.
  enum { to_any, to_any_label, to_window, to_webview, to_webview_window, to_app, to_window_other };
};

TEST_F(EventChannelTest, ListenQueuesTheRegistrationScriptAndTakesConsecutiveIds) {
  const EventId first = events.listen(*main, "a", EventTarget::window("main"), 11);
  const EventId second = events.listen(*other, "b", EventTarget::any(), 12);
  const EventId third = events.listen(*main, "a", EventTarget::any(), 13);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, first + 2);
  EXPECT_THAT(main->scripts(),
              ElementsAre(registration_script("a", first, EventTarget::window("main"), 11),
                          registration_script("a", third, EventTarget::any(), 13)));
  EXPECT_THAT(other->scripts(),
              ElementsAre(registration_script("b", second, EventTarget::any(), 12)));
  // The script creates the per-page listeners object and the per-name object only if they are
  // missing, then defines the listener as a configurable property named by its id, holding the
  // target as JSON and the handler id.
  EXPECT_EQ(registration_script("a", 3, EventTarget::window("main"), 11),
            "(function () { if (!window['__internal_unstable_listeners_object_id__']) { "
            "Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: "
            "Object.create(null) }); } const listeners = "
            "window['__internal_unstable_listeners_object_id__']; if (!listeners['a']) { "
            "Object.defineProperty(listeners, 'a', { value: Object.create(null) }); } "
            "Object.defineProperty(listeners['a'], '3', { value: { target: "
            "{\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 11 }, configurable: true }); "
            "})()");
}

TEST_F(EventChannelTest, EmitReachesEveryListenerAndEmitToFollowsTheMatchingTable) {
  const auto ids = listen_all(*main, "e", targets);
  // A listener in other that targets main's web view, so other holds a set for "e" that most
  // emit_to targets do not match.
  const EventId in_other = events.listen(*other, "e", EventTarget::webview("main"), 1);
  const auto pick = [&](std::initializer_list<int> which) {
    std::vector<EventId> out;
    for (int i : which) out.push_back(ids[i]);
    return out;
  };

  // A plain emit ignores targets: every listener of "e" in every web view fires.
  events.emit("e", "{\"v\":1}");
  EXPECT_THAT(last_ids(*main, "e"), UnorderedElementsAreArray(ids));
  EXPECT_THAT(last_ids(*other, "e"), ElementsAre(in_other));
  EXPECT_EQ(deliveries(*main).back().payload, "{\"v\":1}");

  // Each emit_to target with the listeners it must reach. An Any listener hears every target. An
  // AnyLabel(main) listener hears every target labelled main, but not App or other's window. An
  // App listener hears only App and Any targets, and an Any target reaches all of them.
  const std::pair<EventTarget, std::vector<EventId>> cases[] = {
      {EventTarget::window("main"), pick({to_any, to_any_label, to_window})},
      {EventTarget::webview("main"), pick({to_any, to_any_label, to_webview})},
      {EventTarget::webview_window("main"), pick({to_any, to_any_label, to_webview_window})},
      {EventTarget::any_label("main"),
       pick({to_any, to_any_label, to_window, to_webview, to_webview_window})},
      {EventTarget::app(), pick({to_any, to_app})},
      {EventTarget::window("other"), pick({to_any, to_window_other})},
      {EventTarget::any(), ids},
  };
  for (const auto& [target, expected] : cases) {
    events.emit_to(target, "e", "null");
    EXPECT_THAT(last_ids(*main, "e"), UnorderedElementsAreArray(expected)) << target_json(target);
  }
  // The other web view has a set for the name, so it gets the script even with no match.
  events.emit_to(EventTarget::app(), "e", "null");
  EXPECT_THAT(last_ids(*other, "e"), IsEmpty());
  // A web view without a set for the name gets nothing.
  const std::size_t before = other->scripts().size();
  events.emit("unheard", "null");
  EXPECT_EQ(other->scripts().size(), before);
}

TEST_F(EventChannelTest, WindowEventsReachWindowListenersAndDragEventsReachTheLabel) {
  const auto resize = listen_all(*main, "shell://resize", targets);
  const auto drop = listen_all(*main, "shell://drag-drop", targets);

  // Resize returns false, so it never holds a window open; it reaches the Any, Window and
  // WebviewWindow listeners but not AnyLabel or Webview.
  EXPECT_FALSE(deliver_window_event(events, {"main", true}, we::Resized{800, 600}));
  EXPECT_THAT(
      last_ids(*main, "shell://resize"),
      UnorderedElementsAreArray({resize[to_any], resize[to_window], resize[to_webview_window]}));

  // With a single web view in the window, the drop is addressed to the label, so every
  // main-labelled listener but App hears it.
  deliver_window_event(events, {"main", true}, we::DragDrop{{"C:\\a", "C:\\b"}, {1, 2}});
  EXPECT_THAT(last_ids(*main, "shell://drag-drop"),
              UnorderedElementsAreArray({drop[to_any], drop[to_any_label], drop[to_window],
                                         drop[to_webview], drop[to_webview_window]}));
  // Paths go out as JSON strings with their backslashes escaped, and the position as floating
  // point numbers.
  EXPECT_EQ(deliveries(*main).back().payload,
            R"({"paths":["C:\\a","C:\\b"],"position":{"x":1.0,"y":2.0}})");

  // A window that holds several web views addresses its drag events to the window.
  deliver_window_event(events, {"main", false}, we::DragDrop{{"C:\\a"}, {1, 2}});
  EXPECT_THAT(last_ids(*main, "shell://drag-drop"),
              UnorderedElementsAreArray({drop[to_any], drop[to_window], drop[to_webview_window]}));

  // A drop whose path is not valid Unicode sends nothing.
  const std::size_t before = main->scripts().size();
  deliver_window_event(events, {"main", true}, we::DragDrop{{"C:\\\xed\xa0\x80"}, {1, 2}});
  EXPECT_EQ(main->scripts().size(), before);
}

TEST_F(EventChannelTest, CloseCheckCountsOnlyWindowTargetedListeners) {
  const std::string name = "shell://close-requested";
  struct Case {
    EventTarget target;
    bool keeps_open;
  };
  // Each target paired with whether a close request is held back; only Window and WebviewWindow
  // targets for main count.
  const Case cases[] = {
      {EventTarget::any(), false},           {EventTarget::any_label("main"), false},
      {EventTarget::webview("main"), false}, {EventTarget::window("other"), false},
      {EventTarget::window("main"), true},   {EventTarget::webview_window("main"), true},
  };
  for (const auto& c : cases) {
    // Registered from the other web view: what counts is the target, not who listens.
    const EventId id = events.listen(*other, name, c.target, 1);
    EXPECT_EQ(events.has_window_listener("main", name), c.keeps_open) << target_json(c.target);
    EXPECT_EQ(deliver_window_event(events, {"main", true}, we::CloseRequested{}), c.keeps_open)
        << target_json(c.target);
    // The event goes out either way.
    const auto sent = last_ids(*other, name);
    // An Any listener still hears the close request though it keeps nothing open, so the count is
    // 0 or 1.
    EXPECT_EQ(std::ranges::count(sent, id), c.target.kind == TargetKind::any || c.keeps_open);
    // Removed each round, so the next case starts with no listener.
    events.unlisten(name, id);
  }
  EXPECT_FALSE(events.has_window_listener("main", name));
}

TEST_F(EventChannelTest, UnlistenAndForgetWebView) {
  const EventId a = events.listen(*main, "e", EventTarget::any(), 1);
  const EventId b = events.listen(*other, "e", EventTarget::window("main"), 1);
  const EventId c = events.listen(*main, "e", EventTarget::window("main"), 1);
  events.unlisten("e", c);
  events.unlisten("e", 12345);  // not registered: nothing changes
  events.unlisten("other", a);  // wrong name: nothing changes
  events.emit("e", "null");
  // Only c was removed; a and b still fire.
  EXPECT_THAT(last_ids(*main, "e"), ElementsAre(a));
  EXPECT_THAT(last_ids(*other, "e"), ElementsAre(b));

  // Forgetting other drops every listener it held, b included, even though b targets main's
  // window; so main has no window listener left.
  events.forget_webview("other");
  EXPECT_FALSE(events.has_window_listener("main", "e"));
  const std::size_t before = other->scripts().size();
  events.emit("e", "null");
  EXPECT_EQ(other->scripts().size(), before);
  EXPECT_THAT(last_ids(*main, "e"), ElementsAre(a));
}

TEST_F(EventChannelTest, HostListenersRunAfterThePageDeliveries) {
  events.listen(*main, "shell://resize", EventTarget::any(), 1);
  std::vector<std::pair<EventId, std::string>> heard;
  std::size_t scripts_seen = 0;
  const EventId window_main =
      events.listen_host("shell://resize", EventTarget::window("main"), [&](const HostEvent& e) {
        heard.emplace_back(e.id, std::string(e.payload));
        scripts_seen = main->scripts().size();
      });
  const EventId window_other =
      events.listen_host("shell://resize", EventTarget::window("other"),
                         [&](const HostEvent& e) { heard.emplace_back(e.id, "other"); });

  deliver_window_event(events, {"main", true}, we::Resized{3, 4});
  EXPECT_THAT(heard, ElementsAre(std::pair{window_main, std::string(R"({"width":3,"height":4})")}));
  EXPECT_EQ(scripts_seen, 2u);  // the registration and the emit script came first

  // A host listener may use the channel itself: no lock is held while it runs.
  events.listen_host("again", EventTarget::any(),
                     [&](const HostEvent&) { events.listen(*main, "x", EventTarget::any(), 1); });
  events.emit("again", "null");

  // Once window_main is removed, only other's host listener is left, and a plain emit, which
  // ignores targets, reaches it.
  events.unlisten("shell://resize", window_main);
  events.emit("shell://resize", "null");
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard.back().first, window_other);
}

TEST_F(EventChannelTest, CreatedEventsGoToEveryListener) {
  const auto ids = listen_all(*main, "shell://window-created", targets);
  emit_window_created(events, "main");
  EXPECT_THAT(last_ids(*main, "shell://window-created"), UnorderedElementsAreArray(ids));
  EXPECT_EQ(deliveries(*main).back().payload, R"({"label":"main"})");
  // This listener targets App and still hears webview-created, since created events go to every
  // listener.
  events.listen(*other, "shell://webview-created", EventTarget::app(), 1);
  emit_webview_created(events, "other");
  EXPECT_EQ(deliveries(*other).back().payload, R"({"label":"other"})");
  EXPECT_EQ(deliveries(*other).back().ids.size(), 1u);
}

// Listens, emits and unlistens from several threads at once, as the worker pool does.
TEST(EventChannelThreads, IdsStayUniqueUnderConcurrentUse) {
  // Each thread works on its own web view and id list, sharing only the channel.
  constexpr int thread_count = 4, rounds = 200;
  shell::WebViewRegistry webviews;
  std::vector<std::shared_ptr<HeadlessWebView>> views;
  for (int i = 0; i < thread_count; ++i) {
    views.push_back(std::make_shared<HeadlessWebView>("w" + std::to_string(i), "main"));
    webviews.add(views.back());
  }
  EventChannel events(webviews);
  std::vector<std::vector<EventId>> ids(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        const EventId id = events.listen(*views[t], "e", EventTarget::window("main"), 1);
        ids[t].push_back(id);
        events.emit_to_window("main", "e", "null");
        // Odd rounds remove the id just taken, so the listeners of even rounds remain.
        if (r % 2) events.unlisten("e", id);
        events.has_window_listener("main", "e");
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<EventId> all;
  for (const auto& some : ids) all.insert(all.end(), some.begin(), some.end());
  std::ranges::sort(all);
  // Once sorted, two equal neighbours would mean an id was handed out twice.
  EXPECT_EQ(std::ranges::adjacent_find(all), all.end());
  // What is left is every second listener of each web view.
  events.emit("e", "null");
  for (int t = 0; t < thread_count; ++t) {
    std::vector<EventId> kept;
    for (int r = 0; r < rounds; r += 2) kept.push_back(ids[t][r]);
    // The comparison is ordered, so each web view's ids must come out in the order they were
    // taken.
    EXPECT_EQ(last_ids_of(*views[t], "e"), kept);
  }
}

}  // namespace
}  // namespace lumerik::bridge
