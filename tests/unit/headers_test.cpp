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

class NamedWebView : public WebView {
 public:
  NamedWebView(std::string label, int number) : label_(std::move(label)), id(number) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void evaluate_script(std::string) override {}
  DocumentId document() const override { return 0; }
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
