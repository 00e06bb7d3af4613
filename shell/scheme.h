#pragma once
// Requests that a page makes on one of the host's custom schemes, and the answers to them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumerik::shell {

// HTTP header fields in arrival order. Names are matched without regard to ASCII case,
// since engines send them in either case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<std::pair<std::string, std::string>> fields) : fields_(fields) {}

  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  // Replaces every field of that name by one field.
  void set(std::string_view name, std::string value);
  // Removes every field of that name.
  void remove(std::string_view name);
  // The first field of that name.
  std::optional<std::string_view> find(std::string_view name) const;

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

struct SchemeRequest {
  std::string method;
  std::string uri;  // in the scheme's own form, e.g. ipc://localhost/save_file_text
  Headers headers;
  std::string body;  // bytes
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;  // bytes
  // Bytes that outlive every response (files carried inside the executable), sent in place of
  // `body` so that answering with them copies nothing.
  std::string_view static_body;

  // What the page gets: the static bytes when there are any, else the body.
  std::string_view bytes() const {
    return static_body.data() ? static_body : std::string_view(body);
  }
};

// The standard reason phrase of an HTTP status code; "OK" for a code that has none.
std::string_view reason_phrase(int status);

// Called exactly once, from any thread.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

// What the handler of a scheme makes of a request from its method, URI and headers alone, for
// a web view that receives requests in pieces and can leave a body unread.
enum class RequestHead {
  // The answer does not depend on the body: the handler is given the request without it.
  unproven,
  // The request proves that it may be served: its body is read and it goes to the handler.
  proven,
  // Never answered and its body never read; the handler does not see it.
  refused,
};
// Called from any thread with the request's body empty.
using SchemeHeadCheck = std::function<RequestHead(const SchemeRequest& head)>;

// What a web view that takes bodies of at most `max_body` bytes is given for `response`: the
// response itself, or, when its body is larger, a failure in its place (status 500, the text
// "response body too large for the web view"), never a body cut short. The failure keeps the
// response's other headers (those that let the page read it) but not its content type and not
// its Shell-Response, so a page reads it as the call's error.
SchemeResponse fit_body(SchemeResponse response, std::uint64_t max_body);
// That failure, for a response with these headers.
SchemeResponse body_too_large(const Headers& headers);
// What a web view that is handed each answer's body in a memory stream of at most `max_stream`
// bytes (4 GiB - 1 for a Windows memory stream) is given for `response`: bytes carried in the
// executable go as they are, since they have a stream of their own, read where they are; any
// other body is fitted as fit_body fits it.
inline constexpr std::uint64_t memory_stream_max = 0xFFFFFFFFu;
SchemeResponse fit_memory_stream(SchemeResponse response,
                                 std::uint64_t max_stream = memory_stream_max);

// Engines know a custom scheme `x` only as a loopback host: x://localhost/path is requested as
// http://x.localhost/path (https:// where the web view serves its schemes in the HTTPS form).

// The HTTP form of `url` when it is a URL of `scheme` (x://rest becomes http://x.rest); any
// other URL unchanged.
std::string scheme_to_http(std::string_view url, std::string_view scheme, bool https = false);

// The one of `schemes` that `authority` names: x.localhost, in any case, with or without the
// form's default port (80, or 443 for HTTPS). The name is given as registered.
std::optional<std::string> scheme_of_host(std::string_view authority,
                                          std::span<const std::string> schemes, bool https = false);

struct SchemeUrl {
  std::string scheme;  // as registered
  std::string uri;     // in the scheme's own form, e.g. ipc://localhost/save_file_text
};
// The reverse of scheme_to_http for the schemes in `schemes`: http://x.localhost/path?q gives x
// and x://localhost/path?q. None for a URL of another form, host or scheme.
std::optional<SchemeUrl> http_to_scheme(std::string_view url, std::span<const std::string> schemes,
                                        bool https = false);

}  // namespace lumerik::shell
