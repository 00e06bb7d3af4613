#include "shell/chromium/scheme_listener.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/errc.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <thread>

#include "shell/chromium/peer_user.h"
#include "shell/large_buffer.h"

namespace lumerik::shell::chromium {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

class Connection;

constexpr std::chrono::milliseconds accept_retry_delay{50};

// No process that the host starts later (the browser, an opener) inherits a socket.
void keep_from_children(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

boost::system::error_code no_memory() {
  return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
}

// A request body as bytes. A body whose length is known gets its room at once, in huge pages
// where it is large (it is written front to back into fresh memory); a body that finds no room
// fails its read with no_memory() instead of throwing out of the read.
struct BodyBytes {
  using value_type = std::string;

  class reader {
   public:
    template <bool is_request, class Fields>
    reader(http::header<is_request, Fields>&, std::string& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& ec) {
      ec = {};
      if (!length) return;
      try {
        reserve_large(body_, static_cast<std::size_t>(*length));
      } catch (const std::exception&) {
        ec = no_memory();
      }
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, boost::system::error_code& ec) {
      const std::size_t extra = beast::buffer_bytes(buffers);
      const std::size_t size = body_.size();
      try {
        body_.resize(size + extra);
      } catch (const std::exception&) {
        ec = no_memory();
        return 0;
      }
      ec = {};
      char* to = body_.data() + size;
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        std::memcpy(to, buffer.data(), buffer.size());
        to += buffer.size();
      }
      return extra;
    }

    void finish(boost::system::error_code& ec) { ec = {}; }

   private:
    std::string& body_;
  };
};

// The listener's own answers.
SchemeResponse plain_answer(int status, std::string text) {
  SchemeResponse response;
  response.status = status;
  response.headers.add("Content-Type", "text/plain");
  response.body = std::move(text);
  return response;
}

}  // namespace

struct SchemeListener::State {
  Options options;
  Admit admit;
  Deliver deliver;
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  unsigned short port = 0;
  std::thread thread;
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> handed_on{0};
  // The listener's thread only:
  bool accepting = false;
  bool stopped = false;
  std::set<std::shared_ptr<Connection>> connections;
  std::weak_ptr<State> self;

  void accept();
  void take(tcp::socket socket);
  // Closes the connection that has waited longest for a head (or been refused longest); false
  // when every connection is busy with a request.
  bool make_room();
  void closed(const std::shared_ptr<Connection>& connection);
  void stop();
  void run();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(SchemeListener::State& state, tcp::socket socket);

  void start() {
    guarded([&] { read_head(state_.options.head_timeout); });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    auto self = shared_from_this();  // the state may hold the last reference
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    state_.closed(self);
  }

  // Since when it has been waiting for a head or lingering after a refusal, with nothing come
  // that it has not read: what may be closed to make room. None while a request is read,
  // handled or answered, and while bytes wait to be read (a head that has arrived).
  std::optional<Clock::time_point> idle_since() const {
    if (!idle_since_) return std::nullopt;
    boost::system::error_code ec;
    const std::size_t waiting = stream_.socket().available(ec);
    if (ec || waiting > 0) return std::nullopt;
    return idle_since_;
  }

