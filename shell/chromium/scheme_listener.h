#pragma once
// The loopback HTTP server that takes the requests of some custom schemes straight from the
// browser, bodies and answers as plain bytes: the browser is told to resolve x.localhost of
// each such scheme x to this server's port (see BrowserOptions::listened_schemes).
//
// It listens on 127.0.0.1 only, on a port that the system picks, and lives as long as its
// owner: the destructor closes the listening socket and every connection. It serves only
// programs of the user that runs it (its effective user): a connection from another user's
// program is closed as soon as it is taken. A request whose Host is not one of its schemes'
// names is not answered (the connection is closed). Each request's head (method, target,
// headers) is judged before any of its body is read:
// - `admit` (listener thread) says what the owner makes of it; a refused request is never
//   answered and its body never kept or handed on: the connection is closed `refused_linger`
//   later (or when the peer ends it first), whatever else comes on it discarded;
// - an unproven request goes on without its body; once answered, a connection whose body was
//   left unread is closed;
// - a proven request is read whole and goes on with its body. One that claims more than
//   `max_body` bytes is answered 413 and its connection closed; one whose body finds no memory
//   is answered 500 and closed.
// `deliver` (listener thread) hands each admitted request on, with a responder that may be
// called from any thread, once: it writes the response as it is (its body is not copied), or
// closes the connection for a status outside 100 to 599. A responder dropped uncalled leaves
// the request unanswered. An exception out of `admit` or `deliver` closes that one connection.
//
// Every connection has deadlines: its first head must be whole within `head_timeout`, the next
// one on a kept connection within `idle_timeout`, and a body read or written must make some
// progress every `body_timeout`; a connection that misses one is closed. None runs while the
// owner works on a request.
//
// At most `max_connections` connections are open at once. A new one takes the place of the one
// that has waited longest for a head (or been refused longest), so idle peers cannot keep the
// page's own calls out; while every open connection is busy with a request, new ones wait in
// the system's queue until one closes, as they do while the process is out of descriptors (the
// server tries again a little later). A request head larger than `max_head` bytes ends its
// connection.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/scheme.h"

namespace lumerik::shell::chromium {

class SchemeListener {
 public:
  struct Options {
    std::vector<std::string> schemes;
    std::size_t max_connections = 64;
    std::size_t max_head = 64 * 1024;
    // As large as any answer that a web view can be given on Windows (4 GiB - 1 bytes).
    std::uint64_t max_body = 0xFFFFFFFFu;
    std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds body_timeout = std::chrono::seconds(10);
    std::chrono::milliseconds refused_linger = std::chrono::seconds(1);
    // The user whose programs are served.
    uid_t peer_user = ::geteuid();
  };
  // The scheme (of the Host name), and the request with its URI in the scheme's own form
  // (x://localhost/path) and its body empty.
  using Admit = std::function<RequestHead(std::string_view scheme, const SchemeRequest& head)>;
  using Deliver =
      std::function<void(std::string scheme, SchemeRequest request, SchemeResponder respond)>;

  static std::expected<std::unique_ptr<SchemeListener>, std::string> start(Options options,
                                                                           Admit admit,
                                                                           Deliver deliver);
  ~SchemeListener();
  SchemeListener(const SchemeListener&) = delete;
  SchemeListener& operator=(const SchemeListener&) = delete;

  // What a responder is given to close the connection without an answer.
  static SchemeResponse no_answer() {
    SchemeResponse response;
    response.status = 0;
    return response;
  }

  unsigned short port() const;
  // Connections open now; requests handed on so far. Any thread.
  std::size_t connections() const;
  std::size_t requests() const;

  struct State;

 private:
  explicit SchemeListener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace lumerik::shell::chromium
