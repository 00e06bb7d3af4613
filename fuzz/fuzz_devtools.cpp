// The Linux host's DevTools side: base64 (bodies both ways) and the pipe's message reader.
// The first input byte picks one; the rest is the input.
//  - base64: every text decodes back to what was encoded, and a text decodes exactly when it
//    is of the alphabet (padding aside) and of a length that whole bytes can have;
//  - pipe: the rest is what the browser writes, messages split at NUL bytes, fed through a real
//    pipe to a DevToolsPipe that has two commands in flight (one carrying the input as a base64
//    member). Every event it reports is what the JSON reader makes of that message (with a
//    request's postData emptied, which the pipe never keeps), in order, and the commands it
//    wrote are well-formed messages whose base64 member decodes to the bytes given.

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "shell/chromium/base64.h"
#include "shell/chromium/devtools_pipe.h"

namespace chromium = lumerik::shell::chromium;

namespace {

using lumerik::fuzz::check;

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void base64(std::string_view input) {
  const std::string encoded = chromium::base64_encode(input);
  check(encoded.size() == chromium::base64_encoded_size(input.size()), "encoded size");
  std::string encoded_to(encoded.size(), '\0');
  chromium::base64_encode_to(input, encoded_to.data());
  check(encoded_to == encoded, "encode_to differs from encode");
  auto decoded = chromium::base64_decode(encoded);
  check(decoded && *decoded == input, "encoded bytes do not decode back");

  std::string_view text = input;
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const bool decodable = text.size() % 4 != 1 && text.find_first_not_of(alphabet) == text.npos;
  auto read = chromium::base64_decode(input);
  check(read.has_value() == decodable, "decodes a text outside the alphabet, or refuses one in it");
  if (read) {
    check(read->size() == text.size() * 3 / 4, "decoded size");
    check(chromium::base64_decode(chromium::base64_encode(*read)) == read, "no round trip");
  }
}

// The event that the pipe must report for one message, or nothing.
std::optional<chromium::ProtocolEvent> expected_event(std::string_view text) {
  boost::json::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  boost::json::object& message = value.as_object();
  if (message.contains("id")) return std::nullopt;
  chromium::ProtocolEvent event;
  if (auto* method = message.if_contains("method"); method && method->is_string())
    event.method = method->as_string();
  if (auto* params = message.if_contains("params"); params && params->is_object()) {
    event.params = std::move(params->as_object());
    if (auto* request = event.params.if_contains("request"); request && request->is_object())
      if (auto* post = request->as_object().if_contains("postData"); post && post->is_string())
        *post = "";
  }
  if (auto* session = message.if_contains("sessionId"); session && session->is_string())
    event.session_id = session->as_string();
  return event;
}

void pipe_messages(std::string_view input) {
  int commands[2], replies[2];
  check(::pipe2(commands, O_CLOEXEC) == 0 && ::pipe2(replies, O_CLOEXEC) == 0, "pipe");
  std::mutex mutex;
  std::condition_variable ended;
  bool closed = false;
  std::vector<chromium::ProtocolEvent> events;
  {
    chromium::DevToolsPipe pipe(commands[1], replies[0],
                                {[&](chromium::ProtocolEvent event) {
                                   std::lock_guard lock(mutex);
                                   events.push_back(std::move(event));
                                 },
                                 [&] {
                                   std::lock_guard lock(mutex);
                                   closed = true;
                                   ended.notify_all();
                                 }});
    pipe.send_with_bytes("Test.bytes", {{"a", 1}}, "data", input, {}, [](auto) {});
    pipe.send("Test.plain", {}, "session", [](auto) {});
    for (std::string_view rest = input; !rest.empty();) {
      const ssize_t n = ::write(replies[1], rest.data(), rest.size());
      check(n > 0, "write to the pipe");
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(replies[1]);
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return closed; });
  }

  // What the browser would have read.
  std::string written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(commands[0], buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  ::close(commands[0]);
  check(written.ends_with('\0'), "the last command is not ended by a NUL");
  const std::size_t split = written.find('\0');
  const std::string first = written.substr(0, split);
  const std::string second = written.substr(split + 1, written.size() - split - 2);
  boost::json::value bytes_command = boost::json::parse(first);
  check(bytes_command.at("id") == 1 && bytes_command.at("method") == "Test.bytes" &&
            bytes_command.at("params").at("a") == 1,
        "the bytes command's members");
  auto data = chromium::base64_decode(bytes_command.at("params").at("data").as_string());
  check(data && *data == input, "the bytes member does not decode to the bytes");
  boost::json::value plain = boost::json::parse(second);
  check(plain.at("id") == 2 && plain.at("sessionId") == "session", "the plain command's members");

  std::vector<chromium::ProtocolEvent> expected;
  for (std::size_t start = 0, end; (end = input.find('\0', start)) != input.npos; start = end + 1)
    if (auto event = expected_event(input.substr(start, end - start))) expected.push_back(*event);
  check(events.size() == expected.size(), "events reported differ in number");
  for (std::size_t i = 0; i < events.size(); ++i) {
    check(events[i].method == expected[i].method, "event method differs");
    check(events[i].params == expected[i].params, "event params differ");
    check(events[i].session_id == expected[i].session_id, "event session differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    pipe_messages(input);
  else
    base64(input);
  return 0;
}