 private:
  // Runs one step of the connection; whatever it throws ends this connection only.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "scheme listener: a connection failed: %s\n", error.what());
      close();
    } catch (...) {
      std::fprintf(stderr, "scheme listener: a connection failed\n");
      close();
    }
  }

  void set_idle(bool idle) {
    if (idle == idle_since_.has_value()) return;
    if (!idle) {
      idle_since_.reset();
      return;
    }
    idle_since_ = Clock::now();
    state_.accept();  // it may make room now
  }

  void read_head(std::chrono::milliseconds deadline) {
    set_idle(true);
    head_parser_.emplace();
    head_parser_->header_limit(static_cast<std::uint32_t>(state_.options.max_head));
    // Judged with the head, not by the parser: the claim is checked once the request is proven.
    head_parser_->body_limit(boost::none);
    stream_.expires_after(deadline);
    http::async_read_header(stream_, buffer_, *head_parser_,
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              self->guarded([&] { self->on_head(ec); });
                            });
  }

  void on_head(boost::system::error_code ec) {
    if (ec || closed_) return close();
    stream_.expires_never();
    set_idle(false);
    auto& message = head_parser_->get();
    auto scheme = scheme_of_host(message[http::field::host], state_.options.schemes);
    if (!scheme) return close();
    scheme_ = std::move(*scheme);
    keep_alive_ = message.keep_alive();
    body_unread_ = false;

    request_ = {};
    request_.method = std::string(message.method_string());
    const std::string_view target = message.target();
    request_.uri = scheme_ + "://localhost";
    if (!target.starts_with('/')) request_.uri.push_back('/');
    request_.uri += target;
    for (const auto& field : message)
      request_.headers.add(std::string(field.name_string()), std::string(field.value()));

    switch (state_.admit(scheme_, request_)) {
      case RequestHead::refused:
        return linger();
      case RequestHead::unproven:
        body_unread_ = !head_parser_->is_done();
        return hand_on();
      case RequestHead::proven:
        break;
    }
    if (const auto length = head_parser_->content_length();
        length && *length > state_.options.max_body)
      return refuse_body(413, "request body too large");
    body_parser_.emplace(std::move(*head_parser_));
    head_parser_.reset();
    body_parser_->body_limit(state_.options.max_body);
    read_body();
  }

  // The body in pieces, each within the deadline, so that a large body sent steadily may take
  // as long as it takes.
  void read_body() {
    if (body_parser_->is_done()) {
      request_.body = std::move(body_parser_->get().body());
      body_parser_.reset();
      return hand_on();
    }
    stream_.expires_after(state_.options.body_timeout);
    http::async_read_some(stream_, buffer_, *body_parser_,
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                            self->guarded([&] {
                              if (self->closed_) return;
                              if (ec == http::error::body_limit)
                                return self->refuse_body(413, "request body too large");
                              if (ec == no_memory())
                                return self->refuse_body(500,
                                                         "not enough memory for the request body");
                              if (ec) return self->close();
                              self->read_body();
                            });
                          });
  }

  // Answers a proven request whose body is not taken, and ends the connection.
  void refuse_body(int status, std::string text) {
    stream_.expires_never();
    body_parser_.reset();
    head_parser_.reset();
    body_unread_ = true;
    write(plain_answer(status, std::move(text)));
  }

  void hand_on() {
    head_parser_.reset();
    // The responder may outlive the server: it reaches the connection only while both live.
    SchemeResponder respond = [weak = weak_from_this(),
                               server = server_](SchemeResponse response) mutable {
      auto state = server.lock();
      if (!state) return;
      asio::post(state->io, [weak, response = std::move(response)]() mutable {
        if (auto self = weak.lock()) self->guarded([&] { self->write(std::move(response)); });
      });
    };
    ++state_.handed_on;
    state_.deliver(scheme_, std::move(request_), std::move(respond));
  }

  void write(SchemeResponse response) {
    if (closed_) return;
    if (response.status < 100 || response.status > 599) return close();
    response_ = std::move(response);
    message_ = {};
    message_.version(11);
    message_.result(static_cast<unsigned>(response_.status));
    message_.reason(reason_phrase(response_.status));
    for (const auto& [name, value] : response_.headers) {
      // The framing is the server's own.
      if (equals_ignoring_ascii_case(name, "Content-Length") ||
          equals_ignoring_ascii_case(name, "Transfer-Encoding") ||
          equals_ignoring_ascii_case(name, "Connection"))
        continue;
      message_.insert(name, value);
    }
    const std::string_view bytes = response_.bytes();
    message_.body() = beast::span<const char>(bytes.data(), bytes.size());
    message_.keep_alive(keep_alive_ && !body_unread_);
    message_.prepare_payload();
    serializer_.emplace(message_);
    write_some();
  }

  // The answer in pieces, each within the deadline: a peer that stops reading loses the
  // connection, while a large answer read steadily takes as long as it takes.
  void write_some() {
    if (serializer_->is_done()) {
      const bool again = message_.keep_alive();
      serializer_.reset();
      message_ = {};
      response_ = {};
      if (!again) return close();
      return read_head(state_.options.idle_timeout);
    }
    stream_.expires_after(state_.options.body_timeout);
    http::async_write_some(stream_, *serializer_,
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             self->guarded([&] {
                               if (ec || self->closed_) return self->close();
                               self->write_some();
                             });
                           });
  }

  // A refused request is never answered and nothing more is read from it: the connection is
  // closed a little later, or when its peer ends it first.
  void linger() {
    head_parser_.reset();
    buffer_.clear();
    set_idle(true);
    stream_.expires_after(state_.options.refused_linger);
    discard();
  }

  void discard() {
    stream_.async_read_some(asio::buffer(discard_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              self->guarded([&] {
                                if (ec || self->closed_) return self->close();
                                self->discard();
                              });
                            });
  }

  SchemeListener::State& state_;
  std::weak_ptr<SchemeListener::State> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_parser_;
  std::optional<http::request_parser<BodyBytes>> body_parser_;
  std::string scheme_;
  SchemeRequest request_;
  bool keep_alive_ = false;
  bool body_unread_ = false;
  bool closed_ = false;
  std::optional<Clock::time_point> idle_since_;
  // The response being written: the message's body points into it.
  SchemeResponse response_;
  http::response<http::span_body<const char>> message_;
  std::optional<http::response_serializer<http::span_body<const char>>> serializer_;
  std::array<char, 4096> discard_{};
};

}  // namespace

