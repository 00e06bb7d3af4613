// The loopback server of the listened schemes, spoken to directly over sockets: what it answers,
// what it leaves unanswered and unread, how many connections it keeps, and its end.

#include "shell/chromium/scheme_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

std::unique_ptr<SchemeListener> listen(SchemeListener::Admit admit, SchemeListener::Deliver deliver,
                                       std::size_t max_connections = 64) {
  SchemeListener::Options options;
  options.schemes = {"ipc"};
  options.max_connections = max_connections;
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
// in the socket and the connection open; nothing reaches the handler. An unproven one reaches
// it without its body, and its connection ends after the answer, since the body was not read.
TEST(SchemeListenerTest, JudgesEachHeadBeforeReadingItsBody) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(
      [](std::string_view, const SchemeRequest& head) {
        const auto key = head.headers.find("Key");
        if (!key) return RequestHead::unproven;
        return *key == "right" ? RequestHead::proven : RequestHead::refused;
      },
      echo(seen));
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

// Many clients at once, more than the server keeps open: the others wait their turn and every
// request gets its own reply. Bounded: 96 connections of 8 requests each, on loopback.
TEST(SchemeListenerTest, ManyConnectionsAtOnceEachGetEveryReply) {
  auto seen = std::make_shared<Seen>();
  auto listener = listen(std::bind_front(always, RequestHead::proven), echo(seen), 16);
  ASSERT_TRUE(listener);
  constexpr int clients = 96, requests = 8;
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      try {
        Client client(listener->port());
        for (int r = 0; r < requests; ++r) {
          const std::string body = std::to_string(c) + "/" + std::to_string(r) +
                                   std::string((c * 977 + r * 131) % 70000, 'q');
          client.send(post("/echo", body));
          auto response = client.receive(30s);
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

}  // namespace
}  // namespace lumerik::shell::chromium
