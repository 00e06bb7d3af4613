// The Chromium web view in the real engine: pages served by the test on a loopback port, the
// browser headless, every wait bounded, the browser ended after each test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/array.hpp>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/chromium/devtools_connection.h"
#include "shell/chromium/window_queries.h"
#include "shell/event_loop.h"
#include "shell/worker_pool.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tests::LoopbackServer;

struct Posted {
  std::string url;
  std::string message;
  bool operator==(const Posted&) const = default;
};

void PrintTo(const Posted& p, std::ostream* os) {
  *os << "{" << p.url << ", " << p.message << "}";
}

// Only the top document's posts reach the host. A top document that starts with this script
// passes on the strings its frames send it, and frames report with report(text).
constexpr std::string_view relay =
    "<script>addEventListener('message', (e) => chrome.webview.postMessage(e.data))</script>";
constexpr std::string_view report =
    "const report = (text) => window.top === window ? chrome.webview.postMessage(text)"
    " : parent.postMessage(text, '*');";

class ChromiumWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto options = BrowserOptions::from_environment({});
    if (!std::filesystem::exists(options.executable))
      GTEST_SKIP() << "no Chromium at " << options.executable;
    data_folder_ = tests::make_temporary_folder("lumerik-engine");  // a profile per browser
    ASSERT_FALSE(data_folder_.empty());
    options.user_data_folder = data_folder_ / "profile";
    options.headless = true;
    options.timeout = 20s;
    auto backend = DevToolsConnection::start(loop_, std::move(options));
    ASSERT_TRUE(backend) << backend.error();
    backend_ = *backend;
  }

  void TearDown() override {
    if (backend_) {
      const pid_t pid = backend_->browser_pid();
      backend_.reset();
      // Ended and reaped: the process id names nothing any more.
      EXPECT_EQ(::kill(pid, 0), -1);
      EXPECT_EQ(errno, ESRCH);
    }
    if (!data_folder_.empty()) std::filesystem::remove_all(data_folder_);
  }

  WebViewOptions options_for(const std::string& url) {
    WebViewOptions options;
    options.label = "main";
    options.window_label = "main";
    options.url = url;
    options.handlers.posted_message = [this](const std::string& document_url, std::string message) {
      EXPECT_TRUE(is_main_thread());
      posted_.push_back({document_url, std::move(message)});
    };
    return options;
  }

  std::shared_ptr<ChromiumWebView> create(WebViewOptions options) {
    auto webview = backend_->create_webview(std::move(options));
    EXPECT_TRUE(webview) << webview.error();
    return webview ? *webview : nullptr;
  }

  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    return loop_.run_for(done, timeout);
  }
  bool wait_for_posts(std::size_t count) {
    return wait_for([&] { return posted_.size() >= count; });
  }
  const Posted* find_post(std::string_view prefix) const {
    for (const auto& p : posted_)
      if (p.message.starts_with(prefix)) return &p;
    return nullptr;
  }

  // A browser-wide command, waited for.
  std::optional<boost::json::object> browser_command(std::string_view method,
                                                     boost::json::object params = {}) {
    std::optional<ProtocolResult> reply;
    backend_->send(method, std::move(params), {}, [&](ProtocolResult r) { reply = std::move(r); });
    if (!wait_for([&] { return reply.has_value(); }) || !*reply) return std::nullopt;
    return **reply;
  }
  int page_count() {
    auto targets = browser_command("Target.getTargets");
    if (!targets) return -1;
    int pages = 0;
    for (const auto& info : targets->at("targetInfos").as_array())
      if (info.as_object().at("type").as_string() == "page") ++pages;
    return pages;
  }

  ChromiumEventLoop loop_;
  std::filesystem::path data_folder_;
  std::shared_ptr<DevToolsConnection> backend_;
  LoopbackServer server_;
  std::vector<Posted> posted_;
};

