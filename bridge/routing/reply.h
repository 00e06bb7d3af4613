#pragma once
// The reply handle: the one way back from a command to the page that called it.
//
// The router makes one handle per request. Whoever takes the call replies through it exactly
// once, from any thread, now or later. Replying consumes the handle (std::move(reply).ok_json(
// ...)), so a second reply cannot be written; a moved-from handle is inert. A handle destroyed
// without having replied leaves the page waiting for ever: that is a fault, counted in
// dropped_reply_handles() so that tests can see it.

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/routing/invoke.h"
#include "shell/webview.h"

namespace lumerik::bridge {

class ReplyHandle {
 public:
  ReplyHandle() = default;  // inert
  ReplyHandle(std::string command, std::uint32_t callback, std::uint32_t error,
              shell::WebViewPtr webview, Responder responder);
  ReplyHandle(ReplyHandle&& other) noexcept = default;
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ~ReplyHandle();

  // False for a moved-from or default-made handle.
  explicit operator bool() const { return static_cast<bool>(state_); }

  // The full command name as the page sent it, and the two callback ids of the request.
  const std::string& command() const;
  std::uint32_t callback() const;
  std::uint32_t error_callback() const;
  const shell::WebViewPtr& webview() const;

  // Success with serialised JSON text.
  void ok_json(std::string text) &&;
  // Success with a raw byte body.
  void ok_bytes(Bytes bytes) &&;
  // Success with a JSON value, serialised.
  void ok(const boost::json::value& value) &&;
  // Failure with a JSON value.
  void error(boost::json::value value) &&;
  // Failure with a text, sent as a JSON string.
  void error_text(std::string_view text) &&;
  // Any invoke response.
  void respond(InvokeResponse response) &&;

 private:
  // Shared so that the responder's guard outlives whichever copy of the state replies.
  struct State {
    std::string command;
    std::uint32_t callback = 0, error = 0;
    shell::WebViewPtr webview;
    std::mutex mutex;
    std::optional<Responder> responder;  // taken by the first reply
  };
  std::shared_ptr<State> state_;
};

// How many handles have been destroyed without a reply since the process started.
std::uint64_t dropped_reply_handles();

}  // namespace lumerik::bridge
