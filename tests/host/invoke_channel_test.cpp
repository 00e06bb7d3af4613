// The invoke channel end to end on the in-memory web view: a test plays the page, a fake router
// answers, and the recorded scheme responses and evaluated scripts are checked.

#include "bridge/channel/invoke_channel.h"

#include <gtest/gtest.h>

#include <boost/json/string.hpp>
#include <thread>

#include "bridge/channel/callback_scripts.h"
#include "bridge/routing/router.h"
#include "json/json_write.h"
#include "shell/headless/webview.h"

namespace lumerik::bridge {
namespace {

using shell::headless::HeadlessWebView;
using namespace std::chrono_literals;

// The key the channel is built with. Every request and message below presents it unless a case
// replaces it. The exact-key test cuts and extends its 20 characters.
constexpr std::string_view invoke_key = "Zx9.-:+=^!/*?&<>()[]";

// Builds a JSON object of exactly `size` characters, because the wrapper `{"a":"` plus `"}` takes
// 8. For example, 8192 gives 8184 x's plus 8. The size must be at least 8, or the subtraction
// wraps around.
std::string object_of_size(std::size_t size) {
  return R"({"a":")" + std::string(size - 8, 'x') + R"("})";
}

// Wires one channel to a registry holding "main" and to a fake router. The members that routing
// uses (registry, routed, answer, held) are declared before `channel`, so they are built before it
// and destroyed after it.
class InvokeChannelTest : public ::testing::Test {
 protected:
  // The routing callback captures `this`, so every request the channel lets through lands in
  // `route` below.
  InvokeChannelTest()
      : channel(std::string(invoke_key), registry,
                [this](InvokeRequest request, shell::WebViewPtr webview, Responder respond) {
                  route(std::move(request), std::move(webview), std::move(respond));
                }) {
    main = add_webview("main");
  }

  std::shared_ptr<HeadlessWebView> add_webview(const std::string& label) {
    // The web view gets the channel's handlers for its label. It must also be in the registry,
    // because requests from a view missing there are refused.
    auto webview = std::make_shared<HeadlessWebView>(label, label, channel.handlers(label));
    registry.add(webview);
    return webview;
  }

  // Stands in for the router: records the call, serves the fetch command from the channel and
  // answers everything else with `answer`.
  void route(InvokeRequest request, shell::WebViewPtr webview, Responder respond) {
    // Every routed request is recorded first, fetches and held ones included, so tests can count
    // exactly what got past the key check.
    routed.push_back(request);
    // Fetches are served from the channel's own store for this label, which is how parked bodies
    // come back to the page.
    if (request.cmd == channel_fetch_command)
      return respond(channel.fetch(request, webview->label()));
    if (request.cmd == "slow") {  // answered by the test, later
      // Keeping the responder lets a test answer later, after the page has moved on to another
      // document.
      held.push_back({std::move(webview), std::move(respond)});
      return;
    }
    // Every other command gets the current `answer`, which a test sets before each call.
    respond(answer);
  }

  // A well-formed POST on the ipc scheme with key, origin, callback 1 and error 2. `cmd` becomes
  // the URL path, so it must already be percent-encoded where it holds ':' or '|'.
  shell::SchemeRequest scheme_request(std::string cmd, std::string body = "{}") {
    return {.method = "POST",
            .uri = "http://ipc.localhost/" + cmd,
            .headers = {{"Content-Type", "application/json"},
                        {"Shell-Invoke-Key", std::string(invoke_key)},
                        {"Origin", "http://localhost:1420"},
                        {"Shell-Callback", "1"},
                        {"Shell-Error", "2"}},
            .body = std::move(body)};
  }

  // The posted-message form of a call, with callback 1, error 2 and an empty payload. `blocked`
  // sets customProtocolIpcBlocked, and `headers` must be a JSON object text for the option
  // headers.
  static std::string posted(std::string_view cmd, std::string_view key = invoke_key,
                            bool blocked = false, std::string_view headers = "{}") {
    return R"({"cmd":")" + std::string(cmd) + R"(","callback":1,"error":2,"payload":{},)" +
           R"("options":{"headers":)" + std::string(headers) + R"(,"customProtocolIpcBlocked":)" +
           (blocked ? "true" : "false") + R"(},"__SHELL_INVOKE_KEY__":")" + std::string(key) +
           R"("})";
  }

  shell::WebViewRegistry registry;
  // Every request that reached routing, in order of arrival.
  std::vector<InvokeRequest> routed;
  // The reply for plain commands; null unless a test sets it.
  InvokeResponse answer = OkJson{"null"};
  struct Held {
    shell::WebViewPtr webview;  // as routing got it
    Responder respond;
  };
  // Responders of "slow" commands, answered by hand later in a test.
  std::vector<Held> held;
  InvokeChannel channel;
  std::shared_ptr<HeadlessWebView> main;
};