TEST_F(ChromiumWebViewTest, InitScriptsRunInOrderBeforePageScriptsInEveryFrame) {
  // 127.0.0.1 and localhost are different sites: the child frame lives in its own process.
  server_.page("/", std::string(relay) +
                        "<script>chrome.webview.postMessage('top ' + window.order.join() + ' ' +"
                        " typeof window.__lumerikHostPost)</script>"
                        "<iframe src='http://localhost:PORT/child'></iframe>");
  server_.page("/child",
               "<script>parent.postMessage('child ' + window.order.join() + ' ' +"
               " typeof window.__lumerikHostPost, '*')</script>");
  auto options = options_for(server_.url("127.0.0.1", "/"));
  options.init_scripts = {{"(window.order = window.order || []).push('one')", true},
                          {"(window.order = window.order || []).push('two')", false}};
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);

  ASSERT_TRUE(wait_for_posts(2));
  ASSERT_NE(find_post("top"), nullptr);
  ASSERT_NE(find_post("child"), nullptr);
  // The host's posting function is there; the browser binding behind it is not.
  EXPECT_EQ(*find_post("top"), (Posted{server_.url("127.0.0.1", "/"), "top one,two undefined"}));
  EXPECT_EQ(find_post("child")->message, "child one,two undefined");
}

TEST_F(ChromiumWebViewTest, OnlyTheTopDocumentsPostsArriveWithItsUrl) {
  // Two frames, one cross-site (a session of its own) and one of the same site (a frame of the
  // top's session), post and move within their documents; none of that reaches the host. Once
  // both are done, the top document posts, moves within itself, posts, and moves on to another
  // document, which posts too.
  server_.page("/",
               "<iframe src='http://localhost:PORT/child'></iframe><iframe src='/child'></iframe>");
  server_.page("/child",
               "<script>chrome.webview.postMessage('child');"
               "history.pushState(null, '', '/child-moved#here');"
               "chrome.webview.postMessage('child moved');"
               "parent.postMessage('go', '*')</script>");
  server_.page("/next", "<script>chrome.webview.postMessage('next')</script>");
  auto options = options_for(server_.url("127.0.0.1", "/"));
  options.init_scripts = {
      {"if (window.top === window) { let frames = 0; addEventListener('message', () => {"
       " if (++frames < 2) return;"
       " chrome.webview.postMessage('top');"
       " chrome.webview.postMessage({not: 'a string'});"
       " history.pushState(null, '', '/moved#here');"
       " chrome.webview.postMessage('top moved');"
       " location.href = '/next'; }); }",
       false}};
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);

  ASSERT_TRUE(wait_for([&] { return find_post("next") != nullptr; }));
  EXPECT_THAT(posted_, ElementsAre(Posted{server_.url("127.0.0.1", "/"), "top"},
                                   Posted{server_.url("127.0.0.1", "/moved#here"), "top moved"},
                                   Posted{server_.url("127.0.0.1", "/next"), "next"}));
  EXPECT_EQ(webview->url(), server_.url("127.0.0.1", "/next"));
}

