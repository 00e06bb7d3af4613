// The loopback server of the listened schemes, spoken to directly over sockets: what it answers,
// what it leaves unanswered and unread, how many connections it keeps, their deadlines, whom it
// serves, and its end. No browser needed; the server is the Linux host's.
#ifndef _WIN32

#include "shell/chromium/scheme_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/chromium/peer_user.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Seen {
  std::mutex mutex;
  std::vector<SchemeRequest> requests;
  std::atomic<int> delivered{0};
};

// Answers every delivered request, from a thread of its own, with its URI and body echoed.
SchemeListener::Deliver echo(std::shared_ptr<Seen> seen) {
  return [seen](std::string, SchemeRequest request, SchemeResponder respond) {
    ++seen->delivered;
    {
      std::lock_guard lock(seen->mutex);
      seen->requests.push_back({request.method, request.uri, request.headers, {}});
    }
    std::thread([request = std::move(request), respond = std::move(respond)]() mutable {
      SchemeResponse response;
      response.headers.add("Content-Type", "application/octet-stream");
      response.headers.add("X-Uri", request.uri);
      response.body = std::move(request.body);
      respond(std::move(response));
    }).detach();
  };
}

// Deadlines that no test waits for: a test that needs one sets it.
SchemeListener::Options never_late(std::size_t max_connections = 64) {
  SchemeListener::Options options;
  options.schemes = {"ipc"};
  options.max_connections = max_connections;
  options.head_timeout = options.idle_timeout = options.body_timeout = options.refused_linger =
      std::chrono::hours(1);
  return options;
}

std::unique_ptr<SchemeListener> listen(SchemeListener::Admit admit, SchemeListener::Deliver deliver,
                                       SchemeListener::Options options = never_late()) {
  auto listener = SchemeListener::start(std::move(options), std::move(admit), std::move(deliver));
  EXPECT_TRUE(listener) << listener.error();
  return listener ? std::move(*listener) : nullptr;
}

// The processor time of this process so far, user and system.
std::chrono::microseconds process_cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto of = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

RequestHead always(RequestHead verdict, std::string_view, const SchemeRequest&) {
  return verdict;
}

// Proven with "Key: right", refused with any other key, unproven without one; a head that says
// "Throw: admit" makes the judge throw.
RequestHead by_key(std::string_view, const SchemeRequest& head) {
  if (head.headers.find("Throw")) throw std::runtime_error("the judge failed");
  const auto key = head.headers.find("Key");
  if (!key) return RequestHead::unproven;
  return *key == "right" ? RequestHead::proven : RequestHead::refused;
}

std::string post(std::string_view target, std::string_view body,
                 std::string_view host = "ipc.localhost", std::string_view extra = "") {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
         "\r\n" + std::string(body);
}

// A blocking client with a deadline on every read.
class Client {
 public:
  explicit Client(unsigned short port) : socket_(io_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
  }
  void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  void send_some(std::string_view bytes) { send(bytes); }