// Every scheme answer, preflights and errors included, must carry these two CORS headers.
void expect_cors(const shell::SchemeResponse& response) {
  EXPECT_EQ(response.headers.find("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response.headers.find("Access-Control-Expose-Headers"), "Shell-Response");
}

TEST_F(InvokeChannelTest, PreflightAndOtherMethods) {
  // A preflight gets an empty 200 that allows any header. Any method other than POST and OPTIONS
  // gets a 405 with a plain-text reason. Neither reaches routing.
  auto options = main->send_scheme_request(
      "ipc", {.method = "OPTIONS", .uri = "http://ipc.localhost/x", .headers = {}, .body = {}});
  auto response = options->wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers.find("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(response->body, "");
  expect_cors(*response);

  auto get = main->send_scheme_request(
      "ipc", {.method = "GET", .uri = "http://ipc.localhost/x", .headers = {}, .body = {}});
  response = get->wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 405);
  EXPECT_EQ(response->headers.find("Content-Type"), "text/plain");
  EXPECT_EQ(response->body, "only POST and OPTIONS are allowed");
  expect_cors(*response);
  EXPECT_TRUE(routed.empty());
}

TEST_F(InvokeChannelTest, SchemeRequestReachesRoutingAndIsAnsweredOnce) {
  struct Case {
    InvokeResponse answer;
    std::string_view shell_response, content_type;
    std::string body;
  } cases[] = {
      {OkJson{R"({"ok":1})"}, "ok", "application/json", R"({"ok":1})"},
      {OkBytes{std::string(5000, '\7')}, "ok", "application/octet-stream", std::string(5000, '\7')},
      {Err{boost::json::string("failed")}, "error", "application/json", R"("failed")"},
  };
  // Each case swaps the reply. JSON and errors map to application/json and bytes to octet-stream.
  // An error string goes out serialized with its quotes, and Shell-Response tells ok from error.
  for (auto& c : cases) {
    answer = c.answer;
    // The path percent-decodes to plugin:event|listen, as the check on routed[0] shows.
    auto record = main->send_scheme_request("ipc", scheme_request("plugin%3Aevent%7Clisten"));
    auto response = record->wait();
    ASSERT_TRUE(response);
    // answers() counts responses given to the request, so exactly 1 shows the request was not
    // answered twice.
    EXPECT_EQ(record->answers(), 1);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->headers.find("Shell-Response"), c.shell_response);
    EXPECT_EQ(response->headers.find("Content-Type"), c.content_type);
    EXPECT_EQ(response->body, c.body);
    expect_cors(*response);
  }
  ASSERT_EQ(routed.size(), 3u);
  EXPECT_EQ(routed[0].cmd, "plugin:event|listen");
  // The request's url is taken from the Origin header, not from the ipc URI.
  EXPECT_EQ(routed[0].url.buffer(), "http://localhost:1420");
  EXPECT_TRUE(main->scripts().empty());  // the scheme route never answers by script
}

TEST_F(InvokeChannelTest, MalformedAndOrphanedSchemeRequestsGet500) {
  auto request = scheme_request("x");
  // Replacing all headers leaves only the key, so the missing Origin is reported with a 500 before
  // routing.
  request.headers = {{"Shell-Invoke-Key", std::string(invoke_key)}};
  auto response = main->send_scheme_request("ipc", std::move(request))->wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->headers.find("Content-Type"), "text/plain");
  EXPECT_EQ(response->body, "missing Origin header");
  expect_cors(*response);

  // Once main is out of the registry, its requests cannot be tied to a registered web view and get
  // a 500, even though the `main` object itself is still alive.
  registry.remove("main");
  response = main->send_scheme_request("ipc", scheme_request("x"))->wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, "failed to acquire webview reference");
  expect_cors(*response);
  EXPECT_TRUE(routed.empty());
}

