/*
 * Drives the file commands end to end on a headless backend. The setup callback runs inside the
 * application, sends IPC requests from the first window's webview, and checks each answer's header
 * and JSON body. It then posts a close request so that run_application can return its exit code.
 * Files go into a temporary folder named after the test's random seed, and the saved bytes are
 * checked on disk once the run is over.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>

#include "app/app_manager.h"
#include "commands/application_commands.h"
#include "shell/headless/backend.h"

namespace lumerik::app {
namespace {

// Saves and reads files the way the page does: POST requests on the IPC scheme, through the
// key check, the router, the access gate and the application's command table.
TEST(FileCommandsThroughTheBridge, SaveAndReadBytesAndText) {
  // The folder name carries the test's random seed, and any folder left by an earlier run with the
  // same seed is removed before the test starts.
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("lumerik-host-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The error_code overload of remove_all does not throw, and a folder that does not exist is not
  // treated as a failure.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // The `new` subfolder does not exist yet, so the first save only succeeds if the save command
  // creates missing parent folders.
  const std::string bin = (dir / "new" / "book.bin").string();
  const std::string txt = (dir / "new" / "book.txt").string();

  shell::headless::HeadlessBackend backend;
  Builder builder;
  builder.commands = commands::application_commands();
  builder.setup = [&](AppManager& app) -> std::expected<void, std::string> {
    auto& page = *backend.windows()[0]->webview();
    // Each request uses two consecutive ids, because the braced header list is evaluated left to
    // right: 10 and 11 for the first request, 12 and 13 for the second, and so on.
    int callback = 10;
    // The origin is the only thing that varies between the admitted calls and the refused one.
    auto invoke = [&](const std::string& command, const std::string& body, std::string origin) {
      shell::SchemeRequest request{.method = "POST",
                                   .uri = "ipc://localhost/" + command,
                                   .headers = {{"Content-Type", "application/json"},
                                               {"Origin", std::move(origin)},
                                               {"Shell-Invoke-Key", app.invoke_key()},
                                               {"Shell-Callback", std::to_string(callback++)},
                                               {"Shell-Error", std::to_string(callback++)}},
                                   .body = body};
      // A failed exchange marks the test as failed and returns an empty response, so the checks
      // that follow fail instead of dereferencing nothing.
      auto answer = page.send_scheme_request("ipc", std::move(request))->wait();
      EXPECT_TRUE(answer);
      return answer.value_or(shell::SchemeResponse{});
    };
    const std::string local = "http://localhost:1420";
    // Paths are sent as serialized JSON strings, so backslashes in Windows temporary paths are
    // escaped correctly.
    const std::string bin_json = boost::json::serialize(boost::json::value(bin));
    const std::string txt_json = boost::json::serialize(boost::json::value(txt));

    // The four bytes cover both ends of the byte range plus line feed and carriage return, which a
    // text-mode write on Windows would alter.
    auto saved =
        invoke("save_file_bytes", R"({"path":)" + bin_json + R"(,"data":[0,255,10,13]})", local);
    EXPECT_EQ(saved.headers.find("Shell-Response"), "ok");
    EXPECT_EQ(boost::json::parse(saved.body),
              boost::json::value("Successfully saved 4 bytes to " + bin));

    auto read = invoke("read_file_bytes", R"({"path":)" + bin_json + "}", local);
    EXPECT_EQ(read.headers.find("Shell-Response"), "ok");
    // The read answer is a compact JSON array, so it is compared as raw text.
    EXPECT_EQ(read.body, "[0,255,10,13]");

    auto text = invoke("save_file_text",
                       R"({"path":)" + txt_json + R"(,"content":"Kapitel \"1\"\n\u00e9"})", local);
    EXPECT_EQ(boost::json::parse(text.body),
              boost::json::value("Successfully saved text to " + txt));
    auto back = invoke("read_file_text", R"({"path":)" + txt_json + "}", local);
    EXPECT_EQ(boost::json::parse(back.body), boost::json::value("Kapitel \"1\"\n\xc3\xa9"));

    // A bad element is refused before anything is touched.
    auto refused =
        invoke("save_file_bytes", R"({"path":)" + bin_json + R"(,"data":[1,256]})", local);
    // 256 is one past the largest value a byte can hold, so the argument check fails before any
    // write.
    EXPECT_EQ(refused.headers.find("Shell-Response"), "error");
    EXPECT_EQ(
        boost::json::parse(refused.body),
        boost::json::value("invalid args `data` for command `save_file_bytes`: invalid value: "
                           "integer `256`, expected u8"));

    // The same command from a remote page is refused by the access gate.
    auto remote = invoke("read_file_text", R"({"path":)" + txt_json + "}", "https://example.com");
    EXPECT_EQ(boost::json::parse(remote.body),
              boost::json::value("Command read_file_text not allowed by ACL"));

    // The close is posted to the application loop, so it runs after setup has returned.
    app.loop().post([&] { backend.windows()[0]->request_close(); });
    return {};
  };
  EXPECT_EQ(run_application(std::move(builder), compiled_config(), backend), 0);

  {
    std::ifstream file(bin, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The length is given explicitly because the string starts with a zero byte, which would
    // otherwise end a C-string constructor at length zero.
    EXPECT_EQ(bytes, std::string("\x00\xff\x0a\x0d", 4));
  }  // closed before removing: Windows refuses to remove an open file
  // Cleanup runs only after the stream above has gone out of scope.
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace lumerik::app
