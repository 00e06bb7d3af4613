// Argument decoders over arbitrary bodies. Nothing may crash, and each decoder must agree with
// what the JSON reader makes of the same member: the byte decoder succeeds exactly when the
// member is an array of integers 0 to 255, with the reader's first bad element in its error.

#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/routing/command_table.h"
#include "bridge/routing/decode.h"
#include "fuzz/fuzz_support.h"
#include "json/json_text.h"

namespace bridge = lumerik::bridge;

namespace {

using lumerik::fuzz::check;

// The byte decoder's verdict, worked out from the reader's tree.
std::expected<std::string, std::string> expected_bytes(const boost::json::value& member) {
  if (!member.is_array())
    return std::unexpected(bridge::invalid_type(bridge::describe(member), "a sequence"));
  std::string bytes;
  for (const auto& element : member.get_array()) {
    if (element.is_int64() || element.is_uint64()) {
      // The reader stores an integer as int64 or uint64, so both kinds are range-checked. For
      // example, -1 and 256 both give invalid_value.
      bool fits = element.is_int64() ? element.get_int64() >= 0 && element.get_int64() <= 255
                                     : element.get_uint64() <= 255;
      if (!fits) return std::unexpected(bridge::invalid_value(bridge::describe(element), "u8"));
      bytes += static_cast<char>(element.is_int64() ? element.get_int64() : element.get_uint64());
    } else {
      // A non-integer such as 1.0 or "1" is a type error, not a value error, and the first such
      // element decides the error.
      return std::unexpected(bridge::invalid_type(bridge::describe(element), "u8"));
    }
  }
  return bytes;
}

// Runs every decoder on one key and compares each verdict and value with what the reader's tree
// holds for that key.
void check_member(const bridge::Payload& payload, const boost::json::object& tree,
                  const std::string& key) {
  const boost::json::value* member = tree.if_contains(key);
  auto wrap = [&](const std::string& reason) { return bridge::arg_error("cmd", key, reason); };

  auto bytes = bridge::decode_arg<bridge::ByteArray>(payload, "cmd", key);
  auto text = bridge::decode_arg<std::string>(payload, "cmd", key);
  // An absent key must give the wrapped missing_key error from both decoders.
  if (!member) {
    check(!bytes && bytes.error() == wrap(bridge::missing_key("cmd", key)), "missing bytes key");
    check(!text && text.error() == wrap(bridge::missing_key("cmd", key)), "missing text key");
    return;
  }
  auto wanted = expected_bytes(*member);
  check(bytes.has_value() == wanted.has_value(), "byte decoder verdict differs from the reader");
  if (bytes) {
    check(*bytes == *wanted, "decoded bytes differ");
  } else {
    check(bytes.error() == wrap(wanted.error()), "byte decoder error differs");
  }
  check(text.has_value() == member->is_string(), "text decoder verdict differs");
  if (text) check(*text == std::string(member->get_string()), "decoded text differs");

  // The member exists here because the tree holds it and the same body passed JsonText::parse.
  // std::get assumes check_body built the payload from a JsonText.
  auto member_text = std::get<bridge::JsonText>(payload).member(key);
  // Every way of the byte decoder that this processor has gives what the best one gave.
  for (auto way : {bridge::ByteBlocks::none, bridge::ByteBlocks::sse2, bridge::ByteBlocks::ssse3,
                   bridge::ByteBlocks::avx2}) {
    // Ways above the processor's best are skipped; this relies on the enum listing ways in rising
    // order.
    if (way > bridge::best_byte_blocks()) continue;
    auto by_way = bridge::decode_byte_array(*member_text, way);
    // decode_byte_array returns the bare reason, so it is wrapped before being compared with
    // decode_arg's error.
    check(by_way ? bytes && *by_way == *bytes : !bytes && wrap(by_way.error()) == bytes.error(),
          "byte decoder ways differ");
  }
  check(bridge::describe(*member_text) == bridge::describe(*member), "descriptions differ");
  auto optional = bridge::decode_arg<std::optional<std::string>>(payload, "cmd", key);
  // An optional string accepts null as well as a string.
  check(optional.has_value() == (member->is_null() || member->is_string()), "optional differs");
  auto u32 = bridge::decode_arg<std::uint32_t>(payload, "cmd", key);
  // Integers from 0 to 0xFFFFFFFF count in either representation; a double such as 1.0 does not.
  bool fits_u32 =
      (member->is_int64() && member->get_int64() >= 0 && member->get_int64() <= 0xFFFFFFFF) ||
      (member->is_uint64() && member->get_uint64() <= 0xFFFFFFFF);
  check(u32.has_value() == fits_u32, "u32 verdict differs");
  auto f64 = bridge::decode_arg<double>(payload, "cmd", key);
  // A double accepts any number, integer or not.
  check(f64.has_value() == member->is_number(), "f64 verdict differs");
  auto flag = bridge::decode_arg<bool>(payload, "cmd", key);
  check(flag.has_value() == member->is_bool(), "bool verdict differs");
}

void check_body(const std::string& body) {
  auto parsed = bridge::JsonText::parse(body);
  // Bodies the validator refuses are skipped.
  if (!parsed) return;
  bridge::Payload payload = *parsed;
  // The same parse options keep the tree and the JsonText in agreement. A non-object body is
  // compared against an empty object, so "data" and "path" are still checked as missing.
  boost::json::value tree = boost::json::parse(body, {}, bridge::JsonText::parse_options());
  boost::json::object empty;
  const boost::json::object& object = tree.is_object() ? tree.get_object() : empty;
  check_member(payload, object, "data");
  check_member(payload, object, "path");
  for (const auto& entry : object) check_member(payload, object, std::string(entry.key()));

  // Through a command table: exactly one answer whatever the body.
  bridge::CommandTable table(
      {bridge::command("save_file_bytes", {"path", "data"},
                       [](std::string, bridge::JsonBytes data) { return data; })});
  // The reply callback counts answers, so a decode failure must still produce one answer and never
  // zero or two.
  int answers = 0;
  bridge::Invoke invoke;
  invoke.request.cmd = "save_file_bytes";
  invoke.request.body = payload;
  invoke.reply = bridge::ReplyHandle("save_file_bytes", 0, 0, nullptr,
                                     [&](bridge::InvokeResponse) { ++answers; });
  check(table.handle(invoke), "table declined its own command");
  check(answers == 1, "not exactly one answer");
}

}  // namespace

// Each input is tried as a whole body and as the elements of "data", with "data" placed both after
// and before "path".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  check_body(input);
  // Most inputs are not bodies; as the elements of `data` they still exercise the byte decoder.
  check_body(R"({"path":"p","data":[)" + input + "]}");
  // Putting "data" first checks that member lookup does not depend on position.
  check_body(R"({"data":[)" + input + R"(],"path":"p"})");

  // A raw bytes payload has no members, so the string decoder must refuse it with the wrapped
  // bytes_payload error.
  bridge::Payload raw = bridge::Bytes(input);
  auto refused = bridge::decode_arg<std::string>(raw, "cmd", "path");
  check(!refused && refused.error() ==
                        bridge::arg_error("cmd", "path", bridge::bytes_payload("cmd", "path")),
        "bytes payload not refused");
  return 0;
}