TEST_F(InvokeChannelTest, WrongKeyIsNeverAnsweredAndNeverLogged) {
  const std::string wrong = "wrongwrongwrongwrong";
  auto request = scheme_request("x");
  request.headers.set("Shell-Invoke-Key", wrong);
  // Stderr is captured around both refused calls, one on each route.
  testing::internal::CaptureStderr();
  auto record = main->send_scheme_request("ipc", std::move(request));
  main->post_message("http://localhost:1420/", posted("x", wrong));
  const std::string log = testing::internal::GetCapturedStderr();

  // A wrong key gets no scheme response at all and no script on the posted route.
  EXPECT_EQ(record->answers(), 0);
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(routed.empty());
  EXPECT_NE(log.find("invoke key"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);  // one line per refused call
  // The log names the key check but contains neither the expected key nor the presented one.
  EXPECT_EQ(log.find(invoke_key), std::string::npos);
  EXPECT_EQ(log.find(wrong), std::string::npos);
}

// The judgement of a request from its head: a POST that would reach the key check with a wrong
// key is refused (with the one line about it), before any of its body is read; an unproven one
// is answered the same with or without its body; a proven one reaches routing.
TEST_F(InvokeChannelTest, TheHeadCheckAgreesWithTheHandler) {
  using shell::RequestHead;
  // Both builders use a body that is not JSON, so the verdict can only come from the head.
  auto with = [&](std::string_view name, std::string value) {
    auto request = scheme_request("x", "not json");
    request.headers.set(name, std::move(value));
    return request;
  };
  auto without = [&](std::string_view name) {
    auto request = scheme_request("x", "not json");
    request.headers.remove(name);
    return request;
  };
  struct Case {
    const char* what;
    shell::SchemeRequest request;
    RequestHead verdict;
  } cases[] = {
      {"the right key", scheme_request("x", "{\"a\":1}"), RequestHead::proven},
      {"a wrong key", with("Shell-Invoke-Key", "wrongwrongwrongwrong"), RequestHead::refused},
      {"an empty key", with("Shell-Invoke-Key", ""), RequestHead::refused},
      {"no key", without("Shell-Invoke-Key"), RequestHead::unproven},
      {"a key that is not text", with("Shell-Invoke-Key", "\x01"), RequestHead::unproven},
      {"no origin", without("Origin"), RequestHead::unproven},
      {"a bad callback", with("Shell-Callback", "-1"), RequestHead::unproven},
      {"a media type not taken", with("Content-Type", "text/html"), RequestHead::unproven},
      {"no media type", with("Content-Type", "/"), RequestHead::unproven},
      {"a preflight",
       {.method = "OPTIONS", .uri = "http://ipc.localhost/x", .headers = {}, .body = "abc"},
       RequestHead::unproven},
      {"a GET",
       {.method = "GET", .uri = "http://ipc.localhost/x", .headers = {}, .body = "abc"},
       RequestHead::unproven},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The head is the request with its body cleared, and check_scheme_head sees only that.
    shell::SchemeRequest head = c.request;
    head.body.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(channel.check_scheme_head(head), c.verdict);
    const std::string log = testing::internal::GetCapturedStderr();
    // The mismatch line must be logged exactly when the head check refuses, and never otherwise.
    EXPECT_EQ(log.find("invoke key mismatch") != std::string::npos,
              c.verdict == RequestHead::refused);
    // Refused heads are not sent on; the handler's own refusal is covered by the key tests.
    if (c.verdict == RequestHead::refused) continue;
    routed.clear();
    auto whole = main->send_scheme_request("ipc", c.request)->wait();
    ASSERT_TRUE(whole);
    // A proven head's full request, with body {"a":1}, must reach routing exactly once.
    if (c.verdict == RequestHead::proven) {
      EXPECT_EQ(routed.size(), 1u);
      continue;
    }
    EXPECT_TRUE(routed.empty());
    // For unproven heads the handler's answer must not depend on the body: the request without a
    // body gets the same status and text.
    auto bodiless = main->send_scheme_request("ipc", head)->wait();
    ASSERT_TRUE(bodiless);
    EXPECT_EQ(bodiless->status, whole->status);
    EXPECT_EQ(bodiless->body, whole->body);
  }
}

// The channel itself decides on the key, on both routes: a call that does not present exactly
// the process's key is neither routed nor answered, whatever it presents instead.
TEST_F(InvokeChannelTest, OnlyTheExactKeyIsRoutedOnEitherRoute) {
  const std::string key(invoke_key);
  std::string last_changed = key;
  // Changing only the final character keeps the key's length, so only the content differs.
  last_changed.back() = 'x';
  const std::string not_presented[] = {
      "",                      // empty
      key.substr(0, 1),        // short
      key.substr(0, 19),       // all but the last character
      key + "x",               // longer
      last_changed,            // same length, one byte off
      "wrongwrongwrongwrong",  // wrong
  };
  for (const std::string& presented : not_presented) {
    SCOPED_TRACE(testing::PrintToString(presented));
    auto request = scheme_request("plugin%3Aevent%7Clisten");
    request.headers.set("Shell-Invoke-Key", presented);
    testing::internal::CaptureStderr();
    auto record = main->send_scheme_request("ipc", std::move(request));
    // The posted route gets the same presented key inside the message body.
    main->post_message("http://localhost:1420/", posted("plugin:event|listen", presented));
    // The refusal log is captured only to keep it out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(record->answers(), 0);
    // An empty wait(50ms) shows that no late response arrives either.
    EXPECT_FALSE(record->wait(50ms));
    EXPECT_TRUE(main->scripts().empty());
    EXPECT_TRUE(routed.empty());
  }

  // The same calls with the key go through, by each route once.
  auto record = main->send_scheme_request("ipc", scheme_request("plugin%3Aevent%7Clisten"));
  // The posted call is answered by script; together with the scheme call, routing has seen 2
  // requests.
  main->post_message("http://localhost:1420/", posted("plugin:event|listen"));
  EXPECT_EQ(record->answers(), 1);
  EXPECT_EQ(main->scripts().size(), 1u);
  EXPECT_EQ(routed.size(), 2u);
}

// Per these cases, JSON objects and arrays of 8192 characters or more, and bytes of 1024 or more,
// are parked. The page then gets a fetch script with a data id instead of the body.
TEST_F(InvokeChannelTest, PostedRepliesInlineSmallBodiesAndParkLargeOnes) {
  struct Case {
    InvokeResponse answer;
    bool parked;
  } cases[] = {
      {OkJson{R"("a string")"}, false},
      {OkJson{object_of_size(8191)}, false},
      {OkJson{object_of_size(8192)}, true},
      {OkJson{"[" + std::string(9000, ' ') + "]"}, true},
      {OkJson{"\"" + std::string(9000, 'x') + "\""}, false},  // only objects and arrays are parked
      {OkBytes{std::string(1023, 'b')}, false},
      {OkBytes{std::string(1024, 'b')}, true},
  };
  // Data ids count up from 0 for each parked body. Here the 8192-character object gets 0, the
  // 9000-character array 1 and the 1024 bytes 2.
  std::uint32_t next_data_id = 0;
  for (auto& c : cases) {
    main->clear_scripts();
    answer = c.answer;
    main->post_message("http://localhost:1420/", posted("cmd"));
    const auto scripts = main->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    std::string expected;
    if (c.parked)
      expected = fetch_script(next_data_id++, 1);
    else if (auto* json = std::get_if<OkJson>(&c.answer))
      expected = callback_script(1, json->text);
    else
      expected = callback_script(1, uint8_array_expression(std::get<OkBytes>(c.answer).bytes));
    EXPECT_EQ(scripts[0], expected);
  }
  // Three bodies are parked and none have been fetched yet.
  EXPECT_EQ(channel.data_queue()->pending("main"), 3u);

  // The page fetches a parked body over the scheme route and gets it as it was stored.
  auto fetch = scheme_request("plugin%3A__SHELL_CHANNEL__%7Cfetch");
  // Id 2 is the 1024-byte body. Fetching it returns those bytes as octet-stream and removes it,
  // leaving 2.
  fetch.headers.add("Shell-Channel-Id", "2");
  auto response = main->send_scheme_request("ipc", std::move(fetch))->wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers.find("Content-Type"), "application/octet-stream");
  EXPECT_EQ(response->body, std::string(1024, 'b'));
  EXPECT_EQ(channel.data_queue()->pending("main"), 2u);
}

