#include "bridge/command_table.h"

#include <gtest/gtest.h>

namespace lumerik::bridge {
namespace {

// Runs `entry` on a call with `body` and returns what the page receives.
std::string run(const CommandEntry& entry, const char* body) {
  CommandTable table({entry});
  std::string answer;
  Invoke invoke;
  invoke.request.cmd = entry.name;
  invoke.request.body = *JsonText::parse(body);
  invoke.reply = ReplyHandle(entry.name, 0, 0, nullptr, [&](InvokeResponse response) {
    if (auto* ok = std::get_if<OkJson>(&response)) answer = ok->text;
    if (auto* err = std::get_if<Err>(&response))
      answer = "error: " + std::string(err->value.as_string());
  });
  EXPECT_TRUE(table.handle(invoke));
  return answer;
}

TEST(CommandTable, BytesArgumentsAndByteArrayResults) {
  CommandEntry echo{"echo_bytes",
                    {{"data", ArgKind::bytes()}},
                    [](CommandArgs& args, CommandReply reply) { std::move(reply).ok(args.at(0)); },
                    ResultKind::kByteArray};
  EXPECT_EQ(run(echo, R"({"data":[0,1,255]})"), "[0,1,255]");
  EXPECT_EQ(run(echo, R"({"data":[]})"), "[]");
  EXPECT_EQ(run(echo, R"({"data":[256]})"),
            "error: invalid args `data` for command `echo_bytes`: invalid value: integer `256`, "
            "expected u8");
  EXPECT_EQ(run(echo, R"({"data":{"0":1}})"),
            "error: invalid args `data` for command `echo_bytes`: invalid type: map, expected a "
            "sequence");
}

TEST(CommandTable, OptionalArguments) {
  CommandEntry describe_args{
      "describe",
      {{"text", ArgKind::optional_of(ArgKind::text())},
       {"data", ArgKind::optional_of(ArgKind::bytes())}},
      [](CommandArgs& args, CommandReply reply) {
        std::string out = args.optional(0) ? "text=" + *args.optional(0) : "no text";
        out += args.optional(1) ? ", " + std::to_string(args.optional(1)->size()) + " bytes"
                                : ", no data";
        std::move(reply).ok(out);
      },
      ResultKind::kText};
  EXPECT_EQ(run(describe_args, "{}"), "\"no text, no data\"");
  EXPECT_EQ(run(describe_args, R"({"text":null,"data":[1,2]})"), "\"no text, 2 bytes\"");
  EXPECT_EQ(run(describe_args, R"({"text":"a\n","data":null})"), "\"text=a\\n, no data\"");
  EXPECT_EQ(run(describe_args, R"({"text":[]})"),
            "error: invalid args `text` for command `describe`: invalid type: sequence, expected "
            "a string");
}

TEST(CommandTable, TextSourceArguments) {
  CommandEntry echo{"echo_text",
                    {{"a", ArgKind::text()},
                     {"t", ArgKind::text_source()},
                     {"o", ArgKind::optional_of(ArgKind::text_source())}},
                    [](CommandArgs& args, CommandReply reply) {
                      std::string out = args.at(0) + "|";
                      for (std::size_t i : {1, 2}) {
                        if (!args.source(i)) {
                          out += "none|";
                          continue;
                        }
                        char buffer[16];
                        for (std::size_t n; (n = args.source(i)->read(buffer, 16)) != 0;)
                          out.append(buffer, n);
                        out += "|";
                      }
                      std::move(reply).ok(out);
                    }};
  EXPECT_EQ(run(echo, R"({"a":"x","t":"a\"b\u00e9","o":null})"), "\"x|a\\\"b\xC3\xA9|none|\"");
  EXPECT_EQ(run(echo, R"({"a":"x","t":"","o":"long enough to need two reads"})"),
            "\"x||long enough to need two reads|\"");
  EXPECT_EQ(run(echo, R"({"a":"x"})"),
            "error: invalid args `t` for command `echo_text`: command echo_text missing required "
            "key t");
  EXPECT_EQ(run(echo, R"({"a":"x","t":[1]})"),
            "error: invalid args `t` for command `echo_text`: invalid type: sequence, expected a "
            "string");
  // Arguments are decoded in order: the first failure is the one replied.
  EXPECT_EQ(run(echo, R"({"t":1,"o":2})"),
            "error: invalid args `a` for command `echo_text`: command echo_text missing required "
            "key a");
  EXPECT_EQ(run(echo, R"({"a":"x","t":"y","o":true})"),
            "error: invalid args `o` for command `echo_text`: invalid type: boolean `true`, "
            "expected a string");
}

TEST(CommandTable, UnknownNameLeavesTheCallAlone) {
  CommandTable table({{"a", {}, [](CommandArgs&, CommandReply r) { std::move(r).ok(""); }}});
  Invoke invoke;
  invoke.request.cmd = "b";
  invoke.reply = ReplyHandle("b", 0, 0, nullptr, [](InvokeResponse) {});
  EXPECT_FALSE(table.handle(invoke));
  EXPECT_TRUE(invoke.reply);
  std::move(invoke.reply).ok_json("null");
  EXPECT_TRUE(table.find("a"));
  EXPECT_FALSE(table.find("A"));
}

}  // namespace
}  // namespace lumerik::bridge
