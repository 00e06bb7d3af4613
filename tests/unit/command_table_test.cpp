/*
 * Tests a table of named commands that decodes each argument from a JSON call body, runs the
 * command, and answers through a reply handle. The helper run builds a one-entry table and turns
 * the reply into a string: the OK JSON text, or "error: " followed by the error string. The tests
 * cover byte arrays, optional and streamed text arguments, and caller-defined types added through
 * ArgDecoder and json_fields. They also cover parameters that read several keys against a shared
 * context, unknown command names, and tables that hand work to an executor. Error texts are
 * compared whole, so any change to their wording must be made here too.
 */
#include "bridge/routing/command_table.h"

#include <gtest/gtest.h>

#include "shell/try.h"

namespace lumerik::bridge {
namespace {

// Runs `entry` on a call with `body` and returns what the page receives.
std::string run(const CommandEntry& entry, const char* body) {
  // A fresh table per call means each run sees only the one entry under test.
  CommandTable table({entry});
  // The sentinel tells "the reply was never called" apart from an empty answer.
  std::string answer = "no answer";
  Invoke invoke;
  invoke.request.cmd = entry.name;
  invoke.request.body = *JsonText::parse(body);
  // The callback writes answer by reference. run can only report a result if the table replies
  // before handle returns, which is what every caller of run expects when no executor is set.
  invoke.reply = ReplyHandle(entry.name, 0, 0, nullptr, [&](InvokeResponse response) {
    // A response that is neither OkJson nor Err leaves the sentinel in place.
    if (auto* ok = std::get_if<OkJson>(&response)) answer = ok->text;
    if (auto* err = std::get_if<Err>(&response))
      answer = "error: " + std::string(err->value.as_string());
  });
  // handle returns true because the table holds the entry whose name is in the request.
  EXPECT_TRUE(table.handle(invoke));
  return answer;
}

TEST(CommandTable, BytesArgumentsAndByteArrayResults) {
  // A JsonBytes result is written back as a JSON array of numbers, and an empty one as [].
  auto echo = command("echo_bytes", {"data"}, [](JsonBytes data) { return data; });
  EXPECT_EQ(run(echo, R"({"data":[0,1,255]})"), "[0,1,255]");
  EXPECT_EQ(run(echo, R"({"data":[]})"), "[]");
  // 256 does not fit a byte. The element's reason is wrapped with the key and the command name.
  EXPECT_EQ(run(echo, R"({"data":[256]})"),
            "error: invalid args `data` for command `echo_bytes`: invalid value: integer `256`, "
            "expected u8");
  // An object whose keys look like indices is still a map, not a sequence.
  EXPECT_EQ(run(echo, R"({"data":{"0":1}})"),
            "error: invalid args `data` for command `echo_bytes`: invalid type: map, expected a "
            "sequence");
}

TEST(CommandTable, OptionalArguments) {
  auto describe_args =
      command("describe", {"text", "data"},
              [](std::optional<std::string> text, std::optional<JsonBytes> data) {
                std::string out = text ? "text=" + *text : "no text";
                out += data ? ", " + std::to_string(data->bytes.size()) + " bytes" : ", no data";
                return out;
              });
  // Both a missing key and null become nullopt. The string result comes back JSON-encoded, hence
  // the quotes.
  EXPECT_EQ(run(describe_args, "{}"), "\"no text, no data\"");
  EXPECT_EQ(run(describe_args, R"({"text":null,"data":[1,2]})"), "\"no text, 2 bytes\"");
  // The decoded text holds a real newline, which the reply escapes again as \n.
  EXPECT_EQ(run(describe_args, R"({"text":"a\n","data":null})"), "\"text=a\\n, no data\"");
  // optional only excuses null or absence: a present value of the wrong type still fails.
  EXPECT_EQ(run(describe_args, R"({"text":[]})"),
            "error: invalid args `text` for command `describe`: invalid type: sequence, expected "
            "a string");
}

TEST(CommandTable, TextSourceArguments) {
  auto echo = command("echo_text", {"a", "t", "o"},
                      [](std::string a, TextSource t, std::optional<TextSource> o) {
                        std::string out = a + "|";
                        // A null pointer stands for an absent o, so both sources go through one
                        // loop.
                        for (TextSource* source : {&t, o ? &*o : nullptr}) {
                          if (!source) {
                            out += "none|";
                            continue;
                          }
                          // read returns the count of bytes written, at most 16, and 0 once the
                          // text is used up.
                          char buffer[16];
                          for (std::size_t n; (n = source->read(buffer, 16)) != 0;)
                            out.append(buffer, n);
                          out += "|";
                        }
                        return out;
                      });
  // The escapes in t are decoded by the source as it reads, and the reply escapes the quote again.
  EXPECT_EQ(run(echo, R"({"a":"x","t":"a\"b\u00e9","o":null})"), "\"x|a\\\"b\xC3\xA9|none|\"");
  // The third value is longer than 16 bytes, so read has to be called more than once.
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
  // A boolean for an optional TextSource fails even though null would have been accepted.
  EXPECT_EQ(run(echo, R"({"a":"x","t":"y","o":true})"),
            "error: invalid args `o` for command `echo_text`: invalid type: boolean `true`, "
            "expected a string");
}

// A type of the caller's own, with the reason of its decoder wrapped like the built-in ones.
enum class Colour { red, green };

}  // namespace

