/*
 * Tests the event plugin's commands as a page reaches them. Each call goes through a Router whose
 * access check allows everything, into the plugin from make_event_plugin, which runs the command
 * as a task on a scheduler the fixture supplies. The fixture holds those tasks in a deque, so a
 * test decides when work that a worker would do actually runs, and each response lands in a shared
 * Answer. The tests cover argument errors, consecutive listener ids, emit and emit_to targeting,
 * and how a new document cuts off the old document's listeners and late scripts.
 */
#include "bridge/events/event_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "bridge/routing/router.h"
#include "shell/headless/webview.h"

namespace lumerik::bridge {
namespace {

using shell::headless::HeadlessWebView;
using ::testing::HasSubstr;

constexpr std::string_view name_rule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The page's side of a call: the one response that the router sent back.
struct Answer {
  // Set by the responder; stays empty until the command's task has run.
  std::optional<InvokeResponse> response;
  // Counts responder calls, so a test can check that a call was answered exactly once, or not yet.
  int count = 0;
};

class EventCommandsTest : public ::testing::Test {
 protected:
  // Registers both web views in the registry that the EventChannel reads, then gives the plugin a
  // scheduler that only queues tasks.
  EventCommandsTest() {
    webviews.add(main);
    webviews.add(other);
    // Tasks wait in a queue until the test runs them, as the workers would.
    plugins.register_plugin(make_event_plugin(events, [this](std::move_only_function<void()> task) {
      tasks.push_back(std::move(task));
    }));
  }

  // Routes one command without running its task; the Answer fills in when run_tasks runs it. The
  // body must parse as JSON, since the parse result is dereferenced directly.
  std::shared_ptr<Answer> send(const shell::WebViewPtr& from, std::string cmd, std::string body) {
    auto answer = std::make_shared<Answer>();
    InvokeRequest request;
    request.cmd = std::move(cmd);
    request.body = *JsonText::parse(std::move(body));
    router.route(std::move(request), from, [answer](InvokeResponse response) {
      answer->response = std::move(response);
      ++answer->count;
    });
    return answer;
  }

  // Runs queued tasks in order until none remain, including tasks queued by a running task.
  void run_tasks() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }

  // Sends and runs the command's task; returns the JSON text of its result or "error: ...".
  std::string call(const shell::WebViewPtr& from, std::string cmd, std::string body) {
    auto answer = send(from, std::move(cmd), std::move(body));
    run_tasks();
    // Each command answers once, with a result or an error, once its task has run.
    EXPECT_EQ(answer->count, 1);
    if (!answer->response) return "no answer";
    // A listen answers its new id as a JSON number, so callers read the text with std::stoul.
    if (auto* ok = std::get_if<OkJson>(&*answer->response)) return ok->text;
    if (auto* err = std::get_if<Err>(&*answer->response))
      return "error: " + std::string(err->value.as_string());
    // Any other kind of response is reported only as "bytes".
    return "bytes";
  }

  // Gives an empty string when the web view has had no script, so a comparison fails instead of
  // reading past the end.
  std::string last_script(const HeadlessWebView& webview) {
    auto scripts = webview.scripts();
    return scripts.empty() ? "" : scripts.back();
  }

