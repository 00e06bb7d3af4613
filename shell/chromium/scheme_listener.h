#pragma once
// The loopback HTTP server that takes the requests of some custom schemes straight from the
// browser, bodies and answers as plain bytes: the browser is told to resolve x.localhost of
// each such scheme x to this server's port (see BrowserOptions::listened_schemes).
//
// It listens on 127.0.0.1 only, on a port that the system picks, and lives as long as its
// owner: the destructor closes the listening socket and every connection. A request whose Host
// is not one of its schemes' names is not answered (the connection is closed). Each request's
// head (method, target, headers) is judged before any of its body is read:
// - `admit` (listener thread) says what the owner makes of it; a refused request is never
//   answered and its body never kept or handed on: the connection stays open, whatever else
//   comes on it discarded, until the peer closes it or the server ends;
// - an unproven request goes on without its body; once answered, a connection whose body was
//   left unread is closed;
// - a proven request is read whole and goes on with its body.
// `deliver` (listener thread) hands each admitted request on, with a responder that may be
// called from any thread, once: it writes the response as it is (its body is not copied), or
// closes the connection for a status outside 100 to 599. A responder dropped uncalled leaves
// the request unanswered.
//
// At most `max_connections` connections are open at once; further ones wait in the system's
// queue until one closes, as they do while the process is out of descriptors (the server tries
// again a little later). A request head larger than `max_head` bytes ends its connection.

#include <cstddef>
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
