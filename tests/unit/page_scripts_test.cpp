/*
 * Tests how the bridge's page scripts are rendered and how they behave. Two helpers build the
 * built-in plugin list and the default main-window list, and string-level tests check template
 * escaping, placeholder replacement, script order and frame flags. The fixture tests write the
 * rendered scripts to a temporary folder and hand them to `node`, either to check the syntax or to
 * run a JSON fixture through a harness in `LUMERIK_TEST_DIR`. Those tests are skipped when `node`
 * cannot be run.
 */
#include "bridge/scripts/page_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bridge/events/events.h"
#include "shell/document_mark.h"

namespace lumerik::bridge {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Key given to `render_invoke_script`. `InitScripts` checks that it reaches the rendered output
// only inside the invoke script, as a `JSON.parse` template value.
constexpr std::string_view invoke_key = "0123456789abcdefABC.";

// The four built-in plugin scripts, all main-frame-only. `path_init_script` gets a backslash
// separator and a semicolon delimiter, the same values the behaviour fixture sends as `sep` and
// `delimiter`.
std::vector<InitScript> plugin_scripts() {
  return {{opener_init_script(), true},
          {path_init_script("\\", ";"), true},
          {event_init_script(), true},
          {window_init_script(), true}};
}

// Main-window script list with `"main"` as both labels and no webview scripts of its own; `https`
// and `freeze` switch the scheme value and the prototype freezing that end up in script 3.
std::vector<InitScript> main_scripts(bool https = false, bool freeze = false) {
  // Static, so the invoke script is rendered once and shared by every call; the key never changes.
  static const std::string invoke = render_invoke_script(invoke_key);
  const auto plugins = plugin_scripts();
  return render_init_scripts({.window_label = "main",
                              .webview_label = "main",
                              .https_scheme = https,
                              .freeze_prototype = freeze,
                              .invoke_script = invoke,
                              .plugin_scripts = plugins,
                              .webview_scripts = {}});
}

// The value is first serialised as JSON, then each backslash is doubled and each single quote
// escaped for the single-quoted JS string. For example, `it's C:\x` becomes the JSON `"it's
// C:\\x"`, and then the text shown with four backslashes and `\'`.
TEST(TemplateValue, EscapesBackslashesAndSingleQuotesOfTheJsonText) {
  EXPECT_EQ(template_value(boost::json::string("it's C:\\x")), R"(JSON.parse('"it\'s C:\\\\x"'))");
  EXPECT_EQ(template_value(boost::json::parse(R"({"pattern":"brownfield"})")),
            R"(JSON.parse('{"pattern":"brownfield"}'))");
}

// Each key is replaced everywhere in the original text, but inserted values are not scanned again:
// `__RAW_a__` becomes the literal `__TEMPLATE_b__`, which stays even though it is also a key. An
// unknown `__RAW_c__` and a lone `__` pass through unchanged.
TEST(RenderTemplate, ReplacesEveryOccurrenceAndDoesNotRescanInsertedText) {
  EXPECT_EQ(render_template("__RAW_a__ + __TEMPLATE_b__ + __RAW_a__ + __RAW_c__ __",
                            {{"__RAW_a__", "__TEMPLATE_b__"}, {"__TEMPLATE_b__", "2"}}),
            "__TEMPLATE_b__ + 2 + __TEMPLATE_b__ + __RAW_c__ __");
}