TEST_F(InvokeChannelTest, BlockedCustomProtocolGetsEverythingByCallbackScript) {
  const std::string large = object_of_size(20000);
  const std::string bytes(2000, '\xff');
  // With customProtocolIpcBlocked set, large JSON goes through json_parse_call and bytes through
  // json_byte_array, and errors go to callback 2. Nothing is parked, even at 20000 characters.
  for (InvokeResponse a : {InvokeResponse{OkJson{large}}, InvokeResponse{OkBytes{bytes}}}) {
    answer = a;
    main->post_message("http://localhost:1420/", posted("cmd", invoke_key, true));
  }
  answer = Err{boost::json::string("it's bad")};
  main->post_message("http://localhost:1420/", posted("cmd", invoke_key, true));

  const auto scripts = main->scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], callback_script(1, json_parse_call(large)));
  EXPECT_EQ(scripts[1], callback_script(1, json_byte_array(bytes)));
  EXPECT_EQ(scripts[2], callback_script(2, R"("it's bad")"));
  EXPECT_EQ(channel.data_queue()->pending("main"), 0u);
}

TEST_F(InvokeChannelTest, FetchOverPostedMessagesIsNeverParkedAgain) {
  const std::string large = object_of_size(9000);
  // Stored directly, so it gets data id 0 and no reply script is sent.
  channel.data_queue()->store("main", OkJson{large});
  // On the posted route, the fetch id comes from the option headers.
  main->post_message("http://localhost:1420/", posted("plugin:__SHELL_CHANNEL__|fetch", invoke_key,
                                                      false, R"({"Shell-Channel-Id":"0"})"));
  main->post_message("http://localhost:1420/", posted("plugin:__SHELL_CHANNEL__|fetch", invoke_key,
                                                      false, R"({"Shell-Channel-Id":"0"})"));
  const auto scripts = main->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  // The first fetch returns the 9000-character body inline, although a reply that large would
  // otherwise be parked. The second finds it already taken and gets "data not found" on error
  // callback 2.
  EXPECT_EQ(scripts[0], callback_script(1, large));
  EXPECT_EQ(scripts[1], callback_script(2, R"("data not found")"));
}

TEST_F(InvokeChannelTest, PostedMessagesThatCannotBeUsed) {
  // Bad JSON and an unparsable page URL each produce one console.error script and no routing.
  main->post_message("http://localhost:1420/", "{not json");
  main->post_message("not a url", posted("cmd"));
  // A view never added to the registry gets nothing back, not even an error script.
  auto other = std::make_shared<HeadlessWebView>("gone", "gone", channel.handlers("gone"));
  other->post_message("http://localhost:1420/", posted("cmd"));  // never registered

  const auto scripts = main->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  for (const auto& script : scripts) {
    EXPECT_TRUE(script.starts_with("console.error(\"")) << script;
    EXPECT_TRUE(script.ends_with("\")")) << script;
  }
  EXPECT_TRUE(other->scripts().empty());
  EXPECT_TRUE(routed.empty());
}

TEST_F(InvokeChannelTest, PostedRequestCarriesTheDocumentUrlAndOptionHeaders) {
  // The url comes from the page URL passed with the message, and option headers become request
  // headers found by lowercase name. The empty payload becomes the JSON body "{}".
  main->post_message("http://localhost:1420/page?x={y}",
                     posted("cmd", invoke_key, false, R"({"X-Test":"1"})"));
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].url.host(), "localhost");
  EXPECT_EQ(routed[0].headers.find("x-test"), "1");
  EXPECT_EQ(std::get<JsonText>(routed[0].body).text(), "{}");
}