  struct Response {
    int status = 0;
    std::string head;
    std::string body;
  };
  // The next response, or nothing when none comes within `limit` (or the connection ended).
  std::optional<Response> receive(std::chrono::milliseconds limit = 10s) {
    std::optional<Response> result;
    bool finished = false;
    asio::async_read_until(
        socket_, buffer_, "\r\n\r\n", [&](boost::system::error_code ec, std::size_t n) {
          if (ec) {
            finished = true;
            ended_ = true;
            return;
          }
          Response response;
          response.head.assign(asio::buffers_begin(buffer_.data()),
                               asio::buffers_begin(buffer_.data()) + n);
          buffer_.consume(n);
          response.status = std::stoi(response.head.substr(9, 3));
          std::size_t length = 0;
          if (auto at = response.head.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(response.head.substr(at + 16));
          const std::size_t have = std::min(length, buffer_.size());
          asio::async_read(socket_, buffer_, asio::transfer_exactly(length - have),
                           [&, length, response = std::move(response)](boost::system::error_code e2,
                                                                       std::size_t) mutable {
                             finished = true;
                             if (e2) return;
                             response.body.assign(asio::buffers_begin(buffer_.data()),
                                                  asio::buffers_begin(buffer_.data()) + length);
                             buffer_.consume(length);
                             result = std::move(response);
                           });
        });
    io_.restart();
    io_.run_for(limit);
    if (!finished) {
      socket_.cancel();
      io_.restart();
      io_.run();
    }
    return result;
  }
  // Whether the server ended the connection within `limit` (a read sees its end).
  bool ended(std::chrono::milliseconds limit = 10s) {
    if (ended_) return true;
    bool done = false;
    std::array<char, 256> sink;
    std::function<void(boost::system::error_code, std::size_t)> next;
    next = [&](boost::system::error_code ec, std::size_t) {
      if (ec) {
        done = true;
        return;
      }
      socket_.async_read_some(asio::buffer(sink), next);
    };
    socket_.async_read_some(asio::buffer(sink), next);
    io_.restart();
    io_.run_for(limit);
    if (!done) {
      socket_.cancel();
      io_.restart();
      io_.run();
    }
    return done;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  asio::streambuf buffer_;
  bool ended_ = false;
};

TEST(SchemeListenerTest, ListensOnLoopbackOnAPortOfItsOwnAndAnswersWithTheBodyAsItIs) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(std::bind_front(always, RequestHead::proven), echo(seen));
  ASSERT_TRUE(listener);
  EXPECT_NE(listener->port(), 0);
  Client client(listener->port());
  // Keep-alive: two requests on one connection, bodies with every byte value.
  std::string bytes;
  for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<char>(i));
  client.send(post("/plugin%3Aapp%7Cversion?x=1", bytes, "IPC.localhost:80"));
  auto first = client.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, bytes);
  EXPECT_NE(first->head.find("X-Uri: ipc://localhost/plugin%3Aapp%7Cversion?x=1\r\n"),
            std::string::npos)
      << first->head;
  client.send(post("/empty", ""));
  auto second = client.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "");
  EXPECT_NE(second->head.find("Content-Length: 0\r\n"), std::string::npos);
}

// A name that is not one of the schemes', a head larger than the limit, a request that no
// responder answers with a status: each ends its connection without a reply.
TEST(SchemeListenerTest, EndsConnectionsThatItDoesNotServe) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(std::bind_front(always, RequestHead::proven),
                         [](std::string, SchemeRequest request, SchemeResponder respond) {
                           if (request.uri.ends_with("/close"))
                             return respond(SchemeListener::no_answer());
                           respond(SchemeResponse{});
                         });
  ASSERT_TRUE(listener);
  {
    Client client(listener->port());
    client.send(post("/x", "", "shell.localhost"));
    EXPECT_FALSE(client.receive());
    EXPECT_TRUE(client.ended());
  }
  {
    Client client(listener->port());
    client.send(post("/x", "", "ipc.localhost", "X-Big: " + std::string(70 * 1024, 'a') + "\r\n"));
    EXPECT_FALSE(client.receive());
    EXPECT_TRUE(client.ended());
  }
  {
    Client client(listener->port());
    client.send(post("/close", "abc"));
    EXPECT_FALSE(client.receive());
    EXPECT_TRUE(client.ended());
  }
  {
    Client client(listener->port());
    client.send(post("/fine", "abc"));
    auto response = client.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
  }
}

// A refused request is never answered and its body never read: the server leaves the body
// in the socket and the connection open for a while; nothing reaches the handler. An unproven one
// reaches it without its body, and its connection ends after the answer, since the body was not
// read.
TEST(SchemeListenerTest, JudgesEachHeadBeforeReadingItsBody) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(by_key, echo(seen));
  ASSERT_TRUE(listener);

  Client refused(listener->port());
  // The head promises a body of 1 GiB; only a little of it follows.
  refused.send(
      "POST /save HTTP/1.1\r\nHost: ipc.localhost\r\nKey: wrong\r\nContent-Length: "
      "1073741824\r\n\r\n" +
      std::string(1000, 'x'));
  EXPECT_FALSE(refused.receive(800ms));
  EXPECT_EQ(seen->delivered.load(), 0);

  Client unproven(listener->port());
  unproven.send(post("/save", std::string(5000, 'y')));
  auto answer = unproven.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "");  // the echo of a body that was never read
  EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  EXPECT_TRUE(unproven.ended());

  Client proven(listener->port());
  proven.send(post("/save", std::string(5000, 'z'), "ipc.localhost", "Key: right\r\n"));
  answer = proven.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, std::string(5000, 'z'));
  EXPECT_EQ(seen->delivered.load(), 2);
  // Still connected, still unanswered.
  EXPECT_EQ(listener->connections(), 2u);
  EXPECT_FALSE(refused.receive(200ms));
}

