#include "shell/chromium/devtools_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_stack.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/chromium/base64.h"
#include "shell/log_secrets.h"

namespace lumerik::shell::chromium {
namespace {

ProtocolError pipe_closed_error() {
  return {pipe_closed_code, "the browser is gone"};
}

// LUMERIK_DEVTOOLS_LOG=1 writes every message (cut short) to standard error, with the time
// since the pipe opened: what a developer needs to see when a page misbehaves.
bool trace_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("LUMERIK_DEVTOOLS_LOG");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return enabled;
}

void trace(std::chrono::steady_clock::time_point start, std::string_view direction,
           std::string_view text) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::string line = trace_line(ms, direction, text);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What has been read from the browser and not dispatched yet. Messages reach hundreds of
// megabytes: the buffer is mapped memory that grows by remapping, without copying what it
// holds, and that is kept for the next message instead of being faulted in afresh.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ~ReadBuffer() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  std::string_view text() const { return {data_, size_}; }

  // Reads what the descriptor has, at most what fits in the room left (grown to at least
  // `min_room` first). As read(2): the number of bytes read, 0 at the end, -1 on failure.
  ssize_t read_from(int fd, std::size_t min_room) {
    if (capacity_ - size_ < min_room) grow(size_ + min_room);
    const ssize_t n = ::read(fd, data_ + size_, std::min(capacity_ - size_, std::size_t{1} << 18));
    if (n > 0) size_ += static_cast<std::size_t>(n);
    return n;
  }

  // Drops the first `bytes`.
  void consume(std::size_t bytes) {
    std::memmove(data_, data_ + bytes, size_ - bytes);
    size_ -= bytes;
  }

 private:
  void grow(std::size_t needed) {
    constexpr std::size_t granule = std::size_t{1} << 16;
    const std::size_t capacity =
        (std::max(needed, capacity_ * 2) + granule - 1) / granule * granule;
    void* data = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (data == MAP_FAILED) {
      std::fprintf(stderr, "out of memory for a DevTools message of %zu bytes\n", needed);
      std::abort();
    }
    data_ = static_cast<char*>(data);
    capacity_ = capacity;
    ::madvise(data_, capacity_, MADV_HUGEPAGE);
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Builds a message's value as boost::json::parse does, with one member left empty: the body
// of a paused request as text, params.request.postData. It is most of such a message (a body
// of megabytes, escaped as a JSON string) and nobody reads it: the same body comes in base64
// in params.request.postDataEntries.
class MessageHandler {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();
  using string_view = boost::json::string_view;
  using error_code = boost::json::error_code;

  MessageHandler(boost::json::storage_ptr storage, unsigned char* temp, std::size_t size)
      : st(std::move(storage), temp, size) {}

  boost::json::value_stack st;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return enter(); }
  bool on_object_end(std::size_t n, error_code&) {
    leave();
    st.push_object(n);
    return true;
  }
  bool on_array_begin(error_code&) { return enter(); }
  bool on_array_end(std::size_t n, error_code&) {
    leave();
    st.push_array(n);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (depth_ <= skipped_path.size()) key_.append(s);
    st.push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    if (depth_ <= skipped_path.size()) {
      key_.append(s);
      // The levels above match: this one does if its key is the path's.
      if (matched_ + 1 >= depth_) matched_ = depth_ - (key_ == skipped_path[depth_ - 1] ? 0 : 1);
      key_.clear();
    }
    st.push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    if (!skipping()) st.push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    st.push_string(skipping() ? string_view() : s);
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, string_view, error_code&) {
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(error_code&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  static constexpr std::array<std::string_view, 3> skipped_path = {"params", "request", "postData"};

  bool enter() {
    ++depth_;
    return true;
  }
  void leave() {
    --depth_;
    matched_ = std::min(matched_, depth_);
  }
  bool skipping() const { return depth_ == skipped_path.size() && matched_ == depth_; }

  std::size_t depth_ = 0;    // of the containers open
  std::size_t matched_ = 0;  // the outer levels whose current key is that of the path
  std::string key_;          // of the level being read, while it is one of the path's
};

boost::json::value parse_message(std::string_view text, boost::json::error_code& ec) {
  unsigned char temp[BOOST_JSON_STACK_BUFFER_SIZE];
  boost::json::basic_parser<MessageHandler> parser(boost::json::parse_options(),
                                                   boost::json::storage_ptr(), temp, sizeof temp);
  const std::size_t n = parser.write_some(false, text.data(), text.size(), ec);
  if (!ec && n < text.size()) ec = boost::json::error::extra_data;
  if (ec || !parser.done()) return nullptr;
  return parser.handler().st.release();
}

}  // namespace

std::string trace_line(double milliseconds, std::string_view direction, std::string_view text) {
  // Messages carry the invoke key (in the bridge script, in request headers, in posted
  // messages): it is hidden, wherever it begins among the bytes shown.
  bool cut = false;
  const std::string shown = hidden_secrets(text, trace_limit, cut);
  char time[32];
  std::snprintf(time, sizeof time, "[devtools %9.1f] ", milliseconds);
  std::string line = time;
  line += direction;
  line += ' ';
  line += shown;
  if (cut) line += "...";
  return line;
}

DevToolsPipe::DevToolsPipe(int command_fd, int reply_fd, Callbacks callbacks)
    : callbacks_(std::move(callbacks)), command_fd_(command_fd), reply_fd_(reply_fd) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
  }
  // Writes wait in poll() instead of in write(), so that destruction can interrupt them.
  ::fcntl(command_fd_, F_SETFL, ::fcntl(command_fd_, F_GETFL) | O_NONBLOCK);
  reader_ = std::thread([this] { read_loop(); });
}