TEST_F(InvokeChannelTest, LargeSendsCountPerWebViewAndDieWithIt) {
  // Data ids and pending counts are kept per label: main's second parked body gets id 1, while
  // second's first gets id 0.
  auto second = add_webview("second");
  const std::string large = object_of_size(9000);
  answer = OkJson{large};
  main->post_message("http://localhost:1420/", posted("cmd"));
  main->post_message("http://localhost:1420/", posted("cmd"));
  second->post_message("http://localhost:1420/", posted("cmd"));
  EXPECT_EQ(main->scripts().back(), fetch_script(1, 1));
  EXPECT_EQ(second->scripts().back(), fetch_script(0, 1));

  registry.remove("second");
  // forget_webview drops only that label's parked bodies; main still has its 2.
  channel.forget_webview("second");
  EXPECT_EQ(channel.data_queue()->pending("second"), 0u);
  EXPECT_EQ(channel.data_queue()->pending("main"), 2u);
}

TEST_F(InvokeChannelTest, ResponseChannelDropsBodiesForGoneOrReplacedWebViews) {
  const std::string large = object_of_size(9000);
  registry.remove("main");
  // With main out of the registry, the send is dropped.
  send_on_response_channel(*channel.data_queue(), registry, main, 5, OkJson{large});
  auto replacement = add_webview("main");
  // A new view under the same label does not receive what was meant for the old one, and nothing
  // is parked under "main" either.
  send_on_response_channel(*channel.data_queue(), registry, main, 5, OkJson{large});
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(replacement->scripts().empty());
  EXPECT_EQ(channel.data_queue()->pending("main"), 0u);
}