// Many clients at once, more than the server keeps open: the others wait their turn, or take
// the place of a connection that waits for its next request, whose client then connects again
// as a browser does; every request is handed on once and gets its own reply. Bounded: 96
// clients of 8 requests each, on loopback.
TEST(SchemeListenerTest, ManyConnectionsAtOnceEachGetEveryReply) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(std::bind_front(always, RequestHead::proven), echo(seen), never_late(16));
  ASSERT_TRUE(listener);
  constexpr int clients = 96, requests = 8;
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      try {
        auto client = std::make_unique<Client>(listener->port());
        for (int r = 0; r < requests; ++r) {
          const std::string body = std::to_string(c) + "/" + std::to_string(r) +
                                   std::string((c * 977 + r * 131) % 70000, 'q');
          std::optional<Client::Response> response;
          // A connection closed to make room was never read from: the request is sent again.
          for (int attempt = 0; attempt < 50 && !response; ++attempt) {
            try {
              client->send(post("/echo", body));
              response = client->receive(30s);
            } catch (const std::exception&) {
            }
            if (!response) client = std::make_unique<Client>(listener->port());
          }
          if (response && response->body == body) ++right;
        }
      } catch (const std::exception&) {
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), clients * requests);
  EXPECT_EQ(seen->delivered.load(), clients * requests);
}

// Out of descriptors, the server cannot take a waiting connection: it does not spin on it, and
// takes it once descriptors are free again.
TEST(SchemeListenerTest, OutOfDescriptorsItWaitsAndThenTakesTheConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtime opens descriptors of its own (a type check reads memory through a
  // pipe), so it fails spuriously in a process that has none left.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  auto seen = std::make_shared<Seen>();
  auto listener = listen(std::bind_front(always, RequestHead::proven), echo(seen));
  ASSERT_TRUE(listener);
  asio::io_context io;
  tcp::socket client(io);
  client.open(tcp::v4());

  // No new descriptor from here on: the lowest free number is the limit.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::chrono::microseconds cpu{};
  {
    // The limit is lifted whatever happens below.
    std::unique_ptr<rlimit, void (*)(rlimit*)> restore(
        &before, [](rlimit* limit) { ::setrlimit(RLIMIT_NOFILE, limit); });
    client.connect({asio::ip::address_v4::loopback(), listener->port()});
    const auto start = process_cpu_time();
    std::this_thread::sleep_for(500ms);
    cpu = process_cpu_time() - start;
  }
  // A server that retried at once would have kept a core busy all along.
  EXPECT_LT(cpu, 150ms);

  asio::write(client, asio::buffer(post("/late", "after")));
  asio::streambuf reply;
  boost::system::error_code ec;
  asio::read_until(client, reply, "after", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(seen->delivered.load(), 1);
}

// The server's end closes its port and every connection; a responder called later does
// nothing.
TEST(SchemeListenerTest, ItsEndClosesThePortAndEveryConnection) {
  std::mutex mutex;
  std::vector<SchemeResponder> held;
  auto listener = listen(std::bind_front(always, RequestHead::proven),
                         [&](std::string, SchemeRequest, SchemeResponder respond) {
                           std::lock_guard lock(mutex);
                           held.push_back(std::move(respond));
                         });
  ASSERT_TRUE(listener);
  const unsigned short port = listener->port();
  Client waiting(port);
  waiting.send(post("/wait", "1"));
  EXPECT_FALSE(waiting.receive(300ms));
  listener.reset();
  EXPECT_TRUE(waiting.ended(2s));
  EXPECT_THROW(Client{port}, boost::system::system_error);
  std::lock_guard lock(mutex);
  ASSERT_EQ(held.size(), 1u);
  held.front()(SchemeResponse{});
}

// Every connection has deadlines, and each ends a connection that misses it: with every other
// deadline an hour away, the row's own is the only one that can. A refused request is never
// answered, and its connection does not stay.
TEST(SchemeListenerTest, AConnectionThatMissesADeadlineIsClosed) {
  using Options = SchemeListener::Options;
  struct Case {
    const char* name;
    std::chrono::milliseconds Options::*deadline;
    std::string sent;
    int answers;  // answered before the end
  };
  const std::string proven_head =
      "POST /save HTTP/1.1\r\nHost: ipc.localhost\r\nKey: right\r\nContent-Length: 10\r\n\r\n";
  const Case cases[] = {
      {"nothing sent", &Options::head_timeout, "", 0},
      {"half a head", &Options::head_timeout, "POST /save HTTP/1.1\r\nHost: ipc.loc", 0},
      {"a body that stops", &Options::body_timeout, proven_head + "abc", 0},
      {"idle after an answer", &Options::idle_timeout,
       post("/fine", "x", "ipc.localhost", "Key: right\r\n"), 1},
      {"refused", &Options::refused_linger,
       "POST /save HTTP/1.1\r\nHost: ipc.localhost\r\nKey: wrong\r\nContent-Length: 5\r\n\r\nabc",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = std::make_shared<Seen>();
    Options options = never_late();
    options.*c.deadline = 20ms;
    auto listener = listen(by_key, echo(seen), options);
    ASSERT_TRUE(listener);
    Client client(listener->port());
    client.send(c.sent);
    for (int i = 0; i < c.answers; ++i) EXPECT_TRUE(client.receive());
    EXPECT_TRUE(client.ended());
    EXPECT_EQ(seen->delivered.load(), c.answers);
  }
}

// Peers that open connections and send nothing do not keep the page's calls out: a new
// connection takes the place of the one that has waited longest for a head, never of one whose
// request is being served.
TEST(SchemeListenerTest, IdlePeersMakeWayForThePagesCalls) {
  auto seen = std::make_shared<Seen>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SchemeResponder> held;
  auto listener = listen(
      std::bind_front(always, RequestHead::proven),
      [&, echoing = echo(seen)](std::string scheme, SchemeRequest request,
                                SchemeResponder respond) mutable {
        if (!request.uri.ends_with("/hold"))
          return echoing(std::move(scheme), std::move(request), std::move(respond));
        std::lock_guard lock(mutex);
        held.push_back(std::move(respond));
        changed.notify_all();
      },
      never_late(4));
  ASSERT_TRUE(listener);
  // One connection busy with a request that the handler holds: never closed to make room.
  Client busy(listener->port());
  busy.send(post("/hold", "1"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !held.empty(); }));
  }
  std::vector<std::unique_ptr<Client>> idle;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Client>(listener->port()));
    Client page(listener->port());
    const std::string body = "call " + std::to_string(round);
    page.send(post("/call", body));
    auto answer = page.receive();
    ASSERT_TRUE(answer) << round;
    EXPECT_EQ(answer->body, body);
    EXPECT_LE(listener->connections(), 4u);
  }
  std::vector<SchemeResponder> answer_now;
  {
    std::lock_guard lock(mutex);
    answer_now = std::move(held);
  }
  ASSERT_EQ(answer_now.size(), 1u);
  answer_now.front()(SchemeResponse{});
  auto answer = busy.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

