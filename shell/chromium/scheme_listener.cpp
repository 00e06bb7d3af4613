#include "shell/chromium/scheme_listener.h"

#include <fcntl.h>

#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "shell/large_buffer.h"

namespace lumerik::shell::chromium {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class Connection;

constexpr std::chrono::milliseconds accept_retry_delay{50};

// No process that the host starts later (the browser, an opener) inherits a socket.
void keep_from_children(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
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
  void closed(const std::shared_ptr<Connection>& connection);
  void stop();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(SchemeListener::State& state, tcp::socket socket);

  void start() { read_head(); }

  void close() {
    if (closed_) return;
    closed_ = true;
    auto self = shared_from_this();  // the state may hold the last reference
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    state_.closed(self);
  }

 private:
  void read_head() {
    head_parser_.emplace();
    head_parser_->header_limit(static_cast<std::uint32_t>(state_.options.max_head));
    // Judged with the head, not by the parser: the schemes take bodies of any size.
    head_parser_->body_limit(boost::none);
    http::async_read_header(socket_, buffer_, *head_parser_,
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              self->on_head(ec);
                            });
  }

  void on_head(boost::system::error_code ec) {
    if (ec || closed_) return close();
    auto& message = head_parser_->get();
    auto scheme = scheme_of_host(message[http::field::host], state_.options.schemes);
    if (!scheme) return close();
    scheme_ = std::move(*scheme);
    keep_alive_ = message.keep_alive();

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
        return wait_for_peer_to_leave();
      case RequestHead::unproven:
        body_unread_ = !head_parser_->is_done();
        return hand_on();
      case RequestHead::proven:
        break;
    }
    body_parser_.emplace(std::move(*head_parser_));
    head_parser_.reset();
    body_parser_->body_limit(boost::none);
    // A large body is written front to back into fresh memory: ask for huge pages first.
    if (auto length = body_parser_->content_length())
      reserve_large(body_parser_->get().body(), static_cast<std::size_t>(*length));
    http::async_read(
        socket_, buffer_, *body_parser_,
        [self = shared_from_this()](boost::system::error_code read_error, std::size_t) {
          if (read_error || self->closed_) return self->close();
          self->request_.body = std::move(self->body_parser_->get().body());
          self->body_parser_.reset();
          self->hand_on();
        });
  }

  void hand_on() {
    head_parser_.reset();
    // The responder may outlive the server: it reaches the connection only while both live.
    SchemeResponder respond = [weak = weak_from_this(),
                               server = server_](SchemeResponse response) mutable {
      auto state = server.lock();
      if (!state) return;
      asio::post(state->io, [weak, response = std::move(response)]() mutable {
        if (auto self = weak.lock()) self->write(std::move(response));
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
    http::async_write(socket_, message_,
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        const bool again = !ec && self->message_.keep_alive();
                        self->message_ = {};
                        self->response_ = {};
                        if (!again || self->closed_) return self->close();
                        self->read_head();
                      });
  }

  // Nothing more is read from a refused request; the connection ends when its peer ends it.
  void wait_for_peer_to_leave() {
    head_parser_.reset();
    buffer_.clear();
    socket_.async_read_some(asio::buffer(discard_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (ec || self->closed_) return self->close();
                              self->wait_for_peer_to_leave();
                            });
  }

  SchemeListener::State& state_;
  std::weak_ptr<SchemeListener::State> server_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_parser_;
  std::optional<http::request_parser<http::string_body>> body_parser_;
  std::string scheme_;
  SchemeRequest request_;
  bool keep_alive_ = false;
  bool body_unread_ = false;
  bool closed_ = false;
  // The response being written: the message's body points into it.
  SchemeResponse response_;
  http::response<http::span_body<const char>> message_;
  std::array<char, 4096> discard_{};
};

}  // namespace

Connection::Connection(SchemeListener::State& state, tcp::socket socket)
    : state_(state), server_(state.self), socket_(std::move(socket)) {}

void SchemeListener::State::accept() {
  if (stopped || accepting) return;
  if (connections.size() >= options.max_connections) return;  // resumed by closed()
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
    keep_from_children(socket.native_handle());
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    connections.insert(connection);
    open = connections.size();
    connection->start();
    accept();
  });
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
  state->thread = std::thread([raw = state.get()] { raw->io.run(); });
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
