// Each keyed call belongs to the top-level document that made it, on the real engine: the
// page's calls reach the host by the loopback listener, the document's announcement by the
// browser's pipe, and either may come first.

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_host.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;
using tests::fill;
using tests::json_string;
using tests::LoopbackServer;
using CallingDocumentTest = tests::EngineHost;

// The second page listens in its first script, while its document's announcement may still be
// on its way. Then it makes a call with the first page's mark, as a late call of the first page
// would come, and one with its own: both are answered by scripts in the order in which they
// were taken, so the first, had it run here, would be answered first.
TEST_F(CallingDocumentTest, AnEarlyCallKeepsItsListenerAndALateCallOfTheOldPageNeverRuns) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", R"(<script>
    sessionStorage.setItem('first', window.__SHELL_DOCUMENT__);
    location.href = '/second';
  </script>)");
  server.page("/second", fill(R"(<script>
    const bridge = window.__SHELL_INTERNALS__;
    const r = {};
    const listen = (event, handler) => bridge.invoke('plugin:event|listen',
        {event, target: {kind: 'Any'}, handler: bridge.transformCallback(handler)});
    const call = (mark, callback) => window.ipc.postMessage(JSON.stringify({
        cmd: 'plugin:app|name', callback, error: callback, payload: {}, options: null,
        __SHELL_INVOKE_KEY__: $KEY$, __SHELL_DOCUMENT__: mark}));
    (async () => {
      await listen('early', (e) => { r.early = e.payload; });
      await listen('marker', () => fetch('/done/' + encodeURIComponent(JSON.stringify(r))));
      r.first = sessionStorage.getItem('first') !== window.__SHELL_DOCUMENT__;
      call(sessionStorage.getItem('first'), bridge.transformCallback(() => { r.late = true; }));
      call(window.__SHELL_DOCUMENT__, bridge.transformCallback((name) => {
        r.own = typeof name;
        fetch('/second/ready');
      }));
    })();
  </script>)",
                              {{"$KEY$", json_string(invoke_key())}}));
  const auto got = run_for_results(host, server, 60s, [&](const std::string& path) {
    if (path != "/second/ready") return;
    // In this order on the host's thread: the early listener hears its event before the marker.
    with_manager(host, [](app::AppManager& manager) {
      manager.events().emit("early", "1");
      manager.events().emit("marker", "2");
    });
  });
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("first"), true) << "the two pages have marks of their own";
  EXPECT_EQ(got.at("early"), 1);
  EXPECT_EQ(got.at("own"), "string");
  EXPECT_FALSE(got.contains("late"));
}

}  // namespace
}  // namespace lumerik::shell::chromium