TEST_F(ChromiumWebViewTest, SchemeRequestsReachTheHandlerIntactAndTheAnswerReachesThePage) {
  // The page posts a binary body with its own headers to the ipc scheme, from the top frame and
  // from a cross-site frame; the handler answers from a worker thread with the body reversed.
  const std::string fetch_script = R"js(
    const body = new Uint8Array(300000).map((_, i) => (i * 7 + 3) & 255);
    fetch('http://ipc.localhost/cmd%7Cname?x=1', {method: 'POST', body,
        headers: {'Content-Type': 'application/octet-stream', 'X-Custom': 'Value 1'}})
      .then(async (r) => {
        const got = new Uint8Array(await r.arrayBuffer());
        const same = got.length === body.length && got.every((b, i) => b === body[body.length - 1 - i]);
        report(`${NAME} ${r.status} ${r.statusText} ${r.headers.get('Shell-Response')} ${same}`);
      }, (e) => report(`${NAME} failed`));
    fetch('http://shell.localhost/index.html').then(
      () => report(`${NAME} shell answered`),
      () => report(`${NAME} shell failed`));
  )js";
  auto script_for = [&](const std::string& name) {
    std::string s = fetch_script;
    for (std::size_t at; (at = s.find("${NAME}")) != std::string::npos;) s.replace(at, 7, name);
    return "<script>" + std::string(report) + s + "</script>";
  };
  server_.page("/", std::string(relay) + script_for("top") +
                        "<iframe src='http://localhost:PORT/child'></iframe>");
  server_.page("/child", script_for("child"));

  std::vector<SchemeRequest> requests;
  std::atomic<int> answered_off_main{0};
  auto options = options_for(server_.url("127.0.0.1", "/"));
  options.handlers.schemes.emplace_back("ipc", [&](SchemeRequest request, SchemeResponder respond) {
    EXPECT_TRUE(is_main_thread());
    SchemeResponse response;
    response.headers = {{"Access-Control-Allow-Origin", "*"}};
    if (request.method == "OPTIONS") {
      response.headers.add("Access-Control-Allow-Headers", "*");
    } else {
      response.headers.add("Content-Type", "application/octet-stream");
      response.headers.add("Shell-Response", "ok");
      response.headers.add("Access-Control-Expose-Headers", "Shell-Response");
      response.body.assign(request.body.rbegin(), request.body.rend());
    }
    requests.push_back(std::move(request));
    spawn([respond = std::move(respond), response = std::move(response),
           &answered_off_main]() mutable {
      if (!is_main_thread()) ++answered_off_main;
      respond(std::move(response));
    });
  });
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);

  ASSERT_TRUE(wait_for_posts(4));
  EXPECT_NE(find_post("top 200 OK ok true"), nullptr);
  EXPECT_NE(find_post("child 200 OK ok true"), nullptr);
  // No handler for the shell scheme here: the request fails instead of hanging.
  EXPECT_NE(find_post("top shell failed"), nullptr);
  EXPECT_NE(find_post("child shell failed"), nullptr);

  std::string expected_body(300000, '\0');
  for (std::size_t i = 0; i < expected_body.size(); ++i)
    expected_body[i] = static_cast<char>((i * 7 + 3) & 255);
  int preflights = 0;
  std::vector<std::string> origins;
  for (const auto& request : requests) {
    EXPECT_EQ(request.uri, "ipc://localhost/cmd%7Cname?x=1");
    if (request.method == "OPTIONS") {
      ++preflights;
      EXPECT_EQ(request.headers.find("Access-Control-Request-Method"), "POST");
      continue;
    }
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.find("x-custom"), "Value 1");
    EXPECT_EQ(request.headers.find("Content-Type"), "application/octet-stream");
    EXPECT_TRUE(request.body == expected_body)
        << "body of " << request.body.size() << " bytes differs";
    origins.push_back(std::string(request.headers.find("Origin").value_or("")));
  }
  EXPECT_EQ(preflights, 2);
  std::ranges::sort(origins);
  EXPECT_THAT(origins, ElementsAre("http://127.0.0.1:" + std::to_string(server_.port()),
                                   "http://localhost:" + std::to_string(server_.port())));
  EXPECT_EQ(answered_off_main.load(), 4);
}