// Expected layout: four fixed scripts (shell marker, invoke, labels, scheme and pattern values),
// all main-frame-only. Then comes each plugin script wrapped in a function with its own flag, and
// then the webview's scripts unchanged, so 4 + 2 + 1 = 7.
TEST(InitScripts, OrderFlagsAndValues) {
  const std::string invoke = render_invoke_script(invoke_key);
  const std::vector<InitScript> plugins = {{"first()", true}, {"second() // note", false}};
  const std::vector<InitScript> own = {{"own()", false}};
  const auto scripts = render_init_scripts({.window_label = "win",
                                            .webview_label = "view",
                                            .https_scheme = true,
                                            .invoke_script = invoke,
                                            .plugin_scripts = plugins,
                                            .webview_scripts = own});
  ASSERT_EQ(scripts.size(), 7u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(scripts[i].main_frame_only) << i;
  EXPECT_THAT(scripts[0].script, HasSubstr("isShell"));
  EXPECT_EQ(scripts[1].script, invoke);
  EXPECT_THAT(scripts[2].script, HasSubstr(R"(currentWindow: { label: "win" })"));
  EXPECT_THAT(scripts[2].script, HasSubstr(R"(currentWebview: { label: "view" })"));
  EXPECT_THAT(scripts[3].script, HasSubstr(R"(JSON.parse('"https"'))"));
  EXPECT_THAT(scripts[3].script, HasSubstr(R"(JSON.parse('{"pattern":"brownfield"}'))"));
  EXPECT_THAT(scripts[3].script, Not(HasSubstr("Object.freeze(Object.prototype)")));
  // The body sits on its own line inside the wrapper, so a trailing `//` comment such as in
  // `second() // note` cannot swallow the closing `})()`.
  EXPECT_EQ(scripts[4].script, "(function () {\nfirst()\n})()");
  EXPECT_TRUE(scripts[4].main_frame_only);
  EXPECT_EQ(scripts[5].script, "(function () {\nsecond() // note\n})()");
  EXPECT_FALSE(scripts[5].main_frame_only);
  EXPECT_EQ(scripts[6].script, own[0].script);
  EXPECT_FALSE(scripts[6].main_frame_only);

  // The key travels in the invoke script only, as a template value.
  EXPECT_THAT(invoke, HasSubstr(R"(JSON.parse('"0123456789abcdefABC."'))"));
  // No script other than the invoke script may contain the raw key, and no script may keep an
  // unreplaced placeholder.
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (i != 1) {
      EXPECT_THAT(scripts[i].script, Not(HasSubstr(invoke_key))) << i;
    }
    EXPECT_THAT(scripts[i].script, Not(HasSubstr("__TEMPLATE_"))) << i;
    EXPECT_THAT(scripts[i].script, Not(HasSubstr("__RAW_"))) << i;
  }
  // Only `freeze_prototype` differs here, and the freeze appears in the same script that lacked it
  // above.
  EXPECT_THAT(main_scripts(false, true)[3].script, HasSubstr("Object.freeze(Object.prototype)"));
  EXPECT_THAT(path_init_script("\\", ";"),
              HasSubstr(R"(sep: JSON.parse('"\\\\"'), delimiter: JSON.parse('";"'))"));
}

// Node runs the scripts outside a browser; the checks below need nothing else from it.
class PageScriptsInNode : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails, so machines without `node` still run the string-level tests.
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is missing";
    // The process id plus the test name keeps concurrent runs and separate tests from sharing
    // files.
    dir_ = fs::temp_directory_path() /
           ("page_scripts_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // `dir_` stays empty when `SetUp` skipped before setting it, so nothing is removed then.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Writes in binary mode so the text reaches `node` byte for byte; an existing file of the same
  // name is overwritten.
  fs::path write(const std::string& name, std::string_view text) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // Runs a command; returns its exit status and fills `output` with stdout and stderr.
  static int run(const std::string& command, std::string& output) {
    // Appending `2>&1` sends `node`'s error messages into `output`, where the failing assertion
    // prints them.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    std::size_t n;
    // Reads until `fread` returns 0, which covers both end of output and a read error.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
      output.append(buffer.data(), n);
    // Returns the `pclose` status, which is 0 only when the command exited with 0; a failed
    // `popen` gives -1.
    return ::pclose(pipe);
  }

  fs::path dir_;
};

// `node --check` parses each file without running it. So every main script (with and without
// freezing), each unwrapped plugin body, one registration and one emit script must be valid
// JavaScript on their own.
TEST_F(PageScriptsInNode, EveryRenderedScriptIsValidJavaScript) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (bool freeze : {false, true}) {
    const auto scripts = main_scripts(true, freeze);
    for (std::size_t i = 0; i < scripts.size(); ++i)
      texts.emplace_back("entry" + std::to_string(i) + (freeze ? "_freeze" : ""),
                         scripts[i].script);
  }
  for (const auto& plugin : plugin_scripts()) texts.emplace_back("plugin_body", plugin.script);
  texts.emplace_back("registration",
                     registration_script("shell://drag-drop", 7, EventTarget::window("main"), 42));
  texts.emplace_back("emit", emit_script("a", R"({"a":[1,2.5,"x"]})", "[3,7]"));
  // Each text gets its own file name, so a failure names the script, followed by `node`'s
  // diagnostics.
  for (const auto& [name, text] : texts) {
    std::string output;
    EXPECT_EQ(run("node --check " + write(name + ".js", text).string(), output), 0) << name << "\n"
                                                                                    << output;
  }
}

