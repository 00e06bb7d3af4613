/*
 * Small result bodies go straight into a callback script, and larger ones are parked per web view
 * label until the page fetches them. send_on_response_channel answers one call. PageChannel::send
 * numbers each message, and the shared State sends an end record when the last copy goes.
 * fetch_channel_data takes a parked body out by the id in its header, so each body can be fetched
 * once.
 */
#include "bridge/channel/channel_data.h"

#include "bridge/channel/callback_scripts.h"
#include "bridge/channel/scheme_request.h"

namespace lumerik::bridge {
namespace {

// Parks `body` unless `webview` is no longer the one registered under its label, or the
// document it stands for is gone, in which case no page that may have it could fetch it.
std::optional<std::uint32_t> park(ChannelDataQueue& queue, const shell::WebViewRegistry& registry,
                                  const shell::WebViewPtr& webview, ChannelBody body) {
  // The currency check runs under the queue's lock, so a forget for this label cannot come between
  // the check and the store.
  return queue.store_if(webview->label(), std::move(body),
                        [&] { return shell::is_current(registry, *webview); });
}

bool fits_inline(const ChannelBody& body) {
  // Both limits are inclusive: a JSON text of 8191 bytes goes inline, and one of 8192 is parked.
  if (auto* json = std::get_if<OkJson>(&body)) return json->text.size() <= inline_json_max;
  return std::get<OkBytes>(body).bytes.size() <= inline_bytes_max;
}

}  // namespace

std::uint32_t ChannelDataQueue::store_locked(std::string_view label, ChannelBody body) {
  auto it = entries_.find(label);
  if (it == entries_.end()) it = entries_.emplace(std::string(label), Entry{}).first;
  Entry& entry = it->second;
  // The id search starts at the counter and skips ids whose bodies still wait. With bodies at 5
  // and 6 and counter 5, the new body gets 7 and the counter becomes 8.
  std::uint32_t id = entry.counter;
  while (entry.bodies.contains(id)) ++id;  // wraps around like the counter itself
  entry.counter = id + 1;
  entry.bodies.emplace(id, std::move(body));
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::string_view label, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(label);
  if (entry == entries_.end()) return std::nullopt;
  // extract removes the body, so a second fetch of the same id finds nothing; an emptied entry
  // stays until forget.
  auto node = entry->second.bodies.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void ChannelDataQueue::forget(std::string_view label) {
  std::map<std::string, Entry, std::less<>>::node_type dropped;
  std::lock_guard lock(mutex_);
  if (auto entry = entries_.find(label); entry != entries_.end()) dropped = entries_.extract(entry);
  // `dropped` is declared before the lock, so its bodies are freed after the unlock.
}

std::size_t ChannelDataQueue::pending(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(label);
  return entry == entries_.end() ? 0 : entry->second.bodies.size();
}

void send_on_response_channel(ChannelDataQueue& queue, const shell::WebViewRegistry& registry,
                              const shell::WebViewPtr& webview, std::uint32_t id,
                              ChannelBody body) {
  if (fits_inline(body)) {
    if (auto* json = std::get_if<OkJson>(&body))
      webview->evaluate_script(callback_script(id, json->text));
    else
      webview->evaluate_script(
          callback_script(id, uint8_array_expression(std::get<OkBytes>(body).bytes)));
    return;
  }
  // When the body is not parked, no script is evaluated and the callback gets nothing.
  if (const auto data_id = park(queue, registry, webview, std::move(body)))
    webview->evaluate_script(fetch_script(*data_id, id));
}

InvokeResponse fetch_channel_data(ChannelDataQueue& queue, std::string_view label,
                                  const shell::Headers& headers) {
  const auto header = headers.find(channel_id_header);
  // A header that is absent, not visible ASCII, or not accepted by parse_u32_decimal gives the
  // same missing-header error.
  const auto data_id =
      header && is_visible_ascii(*header) ? parse_u32_decimal(*header) : std::nullopt;
  if (!data_id) return Err{boost::json::string("missing channel id header")};
  auto body = queue.take(label, *data_id);
  if (!body) return Err{boost::json::string("data not found")};
  return std::visit([](auto&& b) -> InvokeResponse { return std::move(b); }, std::move(*body));
}

std::expected<std::uint32_t, std::string> parse_channel_ref(std::string_view text) {
  if (!text.starts_with(channel_prefix)) return std::unexpected("invalid channel string");
  const auto id = parse_u32_decimal(text.substr(channel_prefix.size()));
  if (!id) return std::unexpected("invalid channel ID");
  return *id;
}

PageChannel::PageChannel(std::shared_ptr<ChannelDataQueue> queue,
                         const shell::WebViewRegistry& registry, shell::WebViewPtr webview,
                         std::uint32_t id)
    : state_(std::make_shared<State>(std::move(queue), registry, std::move(webview), id)) {}

void PageChannel::send(ChannelBody body) const {
  State& s = *state_;
  // fetch_add gives each send its own index even across threads. The index is taken before the
  // size check, so a parked body that is then dropped still uses one up.
  const std::uint32_t index = s.next_index.fetch_add(1);
  if (fits_inline(body)) {
    if (auto* json = std::get_if<OkJson>(&body))
      s.webview->evaluate_script(callback_script(s.id, message_record(json->text, index)));
    else
      s.webview->evaluate_script(
          callback_script(s.id, bytes_message_record(std::get<OkBytes>(body).bytes, index)));
    return;
  }
  if (const auto data_id = park(*s.queue, s.registry, s.webview, std::move(body)))
    s.webview->evaluate_script(indexed_fetch_script(*data_id, s.id, index));
}

PageChannel::State::~State() {
  // Runs when the last copy is gone, so next_index equals the number of sends: three sends use
  // indices 0 to 2, and the end record carries 3.
  webview->evaluate_script(callback_script(id, end_record(next_index.load())));
}

}  // namespace lumerik::bridge