  std::shared_ptr<HeadlessWebView> main = std::make_shared<HeadlessWebView>("main", "main");
  std::shared_ptr<HeadlessWebView> other = std::make_shared<HeadlessWebView>("other", "other");
  shell::WebViewRegistry webviews;
  EventChannel events{webviews};
  std::deque<std::move_only_function<void()>> tasks;
  PluginStore plugins;
  CommandTable commands;
  // Allows every command with no resolved permissions, so only the event plugin's own checks are
  // under test.
  Router router{[](auto...) {
                  return AccessDecision{ResolvedPermissions{}, true};
                },
                false, plugins, commands};
};

// A web view whose page navigates: the listeners of the old document, even one whose listen
// was still running when the new document came, never hear anything in the new one.
TEST_F(EventCommandsTest, ListenersOfAnOldDocumentNeverHearTheNewOne) {
  shell::WebViewHandlers handlers;
  // Forgetting the label on each new document is what drops the old document's listeners; this
  // test wires the handler itself.
  handlers.new_document = [this] { events.forget_webview("main"); };
  auto view = std::make_shared<HeadlessWebView>("main", "main", std::move(handlers));
  webviews.add(view);
  const std::string listen_e = R"({"event":"e","target":{"kind":"Any"},"handler":1})";

  // A handle bound to the document loaded now; calls and scripts through it stay tied to that
  // document after the view moves on.
  auto old_document = shell::current_document(view);
  const EventId kept = std::stoul(call(old_document, "plugin:event|listen", listen_e));
  EXPECT_EQ(last_script(*view), registration_script("e", kept, EventTarget::any(), 1));
  // Routed but not run: its task waits in the queue while the document changes.
  auto late = send(old_document, "plugin:event|listen", listen_e);  // still on its worker

  view->begin_document();
  view->clear_scripts();
  // The late listen runs now and still answers the page, but no registration script reaches the
  // new document.
  run_tasks();
  EXPECT_EQ(late->count, 1);
  EXPECT_TRUE(view->scripts().empty());  // its registration is not for the new document

  // Emitted from anywhere, nothing reaches the new document while it has no listener.
  auto new_document = shell::current_document(view);
  // An emit answers null whether or not anyone hears it.
  EXPECT_EQ(call(other, "plugin:event|emit", R"({"event":"e","payload":1})"), "null");
  EXPECT_EQ(call(new_document, "plugin:event|emit_to",
                 R"({"target":{"kind":"Any"},"event":"e","payload":2})"),
            "null");
  events.emit("e", "3");
  EXPECT_TRUE(view->scripts().empty());

  // The new document's own listener hears the next emit, under its own id only.
  const EventId fresh = std::stoul(call(new_document, "plugin:event|listen", listen_e));
  view->clear_scripts();
  events.emit("e", "4");
  EXPECT_EQ(view->scripts(),
            std::vector<std::string>{emit_script("e", "4", "[" + std::to_string(fresh) + "]")});

  // Whatever else is evaluated on the old document's behalf is dropped as well.
  view->clear_scripts();
  // The old handle still accepts evaluate_script, but the view drops the script because its
  // document is gone.
  old_document->evaluate_script("late reply");
  EXPECT_TRUE(view->scripts().empty());
}

TEST_F(EventCommandsTest, ListenRunsAsATaskAndAnswersConsecutiveIds) {
  auto first = send(main, "plugin:event|listen",
                    R"({"event":"shell://resize","target":{"kind":"Any"},"handler":7})");
  EXPECT_EQ(first->count, 0);  // nothing happens on the routing thread
  EXPECT_TRUE(main->scripts().empty());
  run_tasks();
  ASSERT_EQ(first->count, 1);
  // The answer's text is the new id in decimal.
  const EventId id = std::stoul(std::get<OkJson>(*first->response).text);
  EXPECT_EQ(last_script(*main), registration_script("shell://resize", id, EventTarget::any(), 7));

  // Ids keep counting across web views and targets: the next listen, made from other, gets id + 1.
  EXPECT_EQ(call(other, "plugin:event|listen",
                 R"({"event":"x","target":{"kind":"Window","label":"main"},"handler":8})"),
            std::to_string(id + 1));
  // An empty event name passes the name rule, unlike the names with spaces, dots or quotes below.
  EXPECT_EQ(
      call(main, "plugin:event|listen", R"({"event":"","target":{"kind":"App"},"handler":9})"),
      std::to_string(id + 2));
}

TEST_F(EventCommandsTest, ArgumentErrors) {
  struct Case {
    std::string cmd, body, error;
  };
  const std::string rule = std::string(name_rule);
  const Case cases[] = {
      {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + rule},
      {"listen", R"({"event":"it's","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + rule},
      {"listen", R"({"event":5,"target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
      {"listen", R"({"event":"a","target":{"kind":"Window"},"handler":1})",
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen", R"({"event":"a","target":{"kind":"Any"}})",
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":-1})",
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"unlisten", R"({"event":"a","eventId":"1"})",
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
      {"emit", R"({"event":"a.b"})", "invalid args `event` for command `emit`: " + rule},
      {"emit_to", R"({"event":"a b"})",
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"emit_to", R"({"target":{"kind":"Any"},"event":"a b"})",
       "invalid args `event` for command `emit_to`: " + rule},
      {"nosuch", "{}", "Command nosuch not found"},
  };
  // Every case must fail before any registration script goes out, which is checked after the loop.
  for (const auto& c : cases) {
    EXPECT_EQ(call(main, "plugin:event|" + c.cmd, c.body), "error: " + c.error) << c.body;
  }
  EXPECT_TRUE(main->scripts().empty());
}

TEST_F(EventCommandsTest, EmitWritesPayloadsAnewAndEmitToFollowsTheTarget) {
  const auto listen = [&](const char* target) {
    return std::stoul(call(main, "plugin:event|listen",
                           std::string(R"({"event":"e","handler":1,"target":)") + target + "}"));
  };
  const auto any = listen(R"({"kind":"Any"})");
  const auto any_label = listen(R"({"kind":"AnyLabel","label":"main"})");
  const auto window = listen(R"({"kind":"Window","label":"main"})");
  const auto webview = listen(R"({"kind":"Webview","label":"main"})");
  // Builds the ids list the way emit_script expects it: ids(3, 4) appends "3," and "4," to "[" and
  // then turns the last comma into "]", giving "[3,4]".
  const auto ids = [](auto... id) {
    std::string out = "[";
    ((out += std::to_string(id) + ","), ...);
    out.back() = ']';
    return out;
  };

  // All four listeners are in main and the emit comes from other, so the sending web view makes no
  // difference.
  EXPECT_EQ(call(other, "plugin:event|emit", R"({"event":"e"})"), "null");
  EXPECT_EQ(last_script(*main), emit_script("e", "null", ids(any, any_label, window, webview)));

  EXPECT_EQ(
      call(other, "plugin:event|emit", R"({"event":"e","payload":{"b":[{"d":1,"c":2}],"a":null}})"),
      "null");
  // The payload is written out again with keys sorted, nested objects included:
  // {"b":[{"d":1,"c":2}],"a":null} arrives as {"a":null,"b":[{"c":2,"d":1}]}.
  EXPECT_EQ(last_script(*main), emit_script("e", R"({"a":null,"b":[{"c":2,"d":1}]})",
                                            ids(any, any_label, window, webview)));

  EXPECT_EQ(call(other, "plugin:event|emit_to",
                 R"({"target":{"kind":"Window","label":"main"},"event":"e","payload":"x"})"),
            "null");
  // A Window target for main reaches the Any, AnyLabel and Window listeners but not the Webview
  // one.
  EXPECT_EQ(last_script(*main), emit_script("e", R"("x")", ids(any, any_label, window)));

  EXPECT_EQ(call(other, "plugin:event|unlisten",
                 R"({"event":"e","eventId":)" + std::to_string(any) + "}"),
            "null");
  // Unlistening an id that was never handed out still answers null.
  EXPECT_EQ(call(other, "plugin:event|unlisten", R"({"event":"e","eventId":4000000000})"), "null");
  call(other, "plugin:event|emit", R"({"event":"e","payload":1})");
  EXPECT_EQ(last_script(*main), emit_script("e", "1", ids(any_label, window, webview)));
}

}  // namespace
}  // namespace lumerik::bridge
