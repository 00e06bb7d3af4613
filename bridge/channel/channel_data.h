#pragma once
// Bodies too large to travel inside a script: the channel data queue where they wait until the
// page fetches them, the response channel that decides between inlining and parking a body,
// and page channels, which deliver numbered messages to one page callback.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/routing/invoke.h"
#include "shell/webview.h"

namespace lumerik::bridge {

// A successful result on its way to the page: JSON text or raw bytes.
using ChannelBody = std::variant<OkJson, OkBytes>;

// Bodies up to these sizes go inline in a script; larger ones are parked and fetched.
inline constexpr std::size_t inline_json_max = 8191;
inline constexpr std::size_t inline_bytes_max = 1023;

// Parked bodies per web view label. One mutex guards the whole queue; it is held for one
// lookup, insert or remove at a time.
class ChannelDataQueue {
 public:
  // Parks `body` in the entry of `label` under a fresh data id and returns the id, provided
  // `accept` (called under the queue's lock) agrees; otherwise the body is dropped. Checking
  // under the lock means a body can never land in an entry that `forget` has already removed.
  template <class Accept>
  std::optional<std::uint32_t> store_if(std::string_view label, ChannelBody body, Accept&& accept) {
    std::lock_guard lock(mutex_);
    if (!accept()) return std::nullopt;
    return store_locked(label, std::move(body));
  }
  std::uint32_t store(std::string_view label, ChannelBody body) {
    return *store_if(label, std::move(body), [] { return true; });
  }

  // Removes and returns the body stored under `id` in the entry of `label`.
  std::optional<ChannelBody> take(std::string_view label, std::uint32_t id);

  // Drops the entry of `label` with every body still in it (its web view is gone, or a new
  // top-level document replaced the ones that the bodies were meant for).
  void forget(std::string_view label);

  // How many bodies wait in the entry of `label`.
  std::size_t pending(std::string_view label) const;

 private:
  struct Entry {
    std::uint32_t counter = 0;
    std::map<std::uint32_t, ChannelBody> bodies;
  };
  std::uint32_t store_locked(std::string_view label, ChannelBody body);

  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Sends `body` to page callback `id` of `webview`: inline when small, else parked and fetched
// (dropped when `webview` is no longer the one registered under its label).
void send_on_response_channel(ChannelDataQueue& queue, const shell::WebViewRegistry& registry,
                              const shell::WebViewPtr& webview, std::uint32_t id, ChannelBody body);

// The fetch command: removes and returns the body named by the request's Shell-Channel-Id
// header from the entry of `label`.
InvokeResponse fetch_channel_data(ChannelDataQueue& queue, std::string_view label,
                                  const shell::Headers& headers);

// A page channel reference: "__CHANNEL__:" and a decimal callback id.
inline constexpr std::string_view channel_prefix = "__CHANNEL__:";
std::expected<std::uint32_t, std::string> parse_channel_ref(std::string_view text);

// A channel to one page callback in one web view. Copies share the message counter; when the
// last copy goes, the page receives the end record with the number of messages sent.
class PageChannel {
 public:
  PageChannel(std::shared_ptr<ChannelDataQueue> queue, const shell::WebViewRegistry& registry,
              shell::WebViewPtr webview, std::uint32_t id);

  std::uint32_t id() const { return state_->id; }
  // Delivers `body` as the next message. Callable from any thread, on any copy.
  void send(ChannelBody body) const;

 private:
  struct State {
    State(std::shared_ptr<ChannelDataQueue> q, const shell::WebViewRegistry& r, shell::WebViewPtr w,
          std::uint32_t i)
        : queue(std::move(q)), registry(r), webview(std::move(w)), id(i) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();  // sends the end record

    std::shared_ptr<ChannelDataQueue> queue;
    const shell::WebViewRegistry& registry;
    shell::WebViewPtr webview;
    std::uint32_t id;
    std::atomic<std::uint32_t> next_index{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace lumerik::bridge
