// The invoke channel wired to the real router and the application's access control: a large
// result parked by the posted-message route is fetched by the page through the channel plugin,
// which the access gate lets through without any permission, but only for a local page.

#include <gtest/gtest.h>

#include "bridge/access/acl.h"
#include "bridge/channel/callback_scripts.h"
#include "bridge/channel/channel_plugin.h"
#include "bridge/channel/invoke_channel.h"
#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "bridge/routing/router.h"
#include "json/json_write.h"
#include "shell/headless/webview.h"

namespace lumerik::bridge {
namespace {

// Builds the full posted-message path in memory. A headless web view's handlers feed an
// InvokeChannel, which passes each request to a Router; the Router's permission check is an
// AccessControl built from the compiled access table, and its plugin store holds the channel
// plugin. That plugin shares one ChannelDataQueue with the channel. A command's large result is
// parked in that queue, and the page gets only a fetch script. The test then plays the page's
// fetch over the ipc scheme and checks that the request's origin decides the answer and that a
// fetched result leaves the queue.
constexpr std::string_view invoke_key = "0123456789abcdefghij";

TEST(ChannelRouting, ParkedResultIsFetchedThroughTheChannelPlugin) {
  shell::WebViewRegistry registry;
  auto queue = std::make_shared<ChannelDataQueue>();
  PluginStore plugins;
  plugins.register_plugin(make_channel_plugin(queue));
  // 3000 bytes is enough for the result to be parked rather than returned inline; the single fetch
  // script expected below depends on it.
  const std::string file(3000, '\xfe');
  CommandTable commands;
  commands.add(command("read_big", [&] { return JsonBytes{file}; }));
  auto table = compiled_access_table();
  ASSERT_TRUE(table) << table.error();
  AccessControl access(std::move(*table), boost::urls::url("http://localhost:1420/"));
  Router router(
      [&](std::string_view command, std::string_view window, std::string_view webview,
          const boost::urls::url& url) {
        return access.decide_request(command, window, webview, url);
      },
      access.app_manifest(), plugins, commands);
  InvokeChannel channel(
      std::string(invoke_key), registry,
      [&](InvokeRequest request, shell::WebViewPtr webview, Responder respond) {
        router.route(std::move(request), std::move(webview), std::move(respond));
      },
      queue);
  auto main =
      std::make_shared<shell::headless::HeadlessWebView>("main", "main", channel.handlers("main"));
  registry.add(main);

  main->post_message("http://localhost:1420/",
                     R"({"cmd":"read_big","callback":1,"error":2,"payload":{},)"
                     R"("__SHELL_INVOKE_KEY__":"0123456789abcdefghij"})");
  ASSERT_EQ(main->scripts().size(), 1u);
  // The page gets no data yet, only a script that names the parked entry and callback 1 from the
  // posted message; the fetch below asks for entry 0 through Shell-Channel-Id.
  EXPECT_EQ(main->scripts()[0], fetch_script(0, 1));

  auto fetch = [&](std::string origin) {
    return main
        ->send_scheme_request("ipc",
                              {.method = "POST",
                               .uri = "http://ipc.localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch",
                               .headers = {{"Content-Type", "application/json"},
                                           {"Shell-Invoke-Key", std::string(invoke_key)},
                                           {"Origin", std::move(origin)},
                                           {"Shell-Callback", "3"},
                                           {"Shell-Error", "4"},
                                           {"Shell-Channel-Id", "0"}},
                               .body = ""})
        ->wait();
  };
  // A remote frame of the page holds the invoke key too; it is refused and the body stays.
  auto response = fetch("https://other.example");
  ASSERT_TRUE(response);
  // The refusal comes from the access gate and names the percent-decoded command of the request
  // path.
  EXPECT_EQ(response->headers.find("Shell-Response"), "error");
  EXPECT_EQ(response->body, R"("Command plugin:__SHELL_CHANNEL__|fetch not allowed by ACL")");
  EXPECT_EQ(queue->pending("main"), 1u);

  // From the local origin, the same request passes the gate and returns the parked bytes written
  // as a JSON byte array.
  response = fetch("http://localhost:1420");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers.find("Shell-Response"), "ok");
  EXPECT_EQ(response->body, json_byte_array(file));

  // The successful fetch took the entry out of the queue, so asking again for entry 0 finds
  // nothing.
  response = fetch("http://localhost:1420");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers.find("Shell-Response"), "error");
  EXPECT_EQ(response->body, R"("data not found")");
}

}  // namespace
}  // namespace lumerik::bridge