// The string decoder runs first. LUMERIK_TRY returns its error early, which is why "colour":7
// reports a string type error. Any other name becomes "unknown colour". The table adds the
// invalid-args prefix to both.
template <>
struct ArgDecoder<Colour> {
  static std::expected<Colour, std::string> decode(const JsonText& value) {
    auto name = LUMERIK_TRY(decode_value<std::string>(value));
    if (name == "red") return Colour::red;
    if (name == "green") return Colour::green;
    return std::unexpected("unknown colour `" + name + "`");
  }
};

namespace {

// Two keys read as one parameter, checked against the context before the next key is read.
struct Span {
  // Span takes two names from the key list. With from, to, label it reads from and to, and label
  // goes to the next parameter.
  static constexpr std::size_t keys = 2;
  std::uint32_t from = 0, to = 0;
  // read pulls the keys in list order from args, and limit is the context given to bind_command.
  // Its error is replied bare. Example: from 1, to 11, limit 10 gives 11 > 10, so "past the end",
  // and label is never looked up.
  static std::expected<Span, std::string> read(ArgReader& args, const std::uint32_t& limit) {
    auto from = LUMERIK_TRY(args.next<std::uint32_t>());
    auto to = LUMERIK_TRY(args.next<std::uint32_t>());
    if (to > limit) return std::unexpected("past the end");
    return Span{from, to};
  }
};

// With json_fields below, a Pair is written as an object, and an empty value becomes null.
struct Pair {
  std::string name;
  std::optional<double> value;
};

}  // namespace

// Each json_field pairs an output key with a member, in the order they are written.
template <>
inline constexpr auto json_fields<Pair> =
    std::tuple{json_field("name", &Pair::name), json_field("value", &Pair::value)};

namespace {

TEST(CommandTable, TypesOfTheCallersOwnAndResultsThatReject) {
  auto paint = command(
      "paint", {"colour", "times"},
      [](Colour colour,
         std::optional<std::uint32_t> times) -> std::expected<std::vector<Pair>, std::string> {
        // Comparing the optional with 0 is true only when times is present and zero. An absent
        // times falls to value_or(1).
        if (times == 0u) return std::unexpected("nothing to paint");
        return std::vector<Pair>(times.value_or(1), {colour == Colour::red ? "red" : "green", 0.5});
      });
  EXPECT_EQ(run(paint, R"({"colour":"red","times":2})"),
            R"([{"name":"red","value":0.5},{"name":"red","value":0.5}])");
  // times is -1 but never decoded: colour fails first and stops the call.
  EXPECT_EQ(run(paint, R"({"colour":"blue","times":-1})"),
            "error: invalid args `colour` for command `paint`: unknown colour `blue`");
  EXPECT_EQ(run(paint, R"({"colour":7})"),
            "error: invalid args `colour` for command `paint`: invalid type: integer `7`, "
            "expected a string");
  // An error from the command's own expected result is replied without the invalid-args prefix.
  EXPECT_EQ(run(paint, R"({"colour":"green","times":0})"), "error: nothing to paint");

  // With no key list nothing is read, so even an array body works. A void result replies null.
  auto nothing = command("nothing", [] {});
  EXPECT_EQ(run(nothing, "[]"), "null");
  // A tuple result is written as a JSON array of its elements.
  auto records = command("records", [] { return std::tuple{1, Pair{"\"q\"", std::nullopt}}; });
  EXPECT_EQ(run(records, "{}"), R"([1,{"name":"\"q\"","value":null}])");
}

