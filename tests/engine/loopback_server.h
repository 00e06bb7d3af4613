/*
 * Runs one background thread over an io_context that accepts loopback connections in a chain. Each
 * connection reads only up to the end of the request head and takes the path from the request
 * line, without its query. It records the path, looks up a registered page, calls the request
 * callback, then waits out the page's delay before writing and shutting the socket down. Pages,
 * recorded paths and the callback are shared between the test thread and the io thread under one
 * mutex.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the engine tests: serves fixed pages by path, can
// hold a response back for a while, and reports every request it sees.

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumerik::tests {

class LoopbackServer {
 public:
  // Port 0 lets the system pick a free port. The first accept is queued before the thread starts,
  // so io_.run has work and does not return at once.
  LoopbackServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackServer() {
    // Stopping first makes run() return, so join cannot block on pending accepts or timers.
    io_.stop();
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port()) + path;
  }

  // `html` may contain PORT, replaced by the server's port.
  void page(const std::string& path, std::string html,
            std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    for (std::size_t at; (at = html.find("PORT")) != std::string::npos;)
      html.replace(at, 4, std::to_string(port()));
    std::lock_guard lock(mutex_);
    pages_[path] = {std::move(html), delay};
  }

  // Called on the server's thread with the path of each request, before it is answered.
  void on_request(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(mutex_);
    on_request_ = std::move(callback);
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  struct Page {
    std::string html;
    std::chrono::milliseconds delay;
  };
  struct Connection {
    explicit Connection(boost::asio::io_context& io) : socket(io), timer(io) {}
    boost::asio::ip::tcp::socket socket;
    boost::asio::steady_timer timer;
    boost::asio::streambuf buffer;
    std::string response;
  };

  void accept() {
    // Each capturing handler holds a copy of the shared pointer, which keeps the socket, timer and
    // buffer alive until the last handler has run.
    auto connection = std::make_shared<Connection>(io_);
    acceptor_.async_accept(connection->socket, [this, connection](boost::system::error_code ec) {
      if (ec) return;
      read(connection);
      accept();
    });
  }

  void read(const std::shared_ptr<Connection>& connection) {
    boost::asio::async_read_until(
        connection->socket, connection->buffer, "\r\n\r\n",
        [this, connection](boost::system::error_code ec, std::size_t) {
          if (ec) return;
          std::istream stream(&connection->buffer);
          std::string method, target;
          stream >> method >> target;
          // "/a?b=1" becomes "/a"; a target with no '?' is kept whole.
          const std::string path = target.substr(0, target.find('?'));
          // An unregistered path still gets a 200 with this body.
          Page page{"<!doctype html><title>missing</title>", std::chrono::milliseconds(0)};
          std::function<void(const std::string&)> callback;
          {
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
            if (auto it = pages_.find(path); it != pages_.end()) page = it->second;
            // The callback is copied under the lock and called after it is released, so the
            // callback may call page() without deadlocking on the non-recursive mutex.
            callback = on_request_;
          }
          if (callback) callback(path);
          // The response lives in the connection because async_write needs the buffer to outlive
          // this handler.
          connection->response =
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
              "no-store\r\nConnection: close\r\nContent-Length: " +
              std::to_string(page.html.size()) + "\r\n\r\n" + page.html;
          // A zero delay lets the timer complete at once.
          connection->timer.expires_after(page.delay);
          connection->timer.async_wait([connection](boost::system::error_code) {
            boost::asio::async_write(connection->socket, boost::asio::buffer(connection->response),
                                     [connection](boost::system::error_code, std::size_t) {
                                       boost::system::error_code ignored;
                                       connection->socket.shutdown(
                                           boost::asio::ip::tcp::socket::shutdown_both, ignored);
                                     });
          });
        });
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  // mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> requests_;
  std::function<void(const std::string&)> on_request_;
};

}  // namespace lumerik::tests
