/*
 * Drives the menu plugin end to end through the host on the in-memory backend. A Page sends
 * commands to the main window's web view as ipc scheme requests carrying the app's invoke key.
 * run_steps runs steps on the host loop, so work a step posts is done before the next starts. The
 * tests build menus from every item form and read them back, edit their structure, and check
 * refusals and exact messages for malformed items. They also check what the backend was asked to
 * present and how clicks reach item channels as callback scripts. Resource ids come back as
 * numbers or [rid, id, kind] arrays and are spliced into later bodies as text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <deque>
#include <functional>

#include "app/app_manager.h"
#include "bridge/channel/callback_scripts.h"
#include "plugins/builtin/image_commands.h"
#include "shell/headless/backend.h"

namespace lumerik::app {
namespace {

using shell::headless::HeadlessBackend;
using shell::headless::PresentedMenu;
using testing::HasSubstr;

// The page of the main window, invoking commands as the page script does: POST requests on
// the IPC scheme, through the key check, the access gate and the router.
class Page {
 public:
  // Takes the key from the app and the first window's web view, so the backend must have a window
  // by the time setup runs.
  Page(AppManager& app, HeadlessBackend& backend)
      : key_(app.invoke_key()), view_(*backend.windows()[0]->webview()) {}

  std::shared_ptr<const shell::headless::RecordedResponse> send(const std::string& command,
                                                                const std::string& body) {
    // Callback ids start at 100 and advance by two per request (callback, then error), so every
    // request gets its own pair.
    shell::SchemeRequest request{.method = "POST",
                                 .uri = "ipc://localhost/" + command,
                                 .headers = {{"Content-Type", "application/json"},
                                             {"Origin", "http://localhost:1420"},
                                             {"Shell-Invoke-Key", key_},
                                             {"Shell-Callback", std::to_string(callback_++)},
                                             {"Shell-Error", std::to_string(callback_++)}},
                                 .body = body};
    return view_.send_scheme_request("ipc", std::move(request));
  }

  // "ok: {JSON}" or "error: {text}"; only for commands that answer at once.
  static std::string outcome(const shell::headless::RecordedResponse& recorded) {
    // A zero wait only sees answers already given, so a command answered later on the loop reads
    // as "no answer". Error bodies are parsed as JSON strings.
    auto answer = recorded.wait(std::chrono::milliseconds(0));
    if (!answer) return "no answer";
    if (answer->headers.find("Shell-Response") == "ok") return "ok: " + answer->body;
    return "error: " + std::string(boost::json::parse(answer->body).as_string());
  }
  std::string call(const std::string& command, const std::string& body) {
    return outcome(*send(command, body));
  }
  // The JSON result of a command that must succeed.
  boost::json::value ok(const std::string& command, const std::string& body) {
    auto answer = call(command, body);
    EXPECT_TRUE(answer.starts_with("ok: ")) << command << " " << body << " -> " << answer;
    // On failure the failure is recorded and a null value is returned, so callers' ASSERTs on its
    // shape stop the step.
    return answer.starts_with("ok: ") ? boost::json::parse(answer.substr(4)) : boost::json::value();
  }

  shell::headless::HeadlessWebView& view() { return view_; }

 private:
  std::string key_;
  shell::headless::HeadlessWebView& view_;
  // Next callback id; each send uses two.
  int callback_ = 100;
};

// Runs the host on the in-memory backend and the steps one after another on the main thread,
// each posted once the previous one and everything it posted have run; then closes the window.
using Step = std::function<void(Page&)>;
void run_steps(HeadlessBackend& backend, std::vector<Step> steps) {
  Builder builder;
  auto queue = std::make_shared<std::deque<Step>>(steps.begin(), steps.end());
  // run_application calls this once the app exists. The step queue, page and `next` live in shared
  // pointers that the posted closures keep alive.
  builder.setup = [&backend, queue](AppManager& app) -> std::expected<void, std::string> {
    auto page = std::make_shared<Page>(app, backend);
    // `next` captures itself, so it survives between posts until it is reset when the queue runs
    // dry.
    auto next = std::make_shared<std::function<void()>>();
    *next = [&app, &backend, page, queue, next] {
      if (queue->empty()) {
        // Closing the only window after the last step is what ends run_application.
        backend.windows()[0]->request_close();
        *next = nullptr;  // ends the cycle of shared pointers
        return;
      }
      auto step = std::move(queue->front());
      queue->pop_front();
      step(*page);
      // The next step is posted only after this one has run, so anything this step posted is
      // already queued ahead of it.
      app.loop().post([next] { (*next)(); });
    };
    app.loop().post([next] { (*next)(); });
    return {};
  };
  // A normal close makes run_application return 0.
  EXPECT_EQ(run_application(std::move(builder), compiled_config(), backend), 0);
}

std::string rid_of(const boost::json::value& v) {
  // An array answer ([rid, id, kind]) has its rid first; a bare number is the rid itself.
  return std::to_string(v.is_array() ? v.as_array()[0].to_number<std::uint32_t>()
                                     : v.to_number<std::uint32_t>());
}

// A menu with an item of every form, then what the page reads back from it.
TEST(MenuCommands, BuildsMenusFromEveryItemForm) {
  HeadlessBackend backend;
  run_steps(
      backend, {[](Page& page) {
        // A 1 x 1 image whose rid is reused as the icon of one item and of the About entry.
        const auto image =
            rid_of(page.ok("plugin:image|new", R"({"rgba":[9,9,9,9],"width":1,"height":1})"));
        const auto menu =
            page.ok("plugin:menu|new", R"({"kind":"Menu","options":{"id":"bar","items":[
        {"id":"open","text":"Open","accelerator":"CmdOrCtrl+O","handler":"__CHANNEL__:5"},
        {"id":"wrap","text":"Wrap","checked":true,"enabled":false},
        {"id":"pic","text":"Picture","icon":)" +
                                           image + R"(},
        {"id":"raw","text":"Raw","icon":{"rgba":[1,2,3,4],"width":1,"height":1}},
        {"item":"Separator"},
        {"item":{"About":{"name":"Lumerik","version":"1.0","authors":["A","B"],"icon":)" +
                                           image + R"(}}},
        {"id":"more","text":"More","items":[{"id":"deep","text":"Deep"},{"item":"Copy","text":"Duplicate"}]}
      ]}})");
        ASSERT_TRUE(menu.is_array());
        EXPECT_EQ(menu.as_array()[1], "bar");
        const std::string rid = rid_of(menu);

        auto items = page.ok("plugin:menu|items", R"({"rid":)" + rid + R"(,"kind":"Menu"})");
        ASSERT_TRUE(items.is_array());
        // Seven top-level entries come back, each as [rid, id, kind]. "checked" makes a Check, an
        // icon given by rid or inline RGBA makes an Icon, "item" entries are Predefined, and
        // nested items make a Submenu.
        ASSERT_EQ(items.as_array().size(), 7u);
        std::vector<std::string> kinds, ids;
        for (const auto& item : items.as_array()) {
          ids.emplace_back(item.as_array()[1].as_string());
          kinds.emplace_back(item.as_array()[2].as_string());
        }
        EXPECT_THAT(kinds, testing::ElementsAre("MenuItem", "Check", "Icon", "Icon", "Predefined",
                                                "Predefined", "Submenu"));
        // Only the first four ids are compared, because the predefined entries were given none.
        EXPECT_THAT(std::vector<std::string>(ids.begin(), ids.begin() + 4),
                    testing::ElementsAre("open", "wrap", "pic", "raw"));
        // Asking again names the same resources.
        EXPECT_EQ(page.ok("plugin:menu|items", R"({"rid":)" + rid + R"(,"kind":"Menu"})"), items);

        // Builds arguments for item i without the closing brace, so callers can append fields. The
        // kind is serialized with its quotes.
        const auto at = [&](std::size_t i) {
          const auto& item = items.as_array()[i].as_array();
          return R"({"rid":)" + rid_of(items.as_array()[i]) + R"(,"kind":)" +
                 boost::json::serialize(item[2]);
        };
        EXPECT_EQ(page.call("plugin:menu|text", at(0) + "}"), R"(ok: "Open")");
        EXPECT_EQ(page.call("plugin:menu|is_enabled", at(0) + "}"), "ok: true");
        EXPECT_EQ(page.call("plugin:menu|is_checked", at(1) + "}"), "ok: true");
        EXPECT_EQ(page.call("plugin:menu|is_enabled", at(1) + "}"), "ok: false");
        EXPECT_EQ(page.call("plugin:menu|set_checked", at(1) + R"(,"checked":false})"), "ok: null");
        EXPECT_EQ(page.call("plugin:menu|is_checked", at(1) + "}"), "ok: false");
        EXPECT_EQ(page.call("plugin:menu|set_text", at(0) + R"(,"text":"Open…"})"), "ok: null");
        EXPECT_EQ(page.call("plugin:menu|text", at(0) + "}"), R"(ok: "Open…")");
        // The About entry's text is built from its name.
        EXPECT_EQ(page.call("plugin:menu|text", at(5) + "}"), R"(ok: "About Lumerik")");
        EXPECT_EQ(page.call("plugin:menu|set_icon", at(2) + R"(,"icon":null})"), "ok: null");
        EXPECT_EQ(page.call("plugin:menu|set_accelerator", at(0) + R"(,"accelerator":"Ctrl+P"})"),
                  "ok: null");
        // Commands that do not fit the kind.
        EXPECT_EQ(page.call("plugin:menu|is_checked", at(0) + "}"),
                  "error: `is_checked` does not apply to a MenuItem");
        // Asking for text on the top-level menu is refused by kind, while naming the wrong kind
        // for a rid is refused by resource.
        EXPECT_EQ(page.call("plugin:menu|text", R"({"rid":)" + rid + R"(,"kind":"Menu"})"),
                  "error: `text` does not apply to a Menu");
        EXPECT_EQ(page.call("plugin:menu|text", R"({"rid":)" + rid + R"(,"kind":"Submenu"})"),
                  "error: resource " + rid + " is not a Submenu");
        EXPECT_EQ(page.call("plugin:menu|text", R"({"rid":)" + image + R"(,"kind":"MenuItem"})"),
                  "error: resource " + image + " is not a menu or a menu item");

        // The nested items: found by id below the top level, with a predefined item's own text.
        const auto deep =
            page.ok("plugin:menu|get", R"({"rid":)" + rid + R"(,"kind":"Menu","id":"deep"})");
        ASSERT_TRUE(deep.is_array());
        EXPECT_EQ(deep.as_array()[2], "MenuItem");
        EXPECT_EQ(
            page.call("plugin:menu|get", R"({"rid":)" + rid + R"(,"kind":"Menu","id":"none"})"),
            "ok: null");
        const auto more_args = at(6);  // the submenu, without the closing brace
        const auto more = more_args + "}";
        auto inner = page.ok("plugin:menu|items", more);
        ASSERT_EQ(inner.as_array().size(), 2u);
        // A predefined item keeps the text it was given, here "Duplicate" instead of the default
        // for Copy.
        EXPECT_EQ(page.call("plugin:menu|text", R"({"rid":)" + rid_of(inner.as_array()[1]) +
                                                    R"(,"kind":"Predefined"})"),
                  R"(ok: "Duplicate")");

        // Changing the structure: insert, remove, remove_at; a menu never ends up inside itself.
        const auto extra = rid_of(
            page.ok("plugin:menu|new", R"({"kind":"MenuItem","options":{"id":"x","text":"X"}})"));
        const std::string x_ref = "[" + extra + R"(,"MenuItem"])";
        // Inserting at position 1 makes x the second of 8 items, so position 9 is past the end.
        EXPECT_EQ(
            page.call("plugin:menu|insert", R"({"rid":)" + rid + R"(,"kind":"Menu","items":[)" +
                                                x_ref + R"(],"position":1})"),
            "ok: null");
        EXPECT_EQ(page.ok("plugin:menu|items", R"({"rid":)" + rid + R"(,"kind":"Menu"})")
                      .as_array()[1]
                      .as_array()[1],
                  "x");
        EXPECT_EQ(
            page.call("plugin:menu|insert", R"({"rid":)" + rid + R"(,"kind":"Menu","items":[)" +
                                                x_ref + R"(],"position":9})"),
            "error: position 9 is past the end of a menu of 8 items");
        EXPECT_EQ(page.call("plugin:menu|remove",
                            R"({"rid":)" + rid + R"(,"kind":"Menu","item":)" + x_ref + "}"),
                  "ok: null");
        // Removing the same item twice fails the second time.
        EXPECT_EQ(page.call("plugin:menu|remove",
                            R"({"rid":)" + rid + R"(,"kind":"Menu","item":)" + x_ref + "}"),
                  "error: the item is not in this menu");
        // Position 0 now holds "open" again, because x was removed. remove_at answers with the
        // removed item, and with null for a position past the end.
        const auto removed = page.ok("plugin:menu|remove_at",
                                     R"({"rid":)" + rid + R"(,"kind":"Menu","position":0})");
        EXPECT_EQ(removed.as_array()[1], "open");
        EXPECT_EQ(page.call("plugin:menu|remove_at",
                            R"({"rid":)" + rid + R"(,"kind":"Menu","position":99})"),
                  "ok: null");

        const std::string more_ref = "[" + rid_of(items.as_array()[6]) + R"(,"Submenu"])";
        // Appending the submenu to itself is refused, as is putting a top-level Menu inside it.
        EXPECT_EQ(page.call("plugin:menu|append", more_args + R"(,"items":[)" + more_ref + "]}"),
                  "error: a submenu cannot be an item of itself or of a menu inside it");
        EXPECT_EQ(
            page.call("plugin:menu|append", more_args + R"(,"items":[[)" + rid + R"(,"Menu"]]})"),
            "error: a Menu cannot be an item of another menu");
        // An inline item definition is accepted by prepend and becomes the submenu's first entry.
        EXPECT_EQ(page.call("plugin:menu|prepend",
                            more_args + R"(,"items":[{"text":"First","id":"first"}]})"),
                  "ok: null");
        EXPECT_EQ(page.ok("plugin:menu|items", more).as_array()[0].as_array()[1], "first");

        // Closing the menu leaves resources that were handed out usable.
        EXPECT_EQ(page.call("plugin:resources|close", R"({"rid":)" + rid + "}"), "ok: null");
        EXPECT_EQ(page.call("plugin:menu|items", R"({"rid":)" + rid + R"(,"kind":"Menu"})"),
                  "error: no resource with id " + rid);
        EXPECT_EQ(page.call("plugin:menu|text", more), R"(ok: "More")");
        EXPECT_EQ(page.call("plugin:menu|set_as_help_menu_for_nsapp", R"({"rid":1})"), "ok: null");
      }});
}

TEST(MenuCommands, PayloadsThatFitNoFormAreArgumentErrors) {
  HeadlessBackend backend;
  run_steps(
      backend, {[](Page& page) {
        // An empty Menu that every case appends to.
        const auto rid = rid_of(page.ok("plugin:menu|new", R"({"kind":"Menu"})"));
        const std::string append = "invalid args `items` for command `append`: ";
        struct Case {
          std::string items, error;
        };
        // Each case follows a valid {"text":"ok"}. Errors without the argument prefix arise after
        // the item's shape matched: icon path, channel value, resource lookup.
        const Case cases[] = {
            {R"({})", append + "data did not match any form of menu item"},
            {R"({"id":"a","enabled":true})", append + "data did not match any form of menu item"},
            {"5", append + "data did not match any form of menu item"},
            {"[1]", append + "data did not match any form of menu item"},
            {R"({"text":5})", append + "invalid type: integer `5`, expected a string"},
            {R"({"text":"a","checked":"yes"})",
             append + "invalid type: string \"yes\", expected a boolean"},
            {R"({"checked":true})", append + "missing field `text`"},
            {R"({"item":"Nope"})",
             append +
                 "unknown variant `Nope`, expected one of `Separator`, `Copy`, `Cut`, `Paste`, "
                 "`SelectAll`, `Undo`, `Redo`, `Minimize`, `Maximize`, `Fullscreen`, `Hide`, "
                 "`HideOthers`, `ShowAll`, `CloseWindow`, `Quit`, `About`, `Services`, "
                 "`BringAllToFront`"},
            {R"({"item":{"About":{"authors":"me"}}})",
             append + "invalid type: string \"me\", expected a sequence"},
            {R"({"text":"a","items":[{"text":"b","enabled":1}]})",
             append + "invalid type: integer `1`, expected a boolean"},
            {R"({"text":"a","icon":"icon.png"})", std::string(plugins::image_decoding_unavailable)},
            {R"({"text":"a","handler":"__CHANNEL__:x"})",
             "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` "
             "format"},
            {R"([99,"MenuItem"])", "no resource with id 99"},
            {R"([1,"Thing"])",
             append + "unknown variant `Thing`, expected one of `Menu`, `Submenu`, `MenuItem`, "
                      "`Predefined`, `Check`, `Icon`"},
        };
        for (const auto& c : cases) {
          EXPECT_EQ(page.call("plugin:menu|append",
                              R"({"rid":)" + rid + R"(,"kind":"Menu","items":[{"text":"ok"},)" +
                                  c.items + "]}"),
                    "error: " + c.error)
              << c.items;
        }
        // Nothing of a refused list was added.
        EXPECT_EQ(page.call("plugin:menu|items", R"({"rid":)" + rid + R"(,"kind":"Menu"})"),
                  "ok: []");
        EXPECT_EQ(
            page.call("plugin:menu|new", R"({"kind":"Bogus"})"),
            "error: invalid args `kind` for command `new`: unknown variant `Bogus`, expected one "
            "of `Menu`, `Submenu`, `MenuItem`, `Predefined`, `Check`, `Icon`");
        // A Predefined item's options must name the item.
        EXPECT_EQ(page.call("plugin:menu|new", R"({"kind":"Predefined","options":{}})"),
                  "error: invalid args `options` for command `new`: missing field `item`");
        EXPECT_EQ(
            page.call("plugin:menu|append", R"({"rid":)" + rid + R"(,"kind":"Menu","items":{}})"),
            "error: " + append + "invalid type: map, expected a sequence");
      }});
}

// What the backend was asked to show, and a click that comes back to the page.
TEST(MenuCommands, PopupAndWindowMenuArePresentedAndClicksReachTheItemsChannel) {
  HeadlessBackend backend;
  auto& menus = backend.menus();
  std::shared_ptr<const shell::headless::RecordedResponse> popup;
  std::string rid, check;
  run_steps(
      backend,
      {
          [&](Page& page) {
            // Two items with channels 77 and 78; "grid" is a Check because it has "checked".
            rid =
                rid_of(page.ok("plugin:menu|new", R"({"kind":"Menu","options":{"id":"ctx","items":[
            {"id":"save","text":"Save","handler":"__CHANNEL__:77"},
            {"id":"grid","text":"Grid","checked":false,"handler":"__CHANNEL__:78"}]}})"));
            // Fetches the Check item's rid so the next step can change it.
            check = rid_of(
                page.ok("plugin:menu|get", R"({"rid":)" + rid + R"(,"kind":"Menu","id":"grid"})"));
            // An unknown window name is refused at once with an error.
            EXPECT_EQ(page.call("plugin:menu|popup",
                                R"({"rid":)" + rid + R"(,"kind":"Menu","window":"nosuch"})"),
                      "error: window not found");
            // Sent but not waited on, because its answer comes after the handler returns and is
            // read in the next step.
            popup = page.send(
                "plugin:menu|popup",
                R"({"rid":)" + rid + R"(,"kind":"Menu","at":{"Logical":{"x":10,"y":20.5}}})");
            // Shown after the command's handler has returned, so not yet.
            EXPECT_EQ(popup->answers(), 0);
            EXPECT_TRUE(menus.presented().empty());
          },
          [&](Page& page) {
            // By this step the popup has been answered and shown.
            EXPECT_EQ(Page::outcome(*popup), "ok: null");
            ASSERT_EQ(menus.presented().size(), 1u);
            const auto& shown = menus.presented()[0];
            EXPECT_EQ(shown.where, PresentedMenu::Where::popup);
            EXPECT_EQ(shown.window, "main");
            ASSERT_TRUE(shown.at);
            // Logical coordinates keep their fraction and are not marked physical.
            EXPECT_EQ(shown.at->x, 10);
            EXPECT_EQ(shown.at->y, 20.5);
            EXPECT_FALSE(shown.at->physical);
            EXPECT_EQ(shown.menu.id, "ctx");
            ASSERT_EQ(shown.menu.items.size(), 2u);
            EXPECT_EQ(shown.menu.items[0].text, "Save");

            page.view().clear_scripts();
            ASSERT_TRUE(menus.click("save"));
            // A click sends the item id, as a JSON string, on the item's channel as message index
            // 0.
            EXPECT_THAT(page.view().scripts(), testing::ElementsAre(bridge::callback_script(
                                                   77, bridge::message_record(R"("save")", 0))));

            // The same menu as the window's menu bar: changes show at once, a click toggles a
            // check item.
            EXPECT_EQ(page.call("plugin:menu|set_as_window_menu", R"({"rid":)" + rid + "}"),
                      "ok: null");
            // Setting the window menu presents it again, with where set to window_menu.
            ASSERT_EQ(menus.presented().size(), 2u);
            EXPECT_EQ(menus.presented()[1].where, PresentedMenu::Where::window_menu);
            EXPECT_EQ(page.call("plugin:menu|set_enabled",
                                R"({"rid":)" + check + R"(,"kind":"Check","enabled":false})"),
                      "ok: null");
            // Each change re-presents the whole menu, so the third entry shows the item disabled.
            ASSERT_EQ(menus.presented().size(), 3u);
            EXPECT_FALSE(menus.presented()[2].menu.items[1].enabled);
            page.view().clear_scripts();
            ASSERT_TRUE(menus.click("grid"));
            // click still returns true for a disabled item, but no script is sent.
            EXPECT_TRUE(page.view().scripts().empty());  // disabled items do not click
            page.call("plugin:menu|set_enabled",
                      R"({"rid":)" + check + R"(,"kind":"Check","enabled":true})");
            ASSERT_TRUE(menus.click("grid"));
            // Once enabled, a click on the Check item sends on channel 78 and turns checked from
            // false to true.
            EXPECT_THAT(page.view().scripts(), testing::ElementsAre(bridge::callback_script(
                                                   78, bridge::message_record(R"("grid")", 0))));
            EXPECT_EQ(
                page.call("plugin:menu|is_checked", R"({"rid":)" + check + R"(,"kind":"Check"})"),
                "ok: true");
            EXPECT_TRUE(menus.presented().back().menu.items[1].checked);

            // Replacing the window menu answers the one it had.
            const auto other = page.ok("plugin:menu|create_default", "{}");
            // Replacing the window menu answers the previous one as [rid, "ctx", ...].
            const auto previous =
                page.ok("plugin:menu|set_as_window_menu", R"({"rid":)" + rid_of(other) + "}");
            ASSERT_TRUE(previous.is_array());
            EXPECT_EQ(rid_of(previous), rid);
            EXPECT_EQ(previous.as_array()[1], "ctx");
            const auto& bar = menus.presented().back().menu;
            std::vector<std::string> titles;
            for (const auto& entry : bar.items) titles.push_back(entry.text);
            // The default menu has these five top-level entries, and the Help entry starts with an
            // About item.
            EXPECT_THAT(titles, testing::ElementsAre("File", "Edit", "View", "Window", "Help"));
            EXPECT_EQ(bar.items[4].items[0].text, "About Lumerik Studio");
            // The same menu can still be set as the app menu after being replaced as the window
            // menu.
            EXPECT_EQ(page.call("plugin:menu|set_as_app_menu", R"({"rid":)" + rid + "}"),
                      "ok: null");
            EXPECT_EQ(menus.presented().back().where, PresentedMenu::Where::app_menu);
          },
      });
}

}  // namespace
}  // namespace lumerik::app