Connection::Connection(SchemeListener::State& state, tcp::socket socket)
    : state_(state), server_(state.self), stream_(std::move(socket)) {}

void SchemeListener::State::accept() {
  if (stopped || accepting) return;
  if (connections.size() >= options.max_connections &&
      std::ranges::none_of(connections, [](const auto& c) { return c->idle_since().has_value(); }))
    return;  // resumed by closed(), or when a connection goes idle
  accepting = true;
  acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    accepting = false;
    if (stopped) return;
    if (ec) {
      // Out of descriptors or memory, most likely: the waiting connection stays queued, and
      // trying again at once would only spin. A connection that closes meanwhile retries
      // sooner.
      accept_retry.expires_after(accept_retry_delay);
      accept_retry.async_wait([this](boost::system::error_code waited) {
        if (!waited && !stopped) accept();
      });
      return;
    }
    try {
      take(std::move(socket));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "scheme listener: could not take a connection: %s\n", error.what());
    }
    accept();
  });
}

void SchemeListener::State::take(tcp::socket socket) {
  keep_from_children(socket.native_handle());
  boost::system::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  const tcp::endpoint server = ec ? tcp::endpoint() : socket.local_endpoint(ec);
  // A program of another user of this machine never reaches the bridge, whatever it knows.
  if (ec || peer_user(peer, server) != options.peer_user) {
    socket.close(ec);
    return;
  }
  if (connections.size() >= options.max_connections && !make_room()) {
    socket.close(ec);  // every slot became busy meanwhile: its peer tries again
    return;
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket));
  connections.insert(connection);
  open = connections.size();
  connection->start();
}

bool SchemeListener::State::make_room() {
  std::shared_ptr<Connection> longest;
  for (const auto& connection : connections) {
    const auto since = connection->idle_since();
    if (since && (!longest || *since < *longest->idle_since())) longest = connection;
  }
  if (!longest) return false;
  longest->close();
  return true;
}

void SchemeListener::State::closed(const std::shared_ptr<Connection>& connection) {
  connections.erase(connection);
  open = connections.size();
  accept();
}

void SchemeListener::State::stop() {
  stopped = true;
  boost::system::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  for (const auto& connection : std::vector(connections.begin(), connections.end()))
    connection->close();
  work.reset();
  io.stop();
}

void SchemeListener::State::run() {
  // Each connection catches what its own steps throw; anything else is written down, and the
  // server goes on: no request ends the process.
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "scheme listener: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "scheme listener: an unknown failure\n");
    }
  }
}

std::expected<std::unique_ptr<SchemeListener>, std::string> SchemeListener::start(Options options,
                                                                                  Admit admit,
                                                                                  Deliver deliver) {
  auto state = std::make_shared<State>();
  state->self = state;
  state->options = std::move(options);
  state->admit = std::move(admit);
  state->deliver = std::move(deliver);
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) keep_from_children(state->acceptor.native_handle());
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) state->port = state->acceptor.local_endpoint(ec).port();
  if (ec) return std::unexpected("could not listen on the loopback address: " + ec.message());
  asio::post(state->io, [raw = state.get()] { raw->accept(); });
  state->thread = std::thread([raw = state.get()] { raw->run(); });
  return std::unique_ptr<SchemeListener>(new SchemeListener(std::move(state)));
}

SchemeListener::~SchemeListener() {
  asio::post(state_->io, [raw = state_.get()] { raw->stop(); });
  state_->thread.join();
}

unsigned short SchemeListener::port() const {
  return state_->port;
}

std::size_t SchemeListener::connections() const {
  return state_->open.load();
}

std::size_t SchemeListener::requests() const {
  return state_->handed_on.load();
}

}  // namespace lumerik::shell::chromium
