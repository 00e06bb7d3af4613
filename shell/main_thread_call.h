#pragma once
// Asking the main thread for an answer from another thread: the work is posted to the event
// loop and the caller waits for its result. When the work can never run (the loop has ended,
// or the loop dropped it because its target was gone), the caller gets
// "failed to receive message" instead of waiting for ever.

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "shell/event_loop.h"

namespace lumerik::shell {

inline constexpr std::string_view failed_to_receive_message = "failed to receive message";

namespace detail {

template <class Value>
struct CallState {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  std::optional<Value> value;
};

// Travels inside the posted task; however the task ends (run or dropped), the waiter wakes.
template <class Value>
class CallReply {
 public:
  explicit CallReply(std::shared_ptr<CallState<Value>> state) : state_(std::move(state)) {}
  CallReply(CallReply&&) noexcept = default;
  CallReply& operator=(CallReply&&) = delete;
  ~CallReply() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->done = true;
    }
    state_->done_signal.notify_all();
  }

  void set(Value value) {
    std::lock_guard lock(state_->mutex);
    state_->value = std::move(value);
  }

 private:
  std::shared_ptr<CallState<Value>> state_;
};

}  // namespace detail

// Runs `work` on the main thread and returns its result. On the main thread itself the work
// runs at once (waiting there would wait for ever).
template <class Work>
auto call_on_main_thread(EventLoop& loop, Work work)
    -> std::expected<std::invoke_result_t<Work&>, std::string> {
  using Result = std::invoke_result_t<Work&>;
  using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

  if (is_main_thread()) {
    if constexpr (std::is_void_v<Result>) {
      work();
      return {};
    } else {
      return work();
    }
  }

  auto state = std::make_shared<detail::CallState<Value>>();
  const bool posted =
      loop.post([reply = detail::CallReply<Value>(state), work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>) {
          work();
          reply.set(std::monostate{});
        } else {
          reply.set(work());
        }
      });
  if (!posted) return std::unexpected(std::string(failed_to_receive_message));

  std::unique_lock lock(state->mutex);
  state->done_signal.wait(lock, [&] { return state->done; });
  if (!state->value) return std::unexpected(std::string(failed_to_receive_message));
  if constexpr (std::is_void_v<Result>) {
    return {};
  } else {
    return std::move(*state->value);
  }
}

}  // namespace lumerik::shell
