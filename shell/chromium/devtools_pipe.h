#pragma once
// The DevTools protocol over the browser's debugging pipe. Each message is one UTF-8 JSON text
// followed by a NUL byte, in both directions. Commands carry an `id` that their reply repeats;
// events carry the `sessionId` of the target session they come from (none for the browser's
// own session).

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace lumerik::shell::chromium {

struct ProtocolError {
  int code = 0;
  std::string message;
};

// A command's result object, or the error that the browser answered (or that the pipe gave:
// code `pipe_closed_code` once the browser is gone).
using ProtocolResult = std::expected<boost::json::object, ProtocolError>;
using ReplyHandler = std::move_only_function<void(ProtocolResult)>;

inline constexpr int pipe_closed_code = -1;

struct ProtocolEvent {
  std::string method;
  boost::json::object params;
  std::string session_id;  // empty for the browser session
};

// The line that the trace (LUMERIK_DEVTOOLS_LOG=1) writes for one message, `milliseconds`
// after the pipe opened, in `direction` (">>" sent, "<<" received): its first trace_limit bytes,
// with every secret of shell/log_secrets.h hidden, and "..." when the rest was left out.
inline constexpr std::size_t trace_limit = 400;
std::string trace_line(double milliseconds, std::string_view direction, std::string_view text);

class DevToolsPipe {
 public:
  struct Callbacks {
    // Each event, on the reader thread, in arrival order.
    std::function<void(ProtocolEvent)> on_event;
    // Once, on the reader thread, when the browser closed its end or the pipe failed. Every
    // reply still awaited has been answered with a `pipe_closed_code` error before.
    std::function<void()> on_closed;
    // Optional: events of these methods are dropped before they are parsed. Only events whose
    // text begins with their method are recognised; any other is parsed and handed on.
    std::function<bool(std::string_view method)> ignores = nullptr;
  };

  // Takes ownership of both descriptors: `command_fd` is written, `reply_fd` is read.
  // Reply handlers run on the reader thread, in arrival order with the events.
  DevToolsPipe(int command_fd, int reply_fd, Callbacks callbacks);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Sends a command; callable from any thread. Commands from one thread go out in call order.
  // When the pipe is already closed the handler gets a `pipe_closed_code` error at once, on the
  // calling thread.
  void send(std::string_view method, boost::json::object params, std::string_view session_id = {},
            ReplyHandler on_reply = {});

  // The same, for a command whose params get one more member, `name` (not one of `params`),
  // holding `bytes` in base64. The base64 text is encoded piece by piece as the command is
  // written: a body of megabytes becomes neither a JSON string nor a message text first.
  void send_with_bytes(std::string_view method, boost::json::object params, std::string_view name,
                       std::string_view bytes, std::string_view session_id = {},
                       ReplyHandler on_reply = {});

  // Closes the command direction: the browser takes it as the order to quit. Replies and
  // events keep arriving until the browser closes its end.
  void close_commands();

 private:
  struct BytesMember {
    std::string_view name;
    std::string_view bytes;
  };
  void send_command(std::string_view method, boost::json::object params, const BytesMember* member,
                    std::string_view session_id, ReplyHandler on_reply);
  bool write_bytes_member(std::string_view head, std::string_view bytes, std::string_view tail);
  void read_loop();
  void dispatch(std::string_view text);
  void fail_pending();
  bool write_all(std::string_view data);

  Callbacks callbacks_;
  int command_fd_;
  int reply_fd_;
  int wake_read_fd_ = -1;  // woken on destruction, so that a stuck browser cannot hold us
  int wake_write_fd_ = -1;

  std::mutex write_mutex_;
  bool commands_closed_ = false;  // guarded by write_mutex_

  std::mutex pending_mutex_;
  std::unordered_map<std::uint64_t, ReplyHandler> pending_;
  bool closed_ = false;  // guarded by pending_mutex_: the reader has ended

  std::atomic<std::uint64_t> next_id_{1};
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  std::thread reader_;
};

}  // namespace lumerik::shell::chromium