// The page navigates while calls of its old document are still running: their replies, their
// channels' messages and their parked bodies never reach the new document.
TEST_F(InvokeChannelTest, ANewDocumentGetsNothingMeantForTheOldOne) {
  const std::string large = object_of_size(9000);
  answer = OkJson{large};
  // Three held calls follow this parked reply: two posted and one on the scheme route.
  main->post_message("http://localhost:1420/", posted("cmd"));  // parked, fetch script sent
  main->post_message("http://localhost:1420/", posted("slow"));
  main->post_message("http://localhost:1420/", posted("slow"));
  auto scheme_call = main->send_scheme_request("ipc", scheme_request("slow"));
  ASSERT_EQ(held.size(), 3u);
  // The channel is bound to the web view as routing got it, so it belongs to the old document.
  PageChannel old_channel = channel.page_channel(held[0].webview, 9);
  old_channel.send(OkJson{"1"});
  EXPECT_EQ(main->scripts().size(), 2u);  // the fetch script and the channel message
  EXPECT_EQ(channel.data_queue()->pending("main"), 1u);

  // begin_document starts a new document in the same view, and the old document's parked bodies go
  // with it.
  main->begin_document();
  main->clear_scripts();
  EXPECT_EQ(channel.data_queue()->pending("main"), 0u);  // the parked body went with its page

  // Late replies, a reply large enough to be parked, and old channel messages (JSON and bytes)
  // must all be dropped without parking.
  std::move(held[0].respond)(OkJson{R"("late")"});
  std::move(held[1].respond)(OkJson{large});  // would be parked
  old_channel.send(OkJson{"2"});
  old_channel.send(OkBytes{std::string(5000, 'b')});
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_EQ(channel.data_queue()->pending("main"), 0u);
  // The scheme route still answers its request: the engine drops what the gone page asked.
  std::move(held[2].respond)(OkJson{R"("late")"});
  // The held scheme responder still counts one answer.
  EXPECT_EQ(scheme_call->answers(), 1);

  // The new document cannot fetch what the old one had parked (data id 0).
  answer = OkJson{"null"};
  // The new document asks for data id 0, the old document's parked body.
  auto fetch = scheme_request(std::string(channel_fetch_command));
  fetch.headers.add("Shell-Channel-Id", "0");
  auto response = main->send_scheme_request("ipc", std::move(fetch))->wait();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers.find("Shell-Response"), "error");
  EXPECT_EQ(response->body, R"("data not found")");

  // Its own calls are answered in it as ever.
  main->post_message("http://localhost:1420/", posted("cmd"));
  // Its own posted call is answered on callback 1 with null.
  EXPECT_EQ(main->scripts(), std::vector<std::string>{callback_script(1, "null")});
  { PageChannel own = channel.page_channel(shell::current_document(main), 4); }
  EXPECT_EQ(main->scripts().size(), 2u);
  main->clear_scripts();
  // Replacing old_channel destroys its last copy, and its end record is not delivered to the new
  // document.
  old_channel = channel.page_channel(main, 5);  // the last copy of the old channel goes
  EXPECT_TRUE(main->scripts().empty());
}

