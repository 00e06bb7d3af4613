#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <span>

#include "bridge/access/acl.h"
#include "plugins/opener/glob.h"
#include "plugins/opener/opener_commands.h"
#include "tests/unit/file_test_support.h"
#include "tests/unit/recording_launcher.h"

namespace lumerik::plugins {
namespace {

TEST(OpenerGlob, MatchesTheWholeTextCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.com", false},
      {"https://*", "xhttps://example.com", false},
      {"https://*", "javascript:alert(1)//https://x", false},
      {"https://*", "HTTPS://example.com", false},
      {"mailto:*", "mailto:", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "a-b-b-c-", false},
      {"*.pdf", "/x/y.pdf", true},
      {"**", "", true},
      {"?", "\xc3\xa9", true},  // one character of two bytes
      {"??", "\xc3\xa9", false},
      {"?", "\xff", true},  // a stray byte is one character
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[!ab]x", "cx", true},
      {"[!ab]x", "ax", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"a\\*", "a\\bc", true},  // a backslash is an ordinary character
      {"a\\*", "a*", false},
      // Overlong forms, surrogates and code points above U+10FFFF are no characters: each of
      // their bytes is a stray byte, never the character that a lax decoder would make of them.
      {"a/z", "a\xe0\x80\xafz", false},
      {"a?z", "a\xe0\x80\xafz", false},
      {"a???z", "a\xe0\x80\xafz", true},
      {"a?z", "a\xc0\xafz", false},
      {"a??z", "a\xc0\xafz", true},
      {"?", "\xf0\x80\x80\xaf", false},
      {"????", "\xf0\x80\x80\xaf", true},
      {"?", "\xed\xa0\x80", false},
      {"???", "\xed\xa0\x80", true},
      {"?", "\xf4\x90\x80\x80", false},
      {"a\xe0\x80\xafz", "a/z", false},
      {"[/]", "\xe0\x80\xaf", false},
  };
  for (const Case& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " on " << c.text;
  }
  EXPECT_FALSE(Glob::compile("https://[a"));
  EXPECT_FALSE(Glob::compile("[z-a]"));
}

// Runs one opener command as the worker would, deciding with `control`; returns "null" or the
// error text.
std::string run(Launcher& launcher, const bridge::AccessControl* control, std::string command,
                std::string body, std::optional<bridge::ResolvedPermissions> acl = std::nullopt) {
  std::string answer = "no answer";
  bridge::InvokeRequest request;
  request.cmd = command;
  request.body = *bridge::JsonText::parse(std::move(body));
  bridge::ReplyHandle reply(command, 1, 2, nullptr, [&](bridge::InvokeResponse response) {
    if (auto* ok = std::get_if<bridge::OkJson>(&response)) answer = ok->text;
    if (auto* err = std::get_if<bridge::Err>(&response)) answer = err->value.as_string().c_str();
  });
  run_opener_command(launcher, bridge::Invoke{.request = std::move(request),
                                              .reply = std::move(reply),
                                              .acl = std::move(acl),
                                              .webview = nullptr,
                                              .access = control});
  return answer;
}

bridge::AccessTable table_with_opener_scope(bridge::ScopeEntries entries) {
  bridge::AccessTable table;
  table.global_scopes.emplace("opener", std::move(entries));
  return table;
}

TEST(OpenerScopeRules, DenyBeforeAllowAndTheProgramRule) {
  using boost::json::object;
  bridge::AccessControl control(table_with_opener_scope({
      .allow = {object{{"url", "https://*"}},
                object{{"url", "https://any.example/*"}, {"app", true}},
                object{{"url", "https://one.example/*"}, {"app", "viewer"}},
                object{{"url", "https://never.example/*"}, {"app", false}},
                object{{"path", "/books/*"}}},
      .deny = {object{{"url", "https://*.bad.example/*"}},
               object{{"url", "https://any.example/secret"}, {"app", true}}},
  }));
  RecordingLauncher launcher;
  struct Case {
    const char* command;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {"open_url", R"({"url":"https://a.example/"})", "null"},
      {"open_url", R"({"url":"https://a.example/","with":null})", "null"},
      {"open_url", R"({"url":"https://x.bad.example/p"})",
       "Not allowed to open url https://x.bad.example/p"},
      // A flag of true admits any program or none; a deny entry with it refuses every call.
      {"open_url", R"({"url":"https://any.example/a","with":"editor"})", "null"},
      {"open_url", R"({"url":"https://any.example/secret"})",
       "Not allowed to open url https://any.example/secret"},
      // A named program admits that program only, byte for byte.
      {"open_url", R"({"url":"https://one.example/a","with":"viewer"})", "null"},
      {"open_url", R"({"url":"https://one.example/a","with":"Viewer"})",
       "Not allowed to open url https://one.example/a with Viewer"},
      // false admits nothing; the entry without a program still admits the call without one.
      {"open_url", R"({"url":"https://never.example/a","with":"viewer"})",
       "Not allowed to open url https://never.example/a with viewer"},
      {"open_url", R"({"url":"https://never.example/a"})", "null"},
      // The suffix names the program as sent; the check comes before inAppBrowser is dropped.
      {"open_url", R"({"url":"https://any.example/b","with":"inAppBrowser"})", "null"},
      {"open_url", R"({"url":"https://a.example/","with":"inAppBrowser"})",
       "Not allowed to open url https://a.example/ with inAppBrowser"},
      // Path entries judge paths only, URL entries URLs only.
      {"open_path", R"({"path":"/books/a.pdf"})", "null"},
      {"open_path", R"({"path":"https://a.example/"})",
       "Not allowed to open path https://a.example/"},
      {"open_url", R"({"url":"/books/a.pdf"})", "Not allowed to open url /books/a.pdf"},
      {"open_url", R"({"url":"https://a.example/\u0000x"})",
       "strings passed to WinAPI cannot contain NULs"},
      {"open_url", R"({"with":"viewer"})",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", R"({"url":"https://a.example/","with":1})",
       "invalid args `with` for command `open_url`: invalid type: integer `1`, expected a "
       "string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(launcher, &control, c.command, c.body), c.answer) << c.body;
  EXPECT_EQ(launcher.calls(), (std::vector<std::string>{
                                  "open https://a.example/",
                                  "open https://a.example/",
                                  "open https://any.example/a with editor",
                                  "open https://one.example/a with viewer",
                                  "open https://never.example/a",
                                  "open https://any.example/b",
                                  "open /books/a.pdf",
                              }));

  // Without an access control, nothing is admitted.
  EXPECT_EQ(run(launcher, nullptr, "open_url", R"({"url":"https://a.example/"})"),
            "Not allowed to open url https://a.example/");
}

TEST(OpenerScopeRules, TheGrantingPermissionsEntriesJoinTheGlobalOnes) {
  using boost::json::object;
  bridge::AccessTable table = table_with_opener_scope(
      {.allow = {object{{"url", "https://*"}}},
       .deny = {object{{"url", "https://blocked.example/*"}},
                object{{"url", "https://own.example/secret"}, {"app", true}}}});
  table.command_scopes.emplace(
      7, bridge::ScopeEntries{.allow = {object{{"url", "https://own.example/*"}, {"app", "viewer"}},
                                        object{{"url", "https://blocked.example/*"}}},
                              .deny = {object{{"url", "https://a.example/*"}}}});
  bridge::AccessControl control(std::move(table));
  bridge::AccessEntry entry;
  entry.scope_id = 7;
  const bridge::ResolvedPermissions granted{entry};
  RecordingLauncher launcher;
  struct Case {
    const char* body;
    bool granted;  // with the permission whose own entries join the global ones
    const char* answer;
  };
  const Case cases[] = {
      // The permission's own allow entry, and the global one.
      {R"({"url":"https://own.example/x","with":"viewer"})", true, "null"},
      {R"({"url":"https://b.example/"})", true, "null"},
      // The permission's own deny entry refuses what the global allow entry admits.
      {R"({"url":"https://a.example/"})", true, "Not allowed to open url https://a.example/"},
      // The global deny entries still refuse what the permission's own allow entries admit.
      {R"({"url":"https://blocked.example/x"})", true,
       "Not allowed to open url https://blocked.example/x"},
      {R"({"url":"https://own.example/secret","with":"viewer"})", true,
       "Not allowed to open url https://own.example/secret with viewer"},
      // Without the permission, only the global entries judge.
      {R"({"url":"https://own.example/x","with":"viewer"})", false,
       "Not allowed to open url https://own.example/x with viewer"},
      {R"({"url":"https://a.example/"})", false, "null"},
      {R"({"url":"https://blocked.example/x"})", false,
       "Not allowed to open url https://blocked.example/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(launcher, &control, "open_url", c.body,
                  c.granted ? std::optional(granted) : std::nullopt),
              c.answer)
        << c.body << (c.granted ? " granted" : "");
  }
  EXPECT_EQ(launcher.calls(),
            (std::vector<std::string>{"open https://own.example/x with viewer",
                                      "open https://b.example/", "open https://a.example/"}));
}

// A URL sent to `open_url`, with the program it names, and what the launcher is given for it.
struct UrlCase {
  std::string url;
  const char* with;    // null: absent
  std::string opened;  // what the launcher is given; empty: refused
};

void expect_opened(const bridge::AccessControl& control, std::span<const UrlCase> cases) {
  for (const UrlCase& c : cases) {
    RecordingLauncher launcher;
    boost::json::object args{{"url", c.url}};
    if (c.with) args["with"] = c.with;
    const std::string suffix = c.with ? std::string(" with ") + c.with : "";
    const std::string answer = run(launcher, &control, "open_url", boost::json::serialize(args));
    if (c.opened.empty()) {
      EXPECT_EQ(answer, "Not allowed to open url " + c.url + suffix) << c.url;
      EXPECT_TRUE(launcher.calls().empty()) << c.url;
    } else {
      EXPECT_EQ(answer, "null") << c.url;
      EXPECT_EQ(launcher.calls(), std::vector<std::string>{"open " + c.opened + suffix}) << c.url;
    }
  }
}

// What the system's handler is given for a URL that the scope admits: the URL as sent when it
// is well formed, otherwise with every character that may not stand where it stands
// percent-encoded, so that no quote, space or control character reaches a handler's command
// line. A text that no URL can be made of is refused.
TEST(OpenerUrls, TheHandlerGetsAWellFormedUrlOrNothing) {
  using boost::json::object;
  bridge::AccessControl control(table_with_opener_scope({
      .allow = {object{{"url", "mailto:*"}}, object{{"url", "tel:*"}}, object{{"url", "http://*"}},
                object{{"url", "https://*"}},
                object{{"url", "https://any.example/*"}, {"app", true}}},
      .deny = {},
  }));
  using Case = UrlCase;
  const Case cases[] = {
      // Well formed: unchanged, escapes and all.
      {"https://example.com/book?page=2&x=a%20b#top", nullptr,
       "https://example.com/book?page=2&x=a%20b#top"},
      {"https://user:pw@a.example:8443/p;q=1/(x)*?a=/?&b=$!'#f/?:@", nullptr,
       "https://user:pw@a.example:8443/p;q=1/(x)*?a=/?&b=$!'#f/?:@"},
      {"http://[::1]:8080/a", nullptr, "http://[::1]:8080/a"},
      {"http://127.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"mailto:reader@example.com?subject=Hi%21", nullptr,
       "mailto:reader@example.com?subject=Hi%21"},
      {"tel:+49-123-45", nullptr, "tel:+49-123-45"},
      // Quotes and spaces that would end the argument and start others.
      {R"(mailto:a@b.c" /a "C:\x.txt)", nullptr, "mailto:a@b.c%22%20/a%20%22C:%5Cx.txt"},
      {R"(https://a.example/x" --incognito "y)", nullptr,
       "https://a.example/x%22%20--incognito%20%22y"},
      {R"(mailto:reader@example.com?subject=Hello World&body="hi")", nullptr,
       "mailto:reader@example.com?subject=Hello%20World&body=%22hi%22"},
      {"https://user name@a.example/", nullptr, "https://user%20name@a.example/"},
      {"https://a.example\\@b.example/", nullptr, "https://a.example%5C@b.example/"},
      // Control characters, DEL, and the characters the grammar leaves out.
      {"tel:+49 123\t45\n", nullptr, "tel:+49%20123%0945%0A"},
      {"https://a.example/\r\nX: y\x7f", nullptr, "https://a.example/%0D%0AX:%20y%7F"},
      {"http://a.example/<a>`b`|^{}?q=<s>[]\\", nullptr,
       "http://a.example/%3Ca%3E%60b%60%7C%5E%7B%7D?q=%3Cs%3E%5B%5D%5C"},
      {"https://a.example/#a#b", nullptr, "https://a.example/#a%23b"},
      // A "%" that starts no escape is a percent sign; an escape stays as it is.
      {"https://a.example/100%?p=%zz%4#%", nullptr, "https://a.example/100%25?p=%25zz%254#%25"},
      {"https://a.example/%E2%82%AC", nullptr, "https://a.example/%E2%82%AC"},
      // Bytes beyond ASCII are sent as their UTF-8 escapes.
      {"https://a.example/caf\xc3\xa9", nullptr, "https://a.example/caf%C3%A9"},
      // A program named for the URL gets it in the same form.
      {"https://any.example/a b\"c", "viewer", "https://any.example/a%20b%22c"},
      // No URL: an authority that is no host and port.
      {"https://a.example:80x/", nullptr, ""},
      {"http://[::1/", nullptr, ""},
      {"http://[a.example]/", nullptr, ""},
      {"https://a@b@c.example/", nullptr, ""},
      {"http://a.example:b:c/", nullptr, ""},
      {"http://[::1]x/", nullptr, ""},
  };
  expect_opened(control, cases);
}

// The scope judges the very text that is launched, the URL's normal form: a spelling that
// differs from it (an escaped letter, upper case, a quote) neither slips past a deny entry nor
// misses an allow entry, and what is opened is what was judged. A refusal names the URL as sent.
TEST(OpenerUrls, TheScopeJudgesTheTextThatIsLaunched) {
  using boost::json::object;
  bridge::AccessControl control(table_with_opener_scope({
      .allow = {object{{"url", "https://*"}}, object{{"url", "mailto:*"}},
                object{{"url", "https://viewer.example/a%20b"}, {"app", "viewer"}},
                object{{"url", "https://viewer.example/%22q%22"}, {"app", "viewer"}}},
      .deny = {object{{"url", "https://evil.com/*"}},
               object{{"url", "https://a.example/private/*"}},
               object{{"url", "https://a.example/x%22y*"}},
               object{{"url", "https://a.example/%E2%82%AC*"}}},
  }));
  using Case = UrlCase;
  const Case cases[] = {
      // Deny entries hold whatever the spelling.
      {"https://evil.com/", nullptr, ""},
      {"https://%65vil.com/", nullptr, ""},
      {"https://%45VIL.com/", nullptr, ""},
      {"https://EVIL.com/", nullptr, ""},
      {"HTTPS://evil.com/", nullptr, ""},
      {"https://ev%69l%2Ecom/", nullptr, ""},
      {"https://a.example/%70rivate/x", nullptr, ""},
      {"https://a.example/x\"y", nullptr, ""},
      {"https://a.example/x%22y", nullptr, ""},
      {"https://a.example/%e2%82%ac", nullptr, ""},
      // Allow entries admit every spelling of what they name, and that form is opened.
      {"HTTPS://Good.Example/CaSe?Q=%7e#F", nullptr, "https://good.example/CaSe?Q=~#F"},
      {"https://User@Good.example/", nullptr, "https://User@good.example/"},
      {"https://a.example/%70ublic/%e2%82%ac%2f", nullptr, "https://a.example/public/%E2%82%AC%2F"},
      {"https://viewer.example/a b", "viewer", "https://viewer.example/a%20b"},
      {"https://viewer.example/\"q\"", "viewer", "https://viewer.example/%22q%22"},
      {"https://viewer.example/%61%20b", "viewer", "https://viewer.example/a%20b"},
      {"MAILTO:Reader@Example.com?subject=%41", nullptr, "mailto:Reader@Example.com?subject=A"},
      // Spellings of what no entry names stay refused.
      {"https://viewer.example/a%2520b", "viewer", ""},
      {"https://viewer.example/A%20b", "viewer", ""},
  };
  expect_opened(control, cases);
}

TEST(OpenerScopeRules, AScopeValueThatDoesNotDecodeFailsTheCommand) {
  for (boost::json::value bad :
       {boost::json::value("https://*"), boost::json::value(boost::json::object{{"url", 5}}),
        boost::json::value(boost::json::object{{"url", "[x"}}),
        boost::json::value(boost::json::object{{"url", "*"}, {"app", 1}})}) {
    bridge::AccessControl control(table_with_opener_scope({.allow = {bad}, .deny = {}}));
    RecordingLauncher launcher;
    const std::string answer = run(launcher, &control, "open_url", R"({"url":"https://a/"})");
    EXPECT_TRUE(answer.starts_with("error deserializing scope: ")) << answer;
    EXPECT_TRUE(launcher.calls().empty());
  }
}

class Reveal : public ::testing::Test {
 protected:
  Reveal() {
    for (const char* name : {"a/1.txt", "a/2.txt", "b/3.txt"}) {
      std::filesystem::create_directories((scratch.path() / name).parent_path());
      commands::testing::write_all(scratch.at(name), "x");
    }
  }

  std::string at(const char* name) const { return scratch.at(name); }

  commands::testing::ScratchFolder scratch;
  RecordingLauncher launcher;
};

TEST_F(Reveal, OneWindowPerFolderInTheOrderOfFirstAppearance) {
  const std::string one = at("a/1.txt"), two = at("a/2.txt"), three = at("b/3.txt");
  ASSERT_TRUE(reveal_items_in_dir(launcher, {one, three, two}));
  EXPECT_EQ(launcher.calls(), (std::vector<std::string>{"show " + at("a") + ": " + one + " " + two,
                                                        "show " + at("b") + ": " + three}));

  // A relative path is made absolute against the current folder.
  scratch.enter("b");
  ASSERT_TRUE(reveal_items_in_dir(launcher, {"3.txt"}));
  EXPECT_EQ(launcher.calls().back(), "show " + at("b") + ": " + three);
}

TEST_F(Reveal, EveryPathIsCheckedBeforeAnythingIsShown) {
  struct Case {
    std::vector<std::string> paths;
    std::string error;
  };
  const Case cases[] = {
      {{at("a/1.txt"), at("a/missing.txt")}, "path doesn't exist"},
      {{at("a/1.txt"), ""}, "cannot make an empty path absolute"},
      {{at("a/1.txt"), at("a/1.txt") + std::string(1, '\0')},
       "strings passed to WinAPI cannot contain NULs"},
  };
  for (const Case& c : cases) {
    auto revealed = reveal_items_in_dir(launcher, c.paths);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error(), c.error);
  }
  EXPECT_TRUE(launcher.calls().empty());

  const std::string root = scratch.path().root_path().make_preferred().string();
  auto rooted = reveal_items_in_dir(launcher, {at("a/1.txt"), root});
  ASSERT_FALSE(rooted);
  EXPECT_EQ(rooted.error(), "Path doesn't have a parent: " + root);
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(Reveal, TheFirstFailingFolderEndsItAndEarlierFoldersStayShown) {
  launcher.unconvertible = at("b");
  auto revealed = reveal_items_in_dir(launcher, {at("a/1.txt"), at("b/3.txt"), at("a/2.txt")});
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error(), "Failed to convert path '" + at("b") + "' to ITEMIDLIST");
  EXPECT_EQ(launcher.calls(), (std::vector<std::string>{"show " + at("a") + ": " + at("a/1.txt") +
                                                        " " + at("a/2.txt")}));
}

TEST(OpenerHostEntry, OpensAPathWithoutAScopeAndDropsTheInAppBrowser) {
  RecordingLauncher launcher;
  EXPECT_TRUE(open_path(launcher, "/books/a b.pdf"));
  EXPECT_TRUE(open_path(launcher, "/books/a b.pdf", "inAppBrowser"));
  EXPECT_TRUE(open_path(launcher, "/books", "viewer"));
  auto refused = open_path(launcher, std::string("/books\0x", 8));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "strings passed to WinAPI cannot contain NULs");
  EXPECT_EQ(launcher.calls(),
            (std::vector<std::string>{"open /books/a b.pdf", "open /books/a b.pdf",
                                      "open /books with viewer"}));
}

}  // namespace
}  // namespace lumerik::plugins
