// The application's command table as the router runs it: argument decoding before any file is
// touched, and the JSON that the page receives.

#include "commands/application_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/file_commands.h"
#include "commands/file_io.h"
#include "json/json_write.h"
#include "tests/unit/file_test_support.h"

namespace lumerik::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::ScratchFolder;
using testing::write_all;

// Holds what the reply handle delivered during one call through the table; replies counts how
// often the handle fired, so each call can check that it fired exactly once.
struct Answer {
  bool ok = false;
  // For an OkJson it is the JSON text as sent, such as "[]" or a quoted string; for an Err it is
  // the error value read as a string.
  std::string text;  // the JSON text of a success, or the error string
  int replies = 0;
};

// Builds an Invoke for the command and body and passes it to the table. It records the reply
// through a lambda that holds answer by reference. Checking replies before returning confirms the
// reply arrived during handle(), before answer is copied out. An OkJson sets ok and text, and an
// Err only sets text.
Answer call(const std::string& command, bridge::Payload body) {
  // A static local, so the table is built once and shared by every test in this binary.
  static const bridge::CommandTable table = application_commands();
  Answer answer;
  bridge::Invoke invoke;
  invoke.request.cmd = command;
  invoke.request.body = std::move(body);
  invoke.reply = bridge::ReplyHandle(command, 1, 2, nullptr, [&](bridge::InvokeResponse response) {
    ++answer.replies;
    if (auto* ok = std::get_if<bridge::OkJson>(&response)) {
      answer.ok = true;
      answer.text = ok->text;
    } else if (auto* err = std::get_if<bridge::Err>(&response)) {
      answer.text = std::string(err->value.as_string());
    }
  });
  // handle() must accept every command used here; on failure the command name is printed.
  EXPECT_TRUE(table.handle(invoke)) << command;
  EXPECT_EQ(answer.replies, 1);
  return answer;
}

// Parses the JSON text into a JsonText payload; this is the path for every case except raw bytes.
Answer call_json(const std::string& command, const std::string& json) {
  auto body = bridge::JsonText::parse(json);
  EXPECT_TRUE(body.has_value()) << json;
  return call(command, bridge::Payload(std::move(*body)));
}

// The target sits in a folder "new" that does not exist yet, so a successful save_file_text shows
// that saving creates the missing parent folder.
TEST(ApplicationCommands, SaveAndReadThroughTheTable) {
  ScratchFolder scratch;
  const std::string path = scratch.at("new/f.txt");
  const std::string quoted = bridge::json_string(path);

  Answer saved =
      call_json("save_file_text", R"({"path":)" + quoted + R"(,"content":"h\u00e9 \"x\"\n"})");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, bridge::json_string("Successfully saved text to " + path));
  EXPECT_EQ(read_all(scratch.path() / "new" / "f.txt"), "h\xC3\xA9 \"x\"\n");
  EXPECT_EQ(call_json("read_file_text", R"({"path":)" + quoted + "}").text, R"("hé \"x\"\n")");

  // The key order here is reversed ("data" before "path"), so keys are looked up by name, not by
  // position; this save overwrites the text file.
  saved = call_json("save_file_bytes", R"({"data":[0,10,255],"path":)" + quoted + "}");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, bridge::json_string("Successfully saved 3 bytes to " + path));
  // Bytes come back as a JSON array of numbers, and an empty file gives "[]" rather than an error.
  EXPECT_EQ(call_json("read_file_bytes", R"({"path":)" + quoted + "}").text, "[0,10,255]");
  write_all(scratch.path() / "empty", "");
  EXPECT_EQ(
      call_json("read_file_bytes", R"({"path":)" + bridge::json_string(scratch.at("empty")) + "}")
          .text,
      "[]");

  // A failure is the error text as a JSON string error value.
  const Answer missing =
      call_json("read_file_text", R"({"path":)" + bridge::json_string(scratch.at("none")) + "}");
  EXPECT_FALSE(missing.ok);
  // The error for a file that does not exist is exactly the system's text for code 2, with no path
  // or prefix added.
  EXPECT_EQ(missing.text, system_error_text(2));
  // A lone 0xFF byte can never start valid UTF-8, so reading this file as text fails with the
  // decoding message instead of replacing the byte.
  write_all(scratch.path() / "bad", "\xFF");
  EXPECT_EQ(
      call_json("read_file_text", R"({"path":)" + bridge::json_string(scratch.at("bad")) + "}")
          .text,
      "stream did not contain valid UTF-8");
}

// One malformed call and the exact error text it must produce; a body of "raw" is not JSON but a
// signal to send a bytes payload.
struct ArgumentCase {
  const char* name;
  const char* command;
  std::string body;  // "{path}" is the quoted path of a file in a folder that does not exist
  std::string error;
};

class ArgumentError : public ::testing::TestWithParam<ArgumentCase> {};

