// Each keyed call belongs to the top-level document that made it, named by the mark it
// carries: the engine's announcement of a new document and the document's first call travel
// by different routes, and either may reach the host first.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app/app_manager.h"
#include "bridge/events/events.h"
#include "shell/headless/backend.h"
#include "tests/host/page_client.h"

namespace lumerik::app {
namespace {

using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWebView;
using testing::Page;
using testing::run_host;

std::string listen(int handler) {
  return R"({"event":"e","target":{"kind":"Any"},"handler":)" + std::to_string(handler) + "}";
}

// As the engine: the document announces its mark, on the main thread.
void announce(AppManager& app, HeadlessWebView& view, const std::string& mark) {
  app.loop().post([&view, mark] { view.announce_document(mark); });
}

TEST(CallingDocument, ACallBeforeItsAnnouncementKeepsItsListenerAndALateOneOfTheOldNeverRuns) {
  HeadlessBackend backend;
  run_host(backend, compiled_config(), Builder(), [&](AppManager& app) {
    HeadlessWebView& view = *backend.windows()[0]->webview();
    Page page(app, view);
    const std::string first(32, 'a'), second(32, 'b');
    announce(app, view, first);
    page.set_mark(first);
    page.value("event", "listen", listen(1));

    // The second document's first call overtakes its announcement: the call begins the
    // document, and the announcement that follows takes nothing from it.
    page.set_mark(second);
    const auto kept = page.value("event", "listen", listen(2));
    ASSERT_TRUE(kept.is_uint64() || kept.is_int64());
    const std::string kept_id = std::to_string(kept.to_number<std::uint64_t>());
    announce(app, view, second);

    // Calls of the first document that come late are not run, nor answered: a command that
    // runs on the main thread would have answered by the time the call was taken, and a
    // listener would hear the second document's events.
    page.set_mark(first);
    EXPECT_EQ(page.send("app", "version")->answers(), 0);
    const auto late_listen = page.send("event", "listen", listen(3));
    page.set_mark(second);
    view.clear_scripts();
    page.value("event", "emit", R"({"event":"e","payload":7})");
    EXPECT_EQ(late_listen->answers(), 0);
    EXPECT_EQ(view.scripts(),
              std::vector<std::string>{bridge::emit_script("e", "7", "[" + kept_id + "]")});
    // The second document's calls run as ever.
    EXPECT_TRUE(page.invoke("app", "version").ok);
  });
}

}  // namespace
}  // namespace lumerik::app
