/*
 * Tests the store for channel bodies and its fetch path. ChannelDataQueue keeps bodies per label
 * under ids that count up from 0 for each label. take() removes a body, and forget() drops a
 * label's bodies and resets its counter. fetch_channel_data reads the id from the Shell-Channel-Id
 * header and takes that body from the label's queue. parse_channel_ref reads "__CHANNEL__:"
 * followed by an unsigned 32-bit id.
 */
#include "bridge/channel/channel_data.h"

#include <gtest/gtest.h>

namespace lumerik::bridge {
namespace {

// Anything other than a string Err gives a marker text, so a success or an unexpected value shows
// up as a mismatch.
std::string error_text(const InvokeResponse& response) {
  const auto* err = std::get_if<Err>(&response);
  return err && err->value.is_string() ? std::string(err->value.get_string()) : "(not an error)";
}

// take() removes a body but does not rewind the counter, so after taking ids 0 and 1 the next
// store still gets 2.
TEST(ChannelDataQueue, DataIdsCountPerLabelAndAreNotReused) {
  ChannelDataQueue queue;
  EXPECT_EQ(queue.store("main", OkJson{"[1]"}), 0u);
  EXPECT_EQ(queue.store("main", OkBytes{"ab"}), 1u);
  EXPECT_EQ(queue.store("other", OkJson{"[2]"}), 0u);  // labels count independently

  auto first = queue.take("main", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<OkJson>(*first).text, "[1]");
  auto second = queue.take("main", 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<OkBytes>(*second).bytes, "ab");
  EXPECT_FALSE(queue.take("main", 0));  // each body can be fetched once
  EXPECT_EQ(queue.store("main", OkJson{"[3]"}), 2u);
  EXPECT_FALSE(queue.take("other", 2));  // ids belong to their label's entry
}

// After forget, the label starts again at id 0, while other labels keep their bodies.
TEST(ChannelDataQueue, ForgetDropsTheLabelsBodiesAndCounter) {
  ChannelDataQueue queue;
  queue.store("main", OkJson{"[1]"});
  queue.store("main", OkJson{"[2]"});
  queue.store("other", OkJson{"[3]"});
  queue.forget("main");
  EXPECT_EQ(queue.pending("main"), 0u);
  EXPECT_EQ(queue.pending("other"), 1u);
  EXPECT_EQ(queue.store("main", OkJson{"[4]"}), 0u);
}

// When the predicate returns false, store_if returns false and nothing is stored under the label.
TEST(ChannelDataQueue, StoreIfDropsTheBodyWhenRefused) {
  ChannelDataQueue queue;
  EXPECT_FALSE(queue.store_if("main", OkJson{"[1]"}, [] { return false; }));
  EXPECT_EQ(queue.pending("main"), 0u);
}

TEST(FetchChannelData, ReadsTheIdHeaderAndRemovesTheBody) {
  ChannelDataQueue queue;
  queue.store("main", OkJson{R"({"big":true})"});
  queue.store("main", OkBytes{std::string("\0\1", 2)});

  // An empty value, non-digits, a minus sign, 4294967296 (one past the 32-bit maximum), a trailing
  // space and a control byte all fail like a missing header.
  for (std::string_view bad : {"", "x", "-1", "4294967296", "1 ", "\x01"}) {
    shell::Headers headers{{"Shell-Channel-Id", std::string(bad)}};
    EXPECT_EQ(error_text(fetch_channel_data(queue, "main", headers)), "missing channel id header")
        << bad;
  }
  EXPECT_EQ(error_text(fetch_channel_data(queue, "main", {})), "missing channel id header");

  // The header name matches in any letter case, and a leading '+' on the value is accepted.
  auto json = fetch_channel_data(queue, "main", {{"shell-channel-id", "0"}});
  ASSERT_TRUE(std::holds_alternative<OkJson>(json));
  EXPECT_EQ(std::get<OkJson>(json).text, R"({"big":true})");
  auto bytes = fetch_channel_data(queue, "main", {{"Shell-Channel-Id", "+1"}});
  ASSERT_TRUE(std::holds_alternative<OkBytes>(bytes));
  EXPECT_EQ(std::get<OkBytes>(bytes).bytes, std::string("\0\1", 2));

  // Id 0 was already taken, and "other" never stored id 7; both give "data not found".
  EXPECT_EQ(error_text(fetch_channel_data(queue, "main", {{"Shell-Channel-Id", "0"}})),
            "data not found");
  EXPECT_EQ(error_text(fetch_channel_data(queue, "other", {{"Shell-Channel-Id", "7"}})),
            "data not found");
}

// The prefix must match exactly, in the same case and with nothing before it. The id is an
// unsigned 32-bit decimal with an optional '+'. A bad prefix and a bad id give different error
// texts.
TEST(ParseChannelRef, NeedsThePrefixAndAnId) {
  struct Case {
    std::string_view text;
    std::expected<std::uint32_t, std::string> result;
  } cases[] = {
      {"__CHANNEL__:7", 7u},
      {"__CHANNEL__:+7", 7u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:+", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:-", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:-1", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:1x", std::unexpected("invalid channel ID")},
      {"__channel__:1", std::unexpected("invalid channel string")},
      {" __CHANNEL__:1", std::unexpected("invalid channel string")},
      {"7", std::unexpected("invalid channel string")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_channel_ref(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace lumerik::bridge