// Requests of the listened scheme reach the handler of the web view whose page made them, even
// when the page writes another web view's key into the header that names web views; the handler
// never sees that header. The first web view goes unnamed while it is the only one; once a
// second one listens, every web view is named, and a POST that names none (as a worker's would)
// or a name that no web view has is refused. The listener ends with the backend: its port answers
// nothing after.
TEST_F(ChromiumWebViewTest, ListenedRequestsReachTheirOwnWebViewWhateverThePageClaims) {
  ASSERT_NE(backend_->listener(), nullptr);
  struct Seen {
    std::string label;
    std::string method;
    std::string uri;
    std::optional<std::string> named;
  };
  std::vector<Seen> seen;
  auto with_handler = [&](std::string label, std::string url) {
    auto options = options_for(url);
    options.label = label;
    options.handlers.schemes.emplace_back(
        "ipc", [&seen, label](SchemeRequest request, SchemeResponder respond) {
          auto named = request.headers.find(DevToolsConnection::webview_key_header);
          seen.push_back({label, request.method, request.uri,
                          named ? std::optional<std::string>(*named) : std::nullopt});
          SchemeResponse response;
          response.headers = {{"Access-Control-Allow-Origin", "*"},
                              {"Access-Control-Allow-Headers", "*"}};
          response.body = label;
          respond(std::move(response));
        });
    // The pages' POSTs prove themselves by a header; any other request goes on without its body.
    options.handlers.scheme_head_checks.emplace_back("ipc", [](const SchemeRequest& head) {
      return head.headers.find("X-Any") ? RequestHead::proven : RequestHead::unproven;
    });
    return options;
  };
  constexpr std::string_view claim = R"js(<script>
    fetch('http://ipc.localhost/who', {method: 'POST', body: 'x',
        headers: {'Content-Language': CLAIM, 'X-Any': '1'}})
      .then((r) => r.text()).then((t) => chrome.webview.postMessage(NAME + ' ' + t),
                                  () => chrome.webview.postMessage(NAME + ' failed'));
  </script>)js";
  auto page = [&](std::string name, std::string claimed) {
    std::string text(claim);
    text.replace(text.find("CLAIM"), 5, "'" + claimed + "'");
    text.replace(text.find("NAME"), 4, "'" + name + "'");
    return text;
  };

  auto first = create(with_handler("first", ""));
  ASSERT_TRUE(first);
  EXPECT_EQ(backend_->webview_key(*first), "");
  auto second = create(with_handler("second", ""));
  ASSERT_TRUE(second);
  const std::string first_key = backend_->webview_key(*first);
  const std::string second_key = backend_->webview_key(*second);
  EXPECT_TRUE(first_key.starts_with("x-lumerik-")) << first_key;
  ASSERT_TRUE(second_key.starts_with("x-lumerik-")) << second_key;
  EXPECT_NE(first_key, second_key);
  server_.page("/first", page("first", "x-lumerik-00000000-00000000-00000000-00000000"));
  server_.page("/second", page("second", ""));
  server_.page("/third", page("third", second_key));
  auto third = create(with_handler("third", server_.url("127.0.0.1", "/third")));
  ASSERT_TRUE(third);
  EXPECT_NE(backend_->webview_key(*third), second_key);
  first->navigate(server_.url("127.0.0.1", "/first"));
  second->navigate(server_.url("127.0.0.1", "/second"));

  ASSERT_TRUE(wait_for_posts(3));
  EXPECT_NE(find_post("first first"), nullptr);
  EXPECT_NE(find_post("second second"), nullptr);
  EXPECT_NE(find_post("third third"), nullptr);
  int posts = 0;
  for (const auto& s : seen) {
    EXPECT_FALSE(s.named) << s.label << " saw " << *s.named;
    if (s.method == "POST") ++posts;
  }
  EXPECT_EQ(posts, 3);
  EXPECT_GE(backend_->listener()->requests(), 3u);

  // Sent by a program straight to the listener: a POST that names no web view, and one with a
  // name that no web view has, are refused, never handed on, and their connections closed.
  for (const std::string named :
       {"", "Content-Language: x-lumerik-00000000-00000000-00000000-00000000\r\n"}) {
    std::atomic<bool> ended = false;
    std::thread client([&, port = backend_->listener()->port()] {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket socket(io);
      boost::system::error_code ec;
      socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
      const std::string request = "POST /who HTTP/1.1\r\nHost: ipc.localhost\r\nX-Any: 1\r\n" +
                                  named + "Content-Length: 1\r\n\r\nx";
      boost::asio::write(socket, boost::asio::buffer(request), ec);
      std::array<char, 64> sink;
      const std::size_t got = socket.read_some(boost::asio::buffer(sink), ec);
      ended = got == 0 && ec;
    });
    const std::size_t before = seen.size();
    EXPECT_TRUE(wait_for([&] { return ended.load(); }));
    client.join();
    EXPECT_EQ(seen.size(), before) << named;
  }

  const unsigned short port = backend_->listener()->port();
  first.reset();
  second.reset();
  third.reset();
  backend_.reset();
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  EXPECT_EQ(ec, boost::asio::error::connection_refused);
}

// Only a web view whose listened requests prove themselves by their heads goes unnamed: without
// a check, a request of no page at all would be taken as its own.
TEST_F(ChromiumWebViewTest, AWebViewWhoseRequestsCannotProveThemselvesIsNamed) {
  auto options = options_for("");
  options.handlers.schemes.emplace_back(
      "ipc", [](SchemeRequest, SchemeResponder respond) { respond(SchemeResponse{}); });
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);
  EXPECT_TRUE(backend_->webview_key(*webview).starts_with("x-lumerik-"));
}

TEST_F(ChromiumWebViewTest, ACustomSchemeServesTheFirstDocument) {
  std::vector<std::string> uris;
  auto options = options_for("shell://localhost/index.html");
  options.handlers.schemes.emplace_back(
      "shell", [&](SchemeRequest request, SchemeResponder respond) {
        uris.push_back(request.uri);
        SchemeResponse response;
        response.headers = {{"Content-Type", "text/html"}};
        if (request.uri == "shell://localhost/index.html")
          response.body = "<script src='/app.js'></script>";
        else if (request.uri == "shell://localhost/app.js")
          response.body = "chrome.webview.postMessage('from ' + location.href)";
        else
          response.status = 404;
        respond(std::move(response));
      });
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);
  ASSERT_TRUE(wait_for_posts(1));
  EXPECT_EQ(posted_[0], (Posted{"http://shell.localhost/index.html",
                                "from http://shell.localhost/index.html"}));
  EXPECT_THAT(
      uris, ::testing::IsSupersetOf({"shell://localhost/index.html", "shell://localhost/app.js"}));
}