DevToolsPipe::~DevToolsPipe() {
  close_commands();
  if (wake_write_fd_ >= 0) {
    const char byte = 0;
    [[maybe_unused]] auto written = ::write(wake_write_fd_, &byte, 1);
  }
  if (reader_.joinable()) reader_.join();
  close_fd(reply_fd_);
  close_fd(wake_read_fd_);
  close_fd(wake_write_fd_);
}

void DevToolsPipe::send(std::string_view method, boost::json::object params,
                        std::string_view session_id, ReplyHandler on_reply) {
  send_command(method, std::move(params), nullptr, session_id, std::move(on_reply));
}

void DevToolsPipe::send_with_bytes(std::string_view method, boost::json::object params,
                                   std::string_view name, std::string_view bytes,
                                   std::string_view session_id, ReplyHandler on_reply) {
  const BytesMember member{name, bytes};
  send_command(method, std::move(params), &member, session_id, std::move(on_reply));
}

void DevToolsPipe::send_command(std::string_view method, boost::json::object params,
                                const BytesMember* member, std::string_view session_id,
                                ReplyHandler on_reply) {
  const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  boost::json::object message;
  message["id"] = id;
  message["method"] = method;
  if (!session_id.empty()) message["sessionId"] = session_id;
  // Last, so that the text ends with the closing braces of params and of the message.
  const bool no_params = params.empty();
  message["params"] = std::move(params);
  std::string text = boost::json::serialize(message);

  // A bytes member goes in before those braces: the text is cut there, and the rest of the
  // message follows the member's base64 text.
  std::string tail;
  if (member) {
    text.resize(text.size() - 2);
    if (!no_params) text.push_back(',');
    text += boost::json::serialize(boost::json::string(member->name));
    text += ":\"";
    tail = "\"}}";
    tail.push_back('\0');
  }
  if (trace_enabled()) trace(opened_, ">>", text);
  // The terminating NUL goes with the text, in one write, unless appending it would copy a
  // text of megabytes: then it is written on its own.
  const bool nul_apart = text.size() >= (std::size_t{1} << 20) && text.capacity() == text.size();
  if (!member && !nul_apart) text.push_back('\0');

  bool registered = false;
  if (on_reply) {
    std::lock_guard lock(pending_mutex_);
    if (!closed_) {
      pending_.emplace(id, std::move(on_reply));
      registered = true;
    }
  }
  if (on_reply && !registered) {  // still ours: the pipe had already ended
    on_reply(std::unexpected(pipe_closed_error()));
    return;
  }

  bool written;
  {
    std::lock_guard lock(write_mutex_);
    if (commands_closed_)
      written = false;
    else if (member)
      written = write_bytes_member(text, member->bytes, tail);
    else
      written = write_all(text) && (!nul_apart || write_all(std::string_view("", 1)));
  }
  if (!written && registered) {
    ReplyHandler handler;
    {
      std::lock_guard lock(pending_mutex_);
      if (auto it = pending_.find(id); it != pending_.end()) {
        handler = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (handler) handler(std::unexpected(pipe_closed_error()));
  }
}

bool DevToolsPipe::write_bytes_member(std::string_view head, std::string_view bytes,
                                      std::string_view tail) {
  if (!write_all(head)) return false;
  // Whole groups of three bytes per piece, so that the pieces' texts join into one base64 text.
  constexpr std::size_t piece = 3 << 14;
  std::vector<char> text(base64_encoded_size(std::min(piece, bytes.size())));
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, piece);
    base64_encode_to(part, text.data());
    if (!write_all(std::string_view(text.data(), base64_encoded_size(part.size())))) return false;
    bytes.remove_prefix(part.size());
  }
  return write_all(tail);
}

