/*
 * Carries one request's reply back to its responder. Every handle points at a shared State. The
 * first reply swaps the responder out under the state's mutex and calls it unlocked. A handle
 * destroyed while its state still holds a responder adds one to a process-wide counter.
 */
#include "bridge/routing/reply.h"

#include <atomic>
#include <boost/json/serialize.hpp>
#include <utility>

namespace lumerik::bridge {
namespace {

// Only a tally read by dropped_reply_handles(), so relaxed ordering is enough.
std::atomic<std::uint64_t> g_dropped{0};

// Accessors return these by reference for inert handles, so they need static lifetime.
const std::string no_command;
const shell::WebViewPtr no_web_view;

}  // namespace

std::uint64_t dropped_reply_handles() {
  return g_dropped.load(std::memory_order_relaxed);
}

ReplyHandle::ReplyHandle(std::string command, std::uint32_t callback, std::uint32_t error,
                         shell::WebViewPtr webview, Responder responder)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->callback = callback;
  state_->error = error;
  state_->webview = std::move(webview);
  state_->responder.emplace(std::move(responder));
}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The old state moves into a local whose destructor runs at the end of this block, counting it
    // as dropped if it still holds a responder.
    ReplyHandle old(std::move(*this));  // counted if it never replied
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (state_->responder) g_dropped.fetch_add(1, std::memory_order_relaxed);
}

const std::string& ReplyHandle::command() const {
  return state_ ? state_->command : no_command;
}
std::uint32_t ReplyHandle::callback() const {
  return state_ ? state_->callback : 0;
}
std::uint32_t ReplyHandle::error_callback() const {
  return state_ ? state_->error : 0;
}
const shell::WebViewPtr& ReplyHandle::webview() const {
  return state_ ? state_->webview : no_web_view;
}

void ReplyHandle::respond(InvokeResponse response) && {
  // Taking the state first makes this handle inert even when the responder is empty or already
  // taken.
  std::shared_ptr<State> state = std::move(state_);
  if (!state) return;
  std::optional<Responder> responder;
  {
    std::lock_guard lock(state->mutex);
    responder.swap(state->responder);
  }
  // Called outside the lock: a responder may take as long as it likes.
  if (responder && *responder) (*responder)(std::move(response));
}

void ReplyHandle::ok_json(std::string text) && {
  std::move(*this).respond(OkJson{std::move(text)});
}

void ReplyHandle::ok_bytes(Bytes bytes) && {
  std::move(*this).respond(OkBytes{std::move(bytes)});
}

void ReplyHandle::ok(const boost::json::value& value) && {
  std::move(*this).respond(OkJson{boost::json::serialize(value)});
}

void ReplyHandle::error(boost::json::value value) && {
  std::move(*this).respond(Err{std::move(value)});
}

void ReplyHandle::error_text(std::string_view text) && {
  std::move(*this).respond(Err{boost::json::string(text)});
}

}  // namespace lumerik::bridge