// Each case must fail and still leave "new" uncreated, which shows that arguments are fully
// decoded before the save creates any parent folder.
TEST_P(ArgumentError, IsRepliedBeforeAnyFolderOrFileIsTouched) {
  const ArgumentCase& c = GetParam();
  ScratchFolder scratch;
  std::string body = c.body;
  // Replaces only the first "{path}"; 6 is that marker's length. Cases without the marker are sent
  // unchanged.
  if (auto at = body.find("{path}"); at != std::string::npos)
    body.replace(at, 6, bridge::json_string(scratch.at("new/f.txt")));

  // Compares c.body, not the substituted copy, so only the exact body "raw" takes the
  // bytes-payload route.
  const Answer answer = c.body == "raw"
                            ? call(c.command, bridge::Payload(bridge::Bytes("raw body")))
                            : call_json(c.command, body);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, c.error);
  EXPECT_FALSE(fs::exists(scratch.path() / "new"));
}

// Builds the expected error message: the failing key and the command in backticks, then the
// reason. For example, ("read_file_text", "path", "r") gives "invalid args `path` for command
// `read_file_text`: r".
std::string invalid(const char* command, const char* key, const char* reason) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

// These cases show the decoding order and its limits. Path is reported before content or data even
// when both are wrong. An array payload counts as missing keys. Key names are case-sensitive. A
// byte must be an integer from 0 to 255. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentError,
    ::testing::Values(
        ArgumentCase{
            "TextMissingBoth", "save_file_text", "{}",
            invalid("save_file_text", "path", "command save_file_text missing required key path")},
        ArgumentCase{"TextMissingContent", "save_file_text", R"({"path":{path}})",
                     invalid("save_file_text", "content",
                             "command save_file_text missing required key content")},
        ArgumentCase{
            "TextContentNotAString", "save_file_text", R"({"path":{path},"content":[1]})",
            invalid("save_file_text", "content", "invalid type: sequence, expected a string")},
        ArgumentCase{"TextRawBody", "save_file_text", "raw",
                     invalid("save_file_text", "path",
                             "command save_file_text expected a value for key path but the IPC "
                             "call used a bytes payload")},
        ArgumentCase{
            "TextArrayPayload", "save_file_text", R"(["a","b"])",
            invalid("save_file_text", "path", "command save_file_text missing required key path")},
        ArgumentCase{
            "KeyCaseMatters", "save_file_text", R"({"Path":"x","content":""})",
            invalid("save_file_text", "path", "command save_file_text missing required key path")},
        ArgumentCase{
            "PathNumber", "read_file_text", R"({"path":5})",
            invalid("read_file_text", "path", "invalid type: integer `5`, expected a string")},
        ArgumentCase{
            "Byte256", "save_file_bytes", R"({"path":{path},"data":[255,256]})",
            invalid("save_file_bytes", "data", "invalid value: integer `256`, expected u8")},
        ArgumentCase{
            "ByteMinusOne", "save_file_bytes", R"({"path":{path},"data":[-1]})",
            invalid("save_file_bytes", "data", "invalid value: integer `-1`, expected u8")},
        ArgumentCase{
            "ByteFraction", "save_file_bytes", R"({"path":{path},"data":[1.5]})",
            invalid("save_file_bytes", "data", "invalid type: floating point `1.5`, expected u8")},
        ArgumentCase{"ByteString", "save_file_bytes", R"({"path":{path},"data":["7"]})",
                     invalid("save_file_bytes", "data", "invalid type: string \"7\", expected u8")},
        ArgumentCase{"ByteNull", "save_file_bytes", R"({"path":{path},"data":[null]})",
                     invalid("save_file_bytes", "data", "invalid type: null, expected u8")},
        ArgumentCase{"BytesAsIndexedObject", "save_file_bytes", R"({"path":{path},"data":{"0":1}})",
                     invalid("save_file_bytes", "data", "invalid type: map, expected a sequence")},
        ArgumentCase{"BytesPathFirst", "save_file_bytes", R"({"data":[256]})",
                     invalid("save_file_bytes", "path",
                             "command save_file_bytes missing required key path")}),
    [](const auto& c) { return std::string(c.param.name); });

// get_desktop_path takes no arguments, so a bytes payload, a JSON array and an object with an
// invalid "path" all give the same answer.
TEST(ApplicationCommands, DesktopPathIgnoresThePayload) {
  const std::string expected = bridge::json_string(get_desktop_path());
  EXPECT_EQ(call("get_desktop_path", bridge::Payload(bridge::Bytes("\x01\x02"))).text, expected);
  EXPECT_EQ(call_json("get_desktop_path", R"([1,2])").text, expected);
  EXPECT_EQ(call_json("get_desktop_path", R"({"path":5})").text, expected);
}

}  // namespace
}  // namespace lumerik::commands