void DevToolsPipe::close_commands() {
  std::lock_guard lock(write_mutex_);
  commands_closed_ = true;
  close_fd(command_fd_);
}

bool DevToolsPipe::write_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(command_fd_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fds[2] = {{command_fd_, POLLOUT, 0}, {wake_read_fd_, POLLIN, 0}};
      if (::poll(fds, wake_read_fd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) return false;  // being destroyed
      continue;
    }
    return false;  // EPIPE and the like: the browser is gone
  }
  return true;
}

void DevToolsPipe::read_loop() {
  ReadBuffer buffer;
  std::size_t scanned = 0;  // bytes of `buffer` known to hold no NUL
  for (;;) {
    pollfd fds[2] = {{reply_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    if (::poll(fds, wake_read_fd_ >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    const ssize_t n = buffer.read_from(reply_fd_, std::size_t{1} << 16);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of file: the browser closed its end
    const std::string_view text = buffer.text();
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\0', std::max(start, scanned));
      if (end == std::string_view::npos) break;
      dispatch(text.substr(start, end - start));
      start = end + 1;
    }
    buffer.consume(start);
    scanned = buffer.text().size();
  }
  {
    std::lock_guard lock(pending_mutex_);
    closed_ = true;
  }
  fail_pending();
  if (callbacks_.on_closed) callbacks_.on_closed();
}

void DevToolsPipe::fail_pending() {
  std::unordered_map<std::uint64_t, ReplyHandler> pending;
  {
    std::lock_guard lock(pending_mutex_);
    pending.swap(pending_);
  }
  for (auto& [id, handler] : pending) handler(std::unexpected(pipe_closed_error()));
}

void DevToolsPipe::dispatch(std::string_view text) {
  if (trace_enabled()) trace(opened_, "<<", text);
  // The browser writes an event's method first: an ignored one costs no parse.
  constexpr std::string_view event_start = R"({"method":")";
  if (callbacks_.ignores && text.starts_with(event_start)) {
    const auto method = text.substr(event_start.size());
    if (callbacks_.ignores(method.substr(0, method.find('"')))) return;
  }
  boost::system::error_code ec;
  boost::json::value value = parse_message(text, ec);
  if (ec || !value.is_object()) return;  // nothing to match it with
  boost::json::object& message = value.as_object();

  if (const auto* id = message.if_contains("id")) {
    const auto number = id->to_number<std::uint64_t>(ec);
    if (ec) return;
    ReplyHandler handler;
    {
      std::lock_guard lock(pending_mutex_);
      if (auto it = pending_.find(number); it != pending_.end()) {
        handler = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (!handler) return;
    if (auto* error = message.if_contains("error"); error && error->is_object()) {
      ProtocolError failure;
      if (const auto* code = error->as_object().if_contains("code"); code && code->is_int64())
        failure.code = static_cast<int>(code->as_int64());
      if (const auto* text_value = error->as_object().if_contains("message");
          text_value && text_value->is_string())
        failure.message = text_value->as_string();
      handler(std::unexpected(std::move(failure)));
      return;
    }
    boost::json::object result;
    if (auto* r = message.if_contains("result"); r && r->is_object())
      result = std::move(r->as_object());
    handler(std::move(result));
    return;
  }

  ProtocolEvent event;
  if (const auto* method = message.if_contains("method"); method && method->is_string())
    event.method = method->as_string();
  if (auto* params = message.if_contains("params"); params && params->is_object())
    event.params = std::move(params->as_object());
  if (const auto* session = message.if_contains("sessionId"); session && session->is_string())
    event.session_id = session->as_string();
  if (callbacks_.on_event) callbacks_.on_event(std::move(event));
}

}  // namespace lumerik::shell::chromium