// The fixture carries the rendered scripts next to the raw values they should embed (key, labels,
// separators, payload), so the harness can compare what the scripts do against them; a nonzero
// exit fails the test with the harness's output.
TEST_F(PageScriptsInNode, BehaveAsTheBridgeRequires) {
  boost::json::object fixture;
  boost::json::array init;
  for (const auto& script : main_scripts()) init.emplace_back(script.script);
  fixture["init"] = std::move(init);
  fixture["webviewIpc"] = webview_ipc_script();
  fixture["key"] = invoke_key;
  fixture["windowLabel"] = "main";
  fixture["webviewLabel"] = "main";
  fixture["sep"] = "\\";
  fixture["delimiter"] = ";";

  const std::string name = "shell://drag-drop";
  const EventTarget target = EventTarget::any_label("main");
  fixture["eventName"] = name;
  fixture["handlerId"] = 4242;
  fixture["eventIds"] = {5, 6};
  fixture["target"] = boost::json::parse(target_json(target));
  // Two registrations share handler 4242 under event ids 5 and 6. The emit names ids 5, 6 and 99,
  // and 99 has no registration.
  fixture["registrations"] = {registration_script(name, 5, target, 4242),
                              registration_script(name, 6, target, 4242)};
  // The path holds a backslash and a single quote, both of which need escaping when `emit_script`
  // embeds the payload; the parsed copy is what the harness compares against.
  const std::string payload = R"({"paths":["C:\\a'b.txt"],"position":{"x":1.5,"y":2.0}})";
  fixture["payload"] = boost::json::parse(payload);
  fixture["emit"] = emit_script(name, payload, "[5,6,99]");

  const fs::path file = write("fixture.json", boost::json::serialize(fixture));
  const fs::path harness = fs::path(LUMERIK_TEST_DIR) / "page_scripts_harness.js";
  std::string output;
  EXPECT_EQ(run("node " + harness.string() + " " + file.string(), output), 0) << output;
}

// The harness prints one JSON object with, per document (`"first"`, `"second"`, `"real"`,
// `"frame"`, `"unmarked"`), the strings it posted and the names its scripts pushed to `ran`.
TEST_F(PageScriptsInNode, DocumentMarksAnnounceTopLevelDocumentsAndKeepScriptsInTheirOwn) {
  const std::string key = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  boost::json::object fixture;
  fixture["markScript"] = shell::document_mark_script(key);
  fixture["wrapped"] = {
      {"first", shell::script_for_document(std::string(32, '1'),
                                           "ran.push('first') // to the end of the line")},
      {"second", shell::script_for_document(std::string(32, '2'), "ran.push('second')")},
      {"none", shell::script_for_document(std::nullopt, "ran.push('none')")},
  };
  const fs::path file = write("fixture.json", boost::json::serialize(fixture));
  const fs::path harness = fs::path(LUMERIK_TEST_DIR) / "document_mark_harness.js";
  std::string output;
  ASSERT_EQ(run("node " + harness.string() + " " + file.string(), output), 0) << output;
  const boost::json::object seen = boost::json::parse(output).as_object();
  // `at` throws when a document or field is absent, so a missing entry fails the test instead of
  // reading as empty.
  auto strings = [&](std::string_view document, std::string_view what) {
    std::vector<std::string> list;
    for (const auto& value : seen.at(document).at(what).as_array())
      list.emplace_back(value.as_string());
    return list;
  };
  using V = std::vector<std::string>;
  // Each top-level document announces its own mark, with the key, as it starts and again when
  // it is back from the back/forward cache; a frame says nothing.
  const V first_posted = strings("first", "posted");
  ASSERT_EQ(first_posted.size(), 2u);
  // `announced_document` splits a posted string back into the mark and the flag, using the key;
  // the first post carries false and the second true.
  EXPECT_EQ(shell::announced_document(first_posted[0], key),
            (shell::Announcement{std::string(32, '1'), false}));
  EXPECT_EQ(shell::announced_document(first_posted[1], key),
            (shell::Announcement{std::string(32, '1'), true}));
  // The raw posted text is the key directly followed by the 32-character mark.
  EXPECT_EQ(strings("second", "posted"), V{key + std::string(32, '2')});
  const V real_posted = strings("real", "posted");
  ASSERT_EQ(real_posted.size(), 1u);
  // The test does not choose the real document's mark, so it is only checked to parse, to differ
  // from zeros and to equal the mark the harness read in that document.
  const auto real_mark = shell::announced_document(real_posted[0], key);
  ASSERT_TRUE(real_mark);
  EXPECT_NE(real_mark->mark, std::string(32, '0'));
  EXPECT_EQ(seen.at("real").at("mark").as_string(), real_mark->mark);
  EXPECT_EQ(strings("frame", "posted"), V{});
  // A script wrapped for a document runs there only; one wrapped for no mark, only where no
  // mark is.
  EXPECT_EQ(strings("first", "ran"), V{"first"});
  EXPECT_EQ(strings("second", "ran"), V{"second"});
  // The real document has a mark that neither wrapped script names, and having a mark at all keeps
  // the `"none"` script out.
  EXPECT_EQ(strings("real", "ran"), V{});
  EXPECT_EQ(strings("frame", "ran"), V{"none"});
  EXPECT_EQ(strings("unmarked", "ran"), V{"none"});
}

}  // namespace
}  // namespace lumerik::bridge