TEST_F(ChromiumWebViewTest, ScriptsRunInOrderAndWaitForADocumentOnItsWay) {
  server_.page("/", "<title>first</title>");
  server_.page("/slow", "<title>slow</title>", 400ms);
  auto webview = create(options_for(server_.url("127.0.0.1", "/")));
  ASSERT_TRUE(webview);
  // Queued before the first document committed: they run in it, not in the blank page before.
  for (int i = 0; i < 3; ++i)
    webview->evaluate_script("chrome.webview.postMessage('early " + std::to_string(i) + "')");
  // From another thread, many at once.
  std::thread sender([&] {
    for (int i = 0; i < 200; ++i)
      webview->evaluate_script("chrome.webview.postMessage('burst " + std::to_string(i) + "')");
  });
  sender.join();
  ASSERT_TRUE(wait_for_posts(203));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(posted_[i], (Posted{server_.url("127.0.0.1", "/"), "early " + std::to_string(i)}));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(posted_[3 + i].message, "burst " + std::to_string(i));

  // Scripts queued while the next document is loading run in that document, in order.
  posted_.clear();
  server_.on_request([&](const std::string& path) {
    if (path != "/slow") return;
    for (int i = 0; i < 20; ++i)
      webview->evaluate_script("chrome.webview.postMessage('during " + std::to_string(i) + "')");
  });
  webview->evaluate_script("location.href = '/slow'");
  ASSERT_TRUE(wait_for_posts(20));
  server_.on_request(nullptr);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(posted_[i],
              (Posted{server_.url("127.0.0.1", "/slow"), "during " + std::to_string(i)}));
}

TEST_F(ChromiumWebViewTest, NewWindowsNeverOpen) {
  server_.page("/",
               "<a id=link target=_blank href='/popup'>popup</a>"
               "<a id=noopener target=_blank rel=noopener href='/popup'>popup</a>"
               "<script>chrome.webview.postMessage('open ' + window.open('/popup'))</script>");
  auto webview = create(options_for(server_.url("127.0.0.1", "/")));
  ASSERT_TRUE(webview);
  ASSERT_TRUE(wait_for_posts(1));
  EXPECT_EQ(posted_[0].message, "open null");

  // Clicks that the user made: the browser would open the windows.
  for (const char* id : {"link", "noopener"}) {
    std::optional<ProtocolResult> reply;
    webview->send_page_command(
        "Runtime.evaluate",
        {{"expression", std::string("document.getElementById('") + id + "').click()"},
         {"userGesture", true}},
        [&](ProtocolResult r) { reply = std::move(r); });
    ASSERT_TRUE(wait_for([&] { return reply.has_value(); }));
  }
  ASSERT_TRUE(wait_for([&] { return backend_->refused_windows() == 2; }));
  ASSERT_TRUE(wait_for([&] { return page_count() == 1; }, 5s));
  EXPECT_TRUE(webview->is_open());
  // Closed before they loaded anything.
  const auto requests = server_.requests();
  EXPECT_EQ(std::ranges::count(requests, std::string("/popup")), 0);
}

TEST_F(ChromiumWebViewTest, ThePagesOwnWindowCloseEndsTheWebView) {
  server_.page("/", "<script>setTimeout(() => location.href = '/second', 0)</script>");
  server_.page("/second", "<script>chrome.webview.postMessage('second')</script>");
  int closed = 0;
  auto options = options_for(server_.url("127.0.0.1", "/"));
  options.on_closed = [&] { ++closed; };
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);
  // Two documents in the history: the browser alone would refuse a script's close.
  ASSERT_TRUE(wait_for_posts(1));
  webview->evaluate_script("window.close()");
  ASSERT_TRUE(wait_for([&] { return closed > 0; }));
  EXPECT_FALSE(webview->is_open());
  EXPECT_EQ(page_count(), 0);
  webview->evaluate_script("chrome.webview.postMessage('too late')");  // harmless
  EXPECT_FALSE(wait_for([&] { return closed > 1 || posted_.size() > 1; }, 300ms));

  // The browser lives on: a new web view gets a page of its own.
  auto next = create(options_for(server_.url("127.0.0.1", "/second")));
  ASSERT_TRUE(next);
  ASSERT_TRUE(wait_for_posts(2));
  EXPECT_EQ(posted_[1], (Posted{server_.url("127.0.0.1", "/second"), "second"}));
  EXPECT_EQ(page_count(), 1);
}