TEST(CommandTable, ParametersReadThemselvesWithTheirContext) {
  // bind_command returns a callable that takes the Invoke and the context and returns the response
  // directly. The leading limit and invoke parameters are filled from those, not from keys.
  auto run_span = bind_command<const std::uint32_t>(
      std::to_array<std::string_view>({"from", "to", "label"}),
      [](const std::uint32_t& limit, const Invoke& invoke, Span span, std::string label) {
        return label + " " + std::to_string(span.from) + ".." + std::to_string(span.to) + "/" +
               std::to_string(limit) + " " + invoke.request.cmd;
      });
  auto answer = [&](const char* body) {
    Invoke invoke;
    invoke.request.cmd = "span";
    invoke.request.body = *JsonText::parse(body);
    const std::uint32_t limit = 10;
    InvokeResponse response = run_span(invoke, limit);
    if (auto* err = std::get_if<Err>(&response))
      return "error: " + std::string(err->value.as_string());
    return std::get<OkJson>(response).text;
  };
  EXPECT_EQ(answer(R"({"from":1,"to":4,"label":"a"})"), "\"a 1..4/10 span\"");
  // The context check comes before the next key is read.
  EXPECT_EQ(answer(R"({"from":1,"to":11})"), "error: past the end");
  // Span succeeded here, so the failure moves to the next parameter, label.
  EXPECT_EQ(answer(R"({"from":1,"to":4})"),
            "error: invalid args `label` for command `span`: command span missing required key "
            "label");
}

TEST(CommandTable, StringListArguments) {
  auto count =
      command("count", {"paths"}, [](std::vector<std::string> paths) { return paths.size(); });
  EXPECT_EQ(run(count, R"({"paths":["a","b"]})"), "2");
  EXPECT_EQ(run(count, R"({"paths":"a"})"),
            "error: invalid args `paths` for command `count`: invalid type: string \"a\", "
            "expected a sequence");
  // The first non-string element fails the whole list, under the list's key.
  EXPECT_EQ(run(count, R"({"paths":["a",1]})"),
            "error: invalid args `paths` for command `count`: invalid type: integer `1`, expected "
            "a string");
}

TEST(CommandTable, UnknownNameLeavesTheCallAlone) {
  // names() keeps the order the commands were given in.
  CommandTable table({command("a", [] {}), command("b", [] {})});
  EXPECT_EQ(table.names(), (std::vector<std::string>{"a", "b"}));
  Invoke invoke;
  invoke.request.cmd = "c";
  invoke.reply = ReplyHandle("c", 0, 0, nullptr, [](InvokeResponse) {});
  // With an unknown name, handle returns false and leaves the reply with the caller, which answers
  // it itself below.
  EXPECT_FALSE(table.handle(invoke));
  EXPECT_TRUE(invoke.reply);
  std::move(invoke.reply).ok_json("null");
  // find matches names case-sensitively.
  EXPECT_TRUE(table.find("a"));
  EXPECT_FALSE(table.find("A"));
}

TEST(CommandTable, CommandsOnAnExecutorRunThereWithTheCall) {
  std::vector<std::move_only_function<void()>> queued;
  CommandTable table =
      CommandTable({command("twice", {"n"}, [](std::uint32_t n) {
        return std::uint64_t{n} * 2;
      })}).on([&](std::move_only_function<void()> task) { queued.push_back(std::move(task)); });
  std::string answer = "no answer";
  Invoke invoke;
  invoke.request.cmd = "twice";
  invoke.request.body = *JsonText::parse(R"({"n":4000000000})");
  invoke.reply = ReplyHandle("twice", 0, 0, nullptr, [&](InvokeResponse response) {
    answer = std::get<OkJson>(response).text;
  });
  EXPECT_TRUE(table.handle(invoke));
  // The reply moved into the queued task, so invoke no longer holds it and nothing has answered
  // yet.
  EXPECT_FALSE(invoke.reply);
  EXPECT_EQ(answer, "no answer");
  ASSERT_EQ(queued.size(), 1u);
  // Running the task decodes, computes and replies in one go.
  queued[0]();
  EXPECT_EQ(answer, "8000000000");
}

}  // namespace
}  // namespace lumerik::bridge
