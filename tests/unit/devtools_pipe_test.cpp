// The DevTools pipe against a test that plays the browser on the other ends of the two pipes,
// and the base64 codec of the bodies. No browser needed; the pipe is the Linux host's.
#ifndef _WIN32

#include "shell/chromium/devtools_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/chromium/base64.h"
#include "shell/log_secrets.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;

// What the pipe handed over, filled on its reader thread.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;  // "event <method> <session>", "reply <tag> <result or error>"
  bool closed = false;

  void add(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    changed.notify_all();
  }
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, done);
  }
};

class FakeBrowser {
 public:
  FakeBrowser() {
    int commands[2];
    int replies[2];
    EXPECT_EQ(::pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(replies, O_CLOEXEC), 0);
    command_read_ = commands[0];
    host_command_fd = commands[1];
    host_reply_fd = replies[0];
    reply_write_ = replies[1];
  }
  ~FakeBrowser() {
    if (command_read_ >= 0) ::close(command_read_);
    quit();
  }

  // The next command the host sent, as text.
  std::string read_command() {
    for (;;) {
      if (const auto end = unread_.find('\0'); end != std::string::npos) {
        std::string text = unread_.substr(0, end);
        unread_.erase(0, end + 1);
        return text;
      }
      char chunk[1 << 12];
      const ssize_t n = ::read(command_read_, chunk, sizeof chunk);
      if (n <= 0) return std::exchange(unread_, {});
      unread_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void write(std::string_view bytes) {
    EXPECT_EQ(::write(reply_write_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void quit() {
    if (reply_write_ >= 0) ::close(reply_write_);
    reply_write_ = -1;
  }

  int host_command_fd = -1;
  int host_reply_fd = -1;

 private:
  int command_read_ = -1;
  int reply_write_ = -1;
  std::string unread_;  // read past the end of a command
};

TEST(DevToolsPipe, MatchesRepliesByIdAndKeepsEventsInOrderAcrossReads) {
  FakeBrowser browser;
  Received received;
  DevToolsPipe pipe(
      browser.host_command_fd, browser.host_reply_fd,
      {[&](ProtocolEvent e) { received.add("event " + e.method + " " + e.session_id); },
       [&] {
         std::lock_guard lock(received.mutex);
         received.closed = true;
         received.changed.notify_all();
       }});
  auto record = [&](std::string tag) {
    return [&received, tag](ProtocolResult r) {
      received.add("reply " + tag + " " +
                   (r ? boost::json::serialize(*r)
                      : "error " + std::to_string(r.error().code) + " " + r.error().message));
    };
  };
  pipe.send("A.first", {{"x", 1}}, {}, record("first"));
  pipe.send("B.second", {}, "S1", record("second"));

  const auto first = boost::json::parse(browser.read_command()).as_object();
  const auto second = boost::json::parse(browser.read_command()).as_object();
  EXPECT_EQ(first.at("method").as_string(), "A.first");
  EXPECT_EQ(first.at("params").at("x").as_int64(), 1);
  EXPECT_FALSE(first.contains("sessionId"));
  EXPECT_EQ(second.at("sessionId").as_string(), "S1");
  const auto id1 = std::to_string(first.at("id").to_number<std::uint64_t>());
  const auto id2 = std::to_string(second.at("id").to_number<std::uint64_t>());
  EXPECT_NE(id1, id2);

  // The replies come back in the other order, the first message split over two writes, two
  // messages in one write, and an event with a session between them.
  const std::string stream =
      R"({"id":)" + id2 + R"(,"error":{"code":-32000,"message":"no"},"sessionId":"S1"})" +
      std::string(1, '\0') + R"({"method":"E.one","params":{},"sessionId":"S2"})" +
      std::string(1, '\0') + R"({"id":)" + id1 + R"(,"result":{"v":"ü"}})" + std::string(1, '\0') +
      R"({"method":"E.two","params":{}})" + std::string(1, '\0');
  browser.write(stream.substr(0, 10));
  std::this_thread::sleep_for(20ms);
  browser.write(stream.substr(10));

  ASSERT_TRUE(received.wait([&] { return received.log.size() == 4; }));
  EXPECT_EQ(received.log,
            (std::vector<std::string>{"reply second error -32000 no", "event E.one S2",
                                      R"(reply first {"v":"ü"})", "event E.two "}));
}

// Ignored events are dropped unread when their text begins with the method, as the browser
// writes them; everything else still arrives, in order.
TEST(DevToolsPipe, DropsIgnoredEventsAndHandsOnTheRest) {
  FakeBrowser browser;
  Received received;
  DevToolsPipe::Callbacks callbacks;
  callbacks.on_event = [&](ProtocolEvent e) { received.add(e.method); };
  callbacks.ignores = [](std::string_view method) { return method.starts_with("Net."); };
  DevToolsPipe pipe(browser.host_command_fd, browser.host_reply_fd, std::move(callbacks));
  for (const char* message : {
           R"({"method":"Net.sent","params":{"url":"x"}})",  // dropped
           R"({"method":"Network.sent","params":{}})",       // another domain
           R"({"method":"Net.","params":{}})",               // dropped
           R"({"params":{},"method":"Net.late"})",           // method not first: handed on
           R"({"method":"Page.done","params":{"Net.":1}})",  // handed on
       }) {
    browser.write(message);
    browser.write(std::string_view("\0", 1));
  }
  // Messages are handled in order: once the last is in, every other has been dealt with.
  ASSERT_TRUE(
      received.wait([&] { return !received.log.empty() && received.log.back() == "Page.done"; }));
  EXPECT_EQ(received.log, (std::vector<std::string>{"Network.sent", "Net.late", "Page.done"}));
}

TEST(DevToolsPipe, TheBrowsersEndAnswersEveryAwaitedReplyAndLaterSends) {
  FakeBrowser browser;
  Received received;
  DevToolsPipe pipe(browser.host_command_fd, browser.host_reply_fd,
                    {[](ProtocolEvent) {},
                     [&] {
                       std::lock_guard lock(received.mutex);
                       received.closed = true;
                       received.changed.notify_all();
                     }});
  auto record = [&](ProtocolResult r) {
    received.add(r ? "result" : "error " + std::to_string(r.error().code));
  };
  pipe.send("A.waits", {}, {}, record);
  browser.read_command();
  browser.write(R"({"method":"E.partial")");  // cut off by the end: no event
  browser.quit();
  ASSERT_TRUE(received.wait([&] { return received.closed; }));
  EXPECT_EQ(received.log, (std::vector<std::string>{"error " + std::to_string(pipe_closed_code)}));

  pipe.send("A.late", {}, {}, record);  // answered at once
  EXPECT_EQ(received.log.size(), 2u);
}

// A body is written as base64 in pieces, into the message text around it: the command must
// read as the same JSON as the whole body given as a member of params, at any length (pieces
// end on whole groups of three bytes; the last group may be short).
TEST(DevToolsPipe, SendsBytesAsABase64MemberOfTheParams) {
  FakeBrowser browser;
  DevToolsPipe pipe(browser.host_command_fd, browser.host_reply_fd, {});
  std::string body;
  for (std::size_t i = 0; i < (3 << 15) + 2; ++i) body.push_back(static_cast<char>(i * 7));
  const std::size_t lengths[] = {0, 1, 2, 3, 3 << 14, (3 << 14) + 1, body.size()};
  for (const std::size_t length : lengths) {
    const std::string_view bytes = std::string_view(body).substr(0, length);
    boost::json::object params{{"requestId", "r\"1"}, {"code", 200}};
    if (length == 1) params.clear();  // the member alone
    const std::string session = length == 2 ? "S9" : "";
    // Read meanwhile: the command is more than the pipe holds.
    std::string text;
    std::thread reader([&] { text = browser.read_command(); });
    pipe.send_with_bytes("Fetch.fulfillRequest", params, "body", bytes, session);
    reader.join();
    const auto sent = boost::json::parse(text).as_object();

    params["body"] = base64_encode(bytes);
    EXPECT_EQ(sent.at("method").as_string(), "Fetch.fulfillRequest") << length;
    EXPECT_EQ(sent.at("params").as_object(), params) << length;
    const auto* sent_session = sent.if_contains("sessionId");
    EXPECT_EQ(sent_session ? std::string(sent_session->as_string()) : "", session) << length;
  }
}

// A paused request's body as text is not kept (it comes again in postDataEntries); every other
// member is, even one of the same name elsewhere in the message.
TEST(DevToolsPipe, LeavesOutOnlyTheRequestsBodyAsText) {
  FakeBrowser browser;
  Received received;
  DevToolsPipe pipe(browser.host_command_fd, browser.host_reply_fd,
                    {[&](ProtocolEvent e) { received.add(boost::json::serialize(e.params)); }, {}});
  const std::string_view events[][2] = {
      {R"({"method":"Fetch.requestPaused","params":{"requestId":"r1","request":{"url":"u",)"
       R"("headers":{"postData":"h"},"postData":"{\"path\":\"\u00fc\",\"data\":[1,2]}",)"
       R"("postDataEntries":[{"bytes":"eyJ9"}],"hasPostData":true},"postData":"p"}})",
       R"({"requestId":"r1","request":{"url":"u","headers":{"postData":"h"},"postData":"",)"
       R"("postDataEntries":[{"bytes":"eyJ9"}],"hasPostData":true},"postData":"p"})"},
      // The key written with an escape is the same key.
      {R"({"params":{"request":{"post\u0044ata":"x","n":1}}})",
       R"({"request":{"postData":"","n":1}})"},
      // Not the request of the params, or not a text.
      {R"({"params":{"other":{"postData":"x"},"request":{"postData":[{"postData":"y"}]}}})",
       R"({"other":{"postData":"x"},"request":{"postData":[{"postData":"y"}]}})"},
      {R"({"params":{"request":[{"postData":"x"}],"response":{"postData":"z"}}})",
       R"({"request":[{"postData":"x"}],"response":{"postData":"z"}})"},
  };
  std::vector<std::string> expected;
  for (const auto& [text, params] : events) {
    browser.write(text);
    browser.write(std::string_view("", 1));
    expected.emplace_back(params);
  }
  ASSERT_TRUE(received.wait([&] { return received.log.size() == expected.size(); }));
  EXPECT_EQ(received.log, expected);
}

// The trace's line for a message: the time and direction, the message's first bytes with every
// secret hidden (also JSON-escaped, also where it runs past the cut), and a mark where it was cut.
TEST(DevToolsTrace, TheLineHidesTheKeyWhereverItBeginsAmongTheBytesShown) {
  const std::string key = "k</ey>0123456789&Zz!";
  hide_in_logs(key);
  const std::string escaped = R"(k\u003c\/ey\u003e0123456789\u0026Zz!)";
  struct Case {
    std::string direction;
    std::string text;
    std::string line;
  };
  const std::string pad(390, '.');
  const Case cases[] = {
      {">>", R"({"id":1,"params":{"source":"const key = ')" + key + R"(';"}})",
       R"([devtools      12.5] >> {"id":1,"params":{"source":"const key = '[hidden]';"}})"},
      {"<<", R"({"headers":{"Shell-Invoke-Key":")" + escaped + R"("}})",
       R"([devtools      12.5] << {"headers":{"Shell-Invoke-Key":"[hidden]"}})"},
      {">>", pad + key + "tail", "[devtools      12.5] >> " + pad + "[hidden]..."},
      {">>", std::string(401, 'x'), "[devtools      12.5] >> " + std::string(400, 'x') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(trace_line(12.5, c.direction, c.text), c.line);
}

TEST(Base64, RoundTripsEveryByteAndRefusesWhatIsNotBase64) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= all.size(); ++length) {
    const auto text = base64_encode(std::string_view(all).substr(0, length));
    ASSERT_EQ(text.size() % 4, 0u);
    ASSERT_EQ(base64_decode(text), all.substr(0, length)) << length;
  }
  EXPECT_EQ(base64_encode("\xff\xfe"), "//4=");
  EXPECT_EQ(base64_decode("//4"), "\xff\xfe");  // unpadded
  EXPECT_EQ(base64_decode("Zm9v\n"), std::nullopt);
  EXPECT_EQ(base64_decode("Z"), std::nullopt);
  EXPECT_EQ(base64_decode("Zm-v"), std::nullopt);
}

}  // namespace
}  // namespace lumerik::shell::chromium

#endif  // _WIN32