// A proven request may claim at most the largest body; a larger claim is answered 413 before any
// of it is read, and a body for which no memory can be had is answered 500: the process goes
// on, and so does the server.
TEST(SchemeListenerTest, ABodyThatCannotBeTakenIsAnErrorAnswer) {
  struct Case {
    std::uint64_t max_body;
    std::string sent;
    int status;
    std::string body;  // of the answer
  };
  const std::string head = "POST /save HTTP/1.1\r\nHost: ipc.localhost\r\nKey: right\r\n";
  const std::string too_large = "request body too large";
  const Case cases[] = {
      {SchemeListener::Options{}.max_body, head + "Content-Length: 9223372036854775807\r\n\r\nabc",
       413, too_large},
      {SchemeListener::Options{}.max_body, head + "Content-Length: 4294967296\r\n\r\nabc", 413,
       too_large},
      {10, head + "Content-Length: 11\r\n\r\n01234567890", 413, too_large},
      {10, head + "Transfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n67890\r\n0\r\n\r\n", 413,
       too_large},
      {10, head + "Transfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n4\r\n6789\r\n0\r\n\r\n", 200,
       "0123456789"},
      {10, head + "Content-Length: 10\r\n\r\n0123456789", 200, "0123456789"},
      // No room can be had for what this claims.
      {std::numeric_limits<std::uint64_t>::max(),
       head + "Content-Length: 9223372036854775807\r\n\r\nabc", 500,
       "not enough memory for the request body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    auto seen = std::make_shared<Seen>();
    SchemeListener::Options options = never_late();
    options.max_body = c.max_body;
    auto listener = listen(by_key, echo(seen), options);
    ASSERT_TRUE(listener);
    Client client(listener->port());
    client.send(c.sent);
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(seen->delivered.load(), c.status == 200 ? 1 : 0);
    if (c.status != 200) {
      EXPECT_TRUE(client.ended());
    }
    Client next(listener->port());
    next.send(post("/next", "still here", "ipc.localhost", "Key: right\r\n"));
    answer = next.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "still here");
  }
}

