#include <gtest/gtest.h>

#include "shell/scheme.h"
#include "shell/webview.h"

namespace lumerik::shell {
namespace {

TEST(Headers, NamesMatchWithoutRegardToCase) {
  Headers headers{{"Content-Type", "application/json"}, {"shell-callback", "7"}};
  EXPECT_EQ(headers.find("content-type"), "application/json");
  EXPECT_EQ(headers.find("Shell-Callback"), "7");
  EXPECT_FALSE(headers.find("Shell-Error"));
  headers.set("CONTENT-TYPE", "text/plain");
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.find("Content-Type"), "text/plain");
}

// A body larger than the web view takes becomes the call's error, whole; one that fits is
// passed on untouched, also at the limit.
TEST(SchemeResponse, ABodyTooLargeForTheWebViewIsAnErrorNeverCut) {
  const Headers answered{{"Shell-Response", "ok"},
                         {"Content-Type", "application/octet-stream"},
                         {"Access-Control-Allow-Origin", "*"},
                         {"Access-Control-Expose-Headers", "Shell-Response"}};
  SchemeResponse fits{
      .status = 200, .headers = answered, .body = std::string(16, 'b'), .static_body = {}};
  SchemeResponse kept = fit_body(fits, 16);
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, fits.body);
  EXPECT_EQ(kept.headers.size(), 4u);

  static constexpr std::string_view carried = "0123456789abcdefg";  // 17 bytes
  for (SchemeResponse large :
       {SchemeResponse{
            .status = 200, .headers = answered, .body = std::string(17, 'b'), .static_body = {}},
        SchemeResponse{.status = 200, .headers = answered, .body = {}, .static_body = carried}}) {
    SchemeResponse failure = fit_body(std::move(large), 16);
    EXPECT_EQ(failure.status, 500);
    EXPECT_EQ(failure.bytes(), "response body too large for the web view");
    EXPECT_EQ(failure.headers.find("Content-Type"), "text/plain");
    EXPECT_FALSE(failure.headers.find("Shell-Response"));  // read as the call's error
    EXPECT_EQ(failure.headers.find("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(failure.headers.find("Access-Control-Expose-Headers"), "Shell-Response");
  }
}

// A web view that reads answers from memory streams: an owned body larger than a stream holds
// becomes the call's error; one at the limit, and bytes carried in the executable (read where
// they are, whatever their size), go as they are.
TEST(SchemeResponse, AMemoryStreamTakesOwnedBodiesUpToItsSize) {
  static constexpr std::string_view carried = "0123456789abcdefg";  // 17 bytes
  struct Case {
    SchemeResponse response;
    int status;
    std::string_view bytes;
  };
  const Case cases[] = {
      {{.status = 200, .headers = {}, .body = std::string(17, 'b'), .static_body = {}},
       500,
       "response body too large for the web view"},
      {{.status = 200, .headers = {}, .body = std::string(16, 'b'), .static_body = {}},
       200,
       "bbbbbbbbbbbbbbbb"},
      {{.status = 200, .headers = {}, .body = {}, .static_body = carried}, 200, carried},
  };
  for (const Case& c : cases) {
    const SchemeResponse fitted = fit_memory_stream(c.response, 16);
    EXPECT_EQ(fitted.status, c.status) << c.bytes;
    EXPECT_EQ(fitted.bytes(), c.bytes);
  }
}

class NamedWebView : public WebView {
 public:
  NamedWebView(std::string label, int number) : label_(std::move(label)), id(number) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void evaluate_script(std::string) override {}
  DocumentId document() const override { return 0; }
  std::optional<DocumentId> document_marked(const std::string&) override { return document(); }
  void evaluate_script_in(DocumentId, std::string) override {}
  std::string label_;
  int id;
};

TEST(WebViewRegistry, OneWebViewPerLabel) {
  WebViewRegistry registry;
  registry.add(std::make_shared<NamedWebView>("main", 1));
  registry.add(std::make_shared<NamedWebView>("other", 2));
  registry.add(std::make_shared<NamedWebView>("main", 3));
  ASSERT_EQ(registry.all().size(), 2u);
  EXPECT_EQ(static_cast<NamedWebView&>(*registry.find("main")).id, 3);
  EXPECT_TRUE(registry.remove("main"));
  EXPECT_FALSE(registry.find("main"));
  EXPECT_FALSE(registry.remove("main"));
}

}  // namespace
}  // namespace lumerik::shell
