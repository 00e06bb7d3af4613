/*
 * Tests that parse_scheme_request turns a scheme request into an invoke request, or reports the
 * first check it fails, and that scheme_response and finish_scheme_response carry the outcome in
 * headers. good_request builds one request that passes every check. edited copies it and replaces
 * or removes headers, matching names without regard to case. failure reduces a parse to its error
 * text or to "(parsed)". Each case changes only the headers it names, so an expected error string
 * pins both the failing check and the order in which the checks run.
 */
#include "bridge/channel/scheme_request.h"

#include <gtest/gtest.h>

#include <boost/json/string.hpp>

namespace lumerik::bridge {
namespace {

// Sent as the Shell-Invoke-Key header and expected back unchanged as the parsed request's
// invoke_key.
constexpr std::string_view invoke_key = "0123456789abcdefghij";

// The baseline that parses: the percent-encoded URI path gives the command plugin:event|listen,
// callback 11 and error 22 come from the headers, and the application/json Content-Type makes the
// body JSON.
shell::SchemeRequest good_request() {
  return {
      .method = "POST",
      .uri = "http://ipc.localhost/plugin%3Aevent%7Clisten",
      .headers = {{"Content-Type", "application/json"},
                  {"Shell-Invoke-Key", std::string(invoke_key)},
                  {"Origin", "http://localhost:1420"},
                  {"Shell-Callback", "11"},
                  {"Shell-Error", "22"}},
      .body = R"({"event":"x"})",
  };
}

// A header edit: an absent value removes the header.
struct Edit {
  // Matched against existing header names ignoring ASCII case.
  std::string name;
  // Absent removes the header; present replaces it with this value.
  std::optional<std::string> value;
};

// Applies the edits in order to a fresh good_request. Each edit drops every header whose name
// matches, then appends the new value at the end. For example {"shell-callback", "+7"} removes
// Shell-Callback and adds shell-callback: +7, and later edits see that spelling.
shell::SchemeRequest edited(std::initializer_list<Edit> edits) {
  shell::SchemeRequest request = good_request();
  for (const auto& edit : edits) {
    shell::Headers kept;
    for (const auto& [name, value] : request.headers)
      if (!shell::equals_ignoring_ascii_case(name, edit.name)) kept.add(name, value);
    if (edit.value) kept.add(edit.name, *edit.value);
    request.headers = std::move(kept);
  }
  return request;
}

// Takes the request by value so each case parses its own copy. A success becomes the marker
// "(parsed)", so an unexpected pass compares unequal to every expected error text.
std::string failure(shell::SchemeRequest request) {
  auto parsed = parse_scheme_request(request);
  return parsed ? "(parsed)" : parsed.error();
}

// Each case breaks one or two headers of the good request, and the expected text belongs to
// whichever check fails first.
TEST(ParseSchemeRequest, ReportsTheFirstFailingCheck) {
  struct Case {
    std::initializer_list<Edit> edits;
    std::string_view error;
  } cases[] = {
      {{{"Content-Type", "application/json; charset=utf-8"}},
       "content type application/json; charset=utf-8 is not implemented"},
      {{{"Content-Type", "text/html"}}, "content type text/html is not implemented"},
      {{{"Content-Type", "Application/JSON"}}, "content type Application/JSON is not implemented"},
      {{{"Content-Type", "json"}}, "unknown content type"},
      {{{"Content-Type", ""}}, "unknown content type"},
      {{{"Shell-Invoke-Key", {}}}, "missing Shell-Invoke-Key header"},
      {{{"Shell-Invoke-Key", "k\x01"}}, "Shell invoke key header value must be a string"},
      {{{"Origin", {}}}, "missing Origin header"},
      {{{"Origin", "http://h\xC3\xA9"}}, "Origin header value must be a string"},
      {{{"Origin", "localhost:1420 x"}}, "Origin header is not a valid URL"},
      {{{"Origin", "null"}}, "Origin header is not a valid URL"},
      {{{"Origin", "/relative"}}, "Origin header is not a valid URL"},
      {{{"Shell-Callback", {}}}, "missing Shell-Callback header"},
      {{{"Shell-Callback", "\x7F"}}, "Shell callback header value must be a string"},
      {{{"Shell-Error", {}}}, "missing Shell-Error header"},
      {{{"Shell-Error", "\n"}}, "Shell error header value must be a string"},
      {{{"Shell-Error", "4294967296"}}, "Shell error header value must be a numeric string"},
      // The order decides which of several faults is named.
      {{{"Origin", {}}, {"Shell-Callback", {}}}, "missing Origin header"},
      {{{"Content-Type", "json"}, {"Shell-Invoke-Key", {}}}, "unknown content type"},
      {{{"Shell-Invoke-Key", {}}, {"Origin", {}}}, "missing Shell-Invoke-Key header"},
      {{{"Shell-Callback", "x"}, {"Shell-Error", {}}},
       "Shell callback header value must be a numeric string"},
      {{{"Shell-Error", "x"}, {"Content-Type", "text/html"}},
       "Shell error header value must be a numeric string"},
  };
  // Streaming the expected text identifies the failing row, since the loop keeps no index.
  for (const auto& c : cases) EXPECT_EQ(failure(edited(c.edits)), c.error) << c.error;

  // Each of these is refused as a callback number: empty, negative, a trailing letter, one past
  // 4294967295, a lone plus, and a leading space.
  for (std::string_view bad : {"", "-1", "7a", "4294967296", "+", " 7"})
    EXPECT_EQ(failure(edited({{"Shell-Callback", std::string(bad)}})),
              "Shell callback header value must be a numeric string")
        << bad;
}

// The extra header neither disturbs parsing nor is dropped. The five baseline headers plus X-Extra
// make six, and a lower-case lookup still finds it.
TEST(ParseSchemeRequest, BuildsTheInvokeRequest) {
  shell::SchemeRequest request = good_request();
  request.headers.add("X-Extra", "yes");
  auto parsed = parse_scheme_request(request);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:event|listen");
  EXPECT_EQ(parsed->callback, 11u);
  EXPECT_EQ(parsed->error, 22u);
  // The url comes from the Origin header, not from the request URI.
  EXPECT_EQ(parsed->url.buffer(), "http://localhost:1420");
  EXPECT_EQ(parsed->invoke_key, invoke_key);
  ASSERT_TRUE(std::holds_alternative<JsonText>(parsed->body));
  EXPECT_EQ(std::get<JsonText>(parsed->body).text(), R"({"event":"x"})");
  EXPECT_EQ(parsed->headers.size(), 6u);
  EXPECT_EQ(parsed->headers.find("x-extra"), "yes");
}

// Plus signs and leading zeros are accepted, and 4294967295 is the largest value taken. The
// lower-case header name also shows that edited replaced the original header.
TEST(ParseSchemeRequest, AcceptsNumbersWithPlusAndLeadingZeros) {
  for (auto [text, value] : {std::pair{"+7", 7u}, {"007", 7u}, {"4294967295", 4294967295u}}) {
    auto request = edited({{"shell-callback", text}});
    auto parsed = parse_scheme_request(request);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->callback, value);
  }
}

// Which alternative the body takes depends on Content-Type: no usable header gives raw Bytes, and
// application/json gives JsonText.
TEST(ParseSchemeRequest, BodyFollowsTheContentType) {
  {  // no content type at all: the bytes as they are
    auto request = edited({{"Content-Type", {}}});
    // The explicit length 3 keeps the embedded NUL, which would end a plain string literal.
    request.body = std::string("\0[x", 3);
    auto parsed = parse_scheme_request(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<Bytes>(parsed->body), std::string("\0[x", 3));
  }
  {  // a content type that is not visible ASCII counts as absent
    // A control byte makes the header count as absent, so the body stays raw bytes instead of
    // failing with a type error.
    auto request = edited({{"Content-Type", "application/json\x01"}});
    request.body = "not json";
    auto parsed = parse_scheme_request(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<Bytes>(parsed->body), "not json");
  }
  {  // JSON without content: the empty object
    auto request = good_request();
    // An empty JSON body is read as the text {}.
    request.body.clear();
    auto parsed = parse_scheme_request(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<JsonText>(parsed->body).text(), "{}");
  }
  {  // JSON that does not parse: the reader's text
    auto request = good_request();
    request.body = "{\"a\":";
    auto parsed = parse_scheme_request(request);
    ASSERT_FALSE(parsed);
    EXPECT_FALSE(parsed.error().empty());
    // The error is exactly what JsonText::parse reports for the same text, passed on unchanged.
    EXPECT_EQ(parsed.error(), JsonText::parse("{\"a\":").error());
  }
}

// Success and error both use status 200. The outcome travels in the Shell-Response header, and the
// content type follows the variant: OkJson and Err are JSON, OkBytes is octet-stream.
TEST(SchemeResponse, CarriesTheOutcome) {
  // Only the finished response is checked for the CORS headers, which let the page read
  // Shell-Response.
  auto ok = finish_scheme_response(scheme_response(OkJson{"[1]"}));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers.find("Shell-Response"), "ok");
  EXPECT_EQ(ok.headers.find("Content-Type"), "application/json");
  EXPECT_EQ(ok.body, "[1]");
  EXPECT_EQ(ok.headers.find("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(ok.headers.find("Access-Control-Expose-Headers"), "Shell-Response");

  auto bytes = scheme_response(OkBytes{std::string("\0\1", 2)});
  EXPECT_EQ(bytes.headers.find("Shell-Response"), "ok");
  EXPECT_EQ(bytes.headers.find("Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.body, std::string("\0\1", 2));

  // The error text is written as a JSON string, so its inner quotes come back escaped.
  auto err = scheme_response(Err{boost::json::string("no \"such\" file")});
  EXPECT_EQ(err.status, 200);
  EXPECT_EQ(err.headers.find("Shell-Response"), "error");
  EXPECT_EQ(err.headers.find("Content-Type"), "application/json");
  EXPECT_EQ(err.body, R"("no \"such\" file")");
}

}  // namespace
}  // namespace lumerik::bridge