// What the owner's judge or handler throws ends that one connection, unanswered; the server goes
// on serving the others.
TEST(SchemeListenerTest, AFailingHandlerEndsOnlyItsConnection) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(by_key, [echoing = echo(seen)](std::string scheme, SchemeRequest request,
                                                        SchemeResponder respond) mutable {
    if (request.uri.ends_with("/throw")) throw std::runtime_error("the handler failed");
    echoing(std::move(scheme), std::move(request), std::move(respond));
  });
  ASSERT_TRUE(listener);
  for (const std::string& sent : {post("/x", "", "ipc.localhost", "Throw: admit\r\n"),
                                  post("/throw", "abc", "ipc.localhost", "Key: right\r\n")}) {
    SCOPED_TRACE(sent);
    Client failing(listener->port());
    failing.send(sent);
    EXPECT_FALSE(failing.receive());
    EXPECT_TRUE(failing.ended());
    Client next(listener->port());
    next.send(post("/next", "fine", "ipc.localhost", "Key: right\r\n"));
    auto answer = next.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "fine");
  }
}

// Only programs of the server's own user are served: a connection of any other user is closed
// unanswered, its request never seen.
TEST(SchemeListenerTest, ServesOnlyProgramsOfItsOwnUser) {
  auto seen = std::make_shared<Seen>();
  SchemeListener::Options options = never_late();
  options.peer_user = ::geteuid() + 1;
  auto listener = listen(std::bind_front(always, RequestHead::proven), echo(seen), options);
  ASSERT_TRUE(listener);
  Client stranger(listener->port());
  stranger.send(post("/x", "abc"));
  EXPECT_FALSE(stranger.receive());
  EXPECT_TRUE(stranger.ended());
  EXPECT_EQ(seen->delivered.load(), 0);

  // A program that really runs as another user, where this test may start one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  auto own = listen(std::bind_front(always, RequestHead::proven), echo(seen));
  ASSERT_TRUE(own);
  const unsigned short port = own->port();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: exits 0 when the connection ends without an answer.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ::_exit(3);
    static constexpr char request[] =
        "POST /x HTTP/1.1\r\nHost: ipc.localhost\r\nContent-Length: 3\r\n\r\nabc";
    if (::write(fd, request, sizeof request - 1) < 0) ::_exit(4);
    char byte = 0;
    ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen->delivered.load(), 0);
}

// The owner of a connection's far end, found by its own end and ours in the system's socket
// tables, IPv4 and IPv6 (where an IPv4 end shows in its mapped form).
TEST(PeerUser, FoundByTheSocketsOwnEndAndOurs) {
  const auto end = [](const char* address, unsigned short port) {
    return tcp::endpoint(asio::ip::make_address(address), port);
  };
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:A1B2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "1 1 0 100 0 0 10 0\n"
      "   1: 0100007F:A1B2 0100007F:C3D4 01 00000000:00000000 00:00000000 00000000  1000        0 "
      "2 1 0 20 4 30 10 -1\n"
      "   2: 0100007F:C3D4 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000  1001        0 "
      "3 1 0 20 4 30 10 -1\n";
  const std::string v6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:C3D4 0000000000000000FFFF00000100007F:A1B2 01 "
      "00000000:00000000 00:00000000 00000000  1002        0 4 1 0 20 4 30 10 -1\n";
  struct Case {
    const std::string* table;
    bool ipv6;
    tcp::endpoint peer;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      // The peer's own socket, not ours (whose ends are the other way round).
      {&v4, false, end("127.0.0.1", 0xC3D4), 1001},
      {&v4, false, end("127.0.0.1", 0xC3D5), std::nullopt},
      {&v4, false, end("127.0.0.2", 0xC3D4), std::nullopt},
      {&v6, true, end("127.0.0.1", 0xC3D4), 1002},
      {&v6, true, end("::ffff:127.0.0.1", 0xC3D4), 1002},
      {&v6, true, end("::1", 0xC3D4), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(owner_in_table(*c.table, c.ipv6, c.peer, end("127.0.0.1", 0xA1B2)), c.owner)
        << c.peer << (c.ipv6 ? " in tcp6" : "");

  // And this process's own connection, in the system's tables now.
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(io), server(io);
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);
  EXPECT_EQ(peer_user(server.remote_endpoint(), server.local_endpoint()), ::geteuid());
}

}  // namespace
}  // namespace lumerik::shell::chromium

#endif  // _WIN32