TEST_F(ChromiumWebViewTest, DialogsDoNotStallAHeadlessPage) {
  // One dialog at a time, as a person would meet them: the frame comes after the top's dialogs.
  server_.page("/", std::string(relay) +
                        "<script>alert('a');"
                        "chrome.webview.postMessage('top ' + confirm('b') + ' ' + prompt('c'));"
                        "document.write(\"<iframe src='http://localhost:PORT/child'></iframe>\")"
                        "</script>");
  server_.page("/child",
               "<script>alert('d'); parent.postMessage('child ' + confirm('e'), '*')</script>");
  auto webview = create(options_for(server_.url("127.0.0.1", "/")));
  ASSERT_TRUE(webview);
  ASSERT_TRUE(wait_for_posts(2));
  ASSERT_NE(find_post("top"), nullptr);
  EXPECT_EQ(find_post("top")->message, "top false null");
  ASSERT_NE(find_post("child"), nullptr);
  EXPECT_EQ(find_post("child")->message, "child false");
}

TEST_F(ChromiumWebViewTest, WorkersThatPagesStartRun) {
  // Workers stop at start like frames do; they must be let go.
  const std::string worker =
      "new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'])))"
      ".onmessage = (e) => report(NAME + ' ' + e.data)";
  auto page = [&](const std::string& name) {
    std::string s = worker;
    s.replace(s.find("NAME"), 4, "'" + name + "'");
    return "<script>" + std::string(report) + s + "</script>";
  };
  server_.page("/", std::string(relay) + page("top") +
                        "<iframe src='http://localhost:PORT/child'></iframe>");
  server_.page("/child", page("child"));
  auto webview = create(options_for(server_.url("127.0.0.1", "/")));
  ASSERT_TRUE(webview);
  ASSERT_TRUE(wait_for_posts(2));
  EXPECT_NE(find_post("top 42"), nullptr);
  EXPECT_NE(find_post("child 42"), nullptr);
}

TEST_F(ChromiumWebViewTest, ABrowserThatDiesIsReported) {
  server_.page("/", "<title>x</title>");
  bool gone = false;
  bool closed = false;
  backend_->set_on_browser_gone([&] { gone = true; });
  auto options = options_for(server_.url("127.0.0.1", "/"));
  options.on_closed = [&] { closed = true; };
  auto webview = create(std::move(options));
  ASSERT_TRUE(webview);
  ASSERT_EQ(::kill(backend_->browser_pid(), SIGKILL), 0);
  ASSERT_TRUE(wait_for([&] { return gone; }));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(backend_->browser_alive());
  EXPECT_FALSE(backend_->create_webview(options_for("about:blank")));
}

TEST(ChromiumBackendStart, FailsWhenTheBrowserCannotRun) {
  ChromiumEventLoop loop;
  const auto folder = tests::make_temporary_folder("lumerik-engine");
  ASSERT_FALSE(folder.empty());
  BrowserOptions options;
  options.user_data_folder = folder;
  options.timeout = 10s;

  options.executable = "/nonexistent/chromium";
  auto missing = DevToolsConnection::start(loop, options);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("/nonexistent/chromium"));

  options.executable = "/bin/false";  // starts, then quits without a word
  auto quits = DevToolsConnection::start(loop, options);
  ASSERT_FALSE(quits);
  EXPECT_THAT(quits.error(), HasSubstr("quit"));
  std::filesystem::remove_all(folder);
}

TEST_F(ChromiumWebViewTest, TheBrowserTellsTheWindowOfAPage) {
  server_.page("/", "<p>window</p>");
  auto webview = create(options_for(server_.url("127.0.0.1", "/")));
  ASSERT_TRUE(webview);
  auto targets = browser_command("Target.getTargets");
  ASSERT_TRUE(targets);
  std::string target;
  for (const auto& info : targets->at("targetInfos").as_array())
    if (info.as_object().at("type").as_string() == "page")
      target = std::string(info.as_object().at("targetId").as_string());
  ASSERT_FALSE(target.empty());

  auto window = query_browser_window(*backend_, target);
  ASSERT_TRUE(window) << window.error();
  EXPECT_GT(window->bounds.width(), 0);
  EXPECT_GT(window->bounds.height(), 0);
  EXPECT_EQ(window->state, BrowserWindowState::normal);
  EXPECT_EQ(window_geometry(*window).outer_size.width, window->bounds.width());

  EXPECT_FALSE(query_browser_window(*backend_, "no-such-target"));
}

}  // namespace
}  // namespace lumerik::shell::chromium