// Indexes count from 0 across all copies. The 8192-character body is parked as an indexed fetch
// with data id 0 and index 2, and one end record with the next index, 3, follows when the last
// copy goes.
TEST_F(InvokeChannelTest, PageChannelNumbersMessagesAndEndsOnce) {
  {
    PageChannel page = channel.page_channel(main, 9);
    PageChannel copy = page;
    page.send(OkJson{"1"});
    copy.send(OkBytes{"\x01\x02"});
    page.send(OkJson{object_of_size(8192)});
  }
  const auto scripts = main->scripts();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], callback_script(9, message_record("1", 0)));
  EXPECT_EQ(scripts[1], callback_script(9, bytes_message_record("\x01\x02", 1)));
  EXPECT_EQ(scripts[2], indexed_fetch_script(0, 9, 2));
  EXPECT_EQ(scripts[3], callback_script(9, end_record(3)));
  EXPECT_EQ(channel.data_queue()->pending("main"), 1u);
}

TEST_F(InvokeChannelTest, PageChannelCopiesOnManyThreadsGetDistinctIndexes) {
  constexpr int thread_count = 4, calls_each = 50;
  {
    // `page` is declared before `threads`, so the threads are joined before it is destroyed. Each
    // lambda owns its own copy, so the end record follows all 200 sends.
    PageChannel page = channel.page_channel(main, 3);
    std::vector<std::jthread> threads;
    for (int t = 0; t < thread_count; ++t)
      threads.emplace_back([copy = page] {
        for (int i = 0; i < calls_each; ++i) copy.send(OkJson{"0"});
      });
  }
  const auto scripts = main->scripts();
  // 4 * 50 = 200 messages plus one end record.
  ASSERT_EQ(scripts.size(), thread_count * calls_each + 1u);
  std::vector<bool> seen(thread_count * calls_each);
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
    // 7 is the length of "index: ". Each index from 0 to 199 must appear exactly once.
    const auto at = scripts[i].find("index: ") + 7;
    const int index = std::stoi(scripts[i].substr(at));
    ASSERT_LT(index, thread_count * calls_each);
    EXPECT_FALSE(seen[index]) << index;
    seen[index] = true;
  }
  // The end record's index is 200, the number of messages sent before it.
  EXPECT_EQ(scripts.back(), callback_script(3, end_record(thread_count * calls_each)));
}

TEST_F(InvokeChannelTest, PageChannelArgumentNamesACallbackInTheCallingWebView) {
  auto invoke_with = [&](Payload body) {
    // Builds a call from main carrying the given payload, and decode_page_channel reads the named
    // key from it.
    return Invoke{.request = {.cmd = "new",
                              .callback = 1,
                              .error = 2,
                              .url = {},
                              .body = std::move(body),
                              .headers = {},
                              .invoke_key = {},
                              .document = {}},
                  .reply = {},
                  .acl = {},
                  .webview = main};
  };
  // Parses the text into a JSON payload; the text must be valid JSON for the dereference to hold.
  auto json = [](std::string text) { return Payload(*JsonText::parse(std::move(text))); };

  {
    // "+5" is accepted as id 5, and the channel delivers to main, the calling web view.
    auto page = channel.decode_page_channel(invoke_with(json(R"({"handler":"__CHANNEL__:+5"})")),
                                            "handler");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->id(), 5u);
    page->send(OkJson{"true"});
  }
  const auto scripts = main->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], callback_script(5, message_record("true", 0)));
  // Message index 0, then an end record with index 1 when `page` leaves its scope.
  EXPECT_EQ(scripts[1], callback_script(5, end_record(1)));

  struct Case {
    Payload body;
    std::string error;
  } cases[] = {
      {json("{}"),
       "invalid args `handler` for command `new`: command new missing required key "
       "handler"},
      {json(R"({"handler":5})"),
       "invalid args `handler` for command `new`: invalid type: integer `5`, expected a string"},
      {Bytes("x"),
       "invalid args `handler` for command `new`: command new expected a value for key handler "
       "but the IPC call used a bytes payload"},
      {json(R"({"handler":"__CHANNEL__:x"})"),
       "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format"},
      {json(R"({"handler":"5"})"),
       "invalid channel value `5`, expected a string in the `__CHANNEL__:ID` format"},
  };
  // A missing key, a wrong type and a bytes payload are argument errors. A string that is not in
  // __CHANNEL__:ID form with a numeric id gets the channel-value error.
  for (auto& c : cases) {
    auto page = channel.decode_page_channel(invoke_with(c.body), "handler");
    ASSERT_FALSE(page) << c.error;
    EXPECT_EQ(page.error(), c.error);
  }
}

}  // namespace
}  // namespace lumerik::bridge
