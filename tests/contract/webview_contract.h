#pragma once
// The order in which a backend's web view runs the scripts that the portable core queues
// (shell/webview.h), written once and run over each backend built on the platform. A layer
// instantiates the suite with a maker per backend; the test runs on the main thread:
//
//   struct Maker {
//     // Why this backend cannot run here (the test is skipped then), or none.
//     std::optional<std::string> unavailable();
//     // The one web view of the test, once its first document has come.
//     std::expected<shell::WebViewPtr, std::string> create();
//     // A script that, when it runs, reports `name`.
//     std::string reporting(const std::string& name);
//     // The engine replaces the top-level document; returns once the web view counts it.
//     void begin_document();
//     // Waits (bounded) until `count` reports came, and returns all of them in order.
//     std::vector<std::string> reports(std::size_t count);
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessWebView, WebViewContract, ::testing::Types<Maker>);
//
// Include this header from one source file of a test program only.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/webview.h"

namespace lumerik::shell::contract {

template <class Maker>
class WebViewContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = maker_.unavailable()) GTEST_SKIP() << *reason;
    auto made = maker_.create();
    ASSERT_TRUE(made) << made.error();
    webview_ = *made;
  }

  Maker maker_;
  WebViewPtr webview_;
};

TYPED_TEST_SUITE_P(WebViewContract);

// Scripts queued from several threads run in the one order in which they were queued:
// queuing takes a ticket under a lock, so that order is known across threads.
TYPED_TEST_P(WebViewContract, ScriptsFromSeveralThreadsRunInQueuingOrder) {
  constexpr int threads = 4, per_thread = 100;
  std::mutex queuing;
  int next_ticket = 0;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        std::lock_guard lock(queuing);
        this->webview_->evaluate_script(this->maker_.reporting(std::to_string(next_ticket++)));
      }
    });
  for (auto& sender : senders) sender.join();

  const auto reports = this->maker_.reports(threads * per_thread);
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(threads * per_thread));
  for (std::size_t i = 0; i < reports.size(); ++i) ASSERT_EQ(reports[i], std::to_string(i));
}

// A script bound to a document runs in that document, in order with the others; once another
// document has come, it is dropped, while a script for whichever document is current runs.
TYPED_TEST_P(WebViewContract, ScriptsOfADocumentRunOnlyInThatDocument) {
  WebView& webview = *this->webview_;
  auto& maker = this->maker_;
  const DocumentId first = webview.document();
  const WebViewPtr bound = current_document(this->webview_);
  EXPECT_EQ(bound->document(), first);

  webview.evaluate_script_in(first, maker.reporting("first a"));
  webview.evaluate_script(maker.reporting("any b"));
  bound->evaluate_script(maker.reporting("first c"));
  EXPECT_EQ(maker.reports(3), (std::vector<std::string>{"first a", "any b", "first c"}));

  maker.begin_document();
  const DocumentId second = webview.document();
  EXPECT_GT(second, first);
  webview.evaluate_script_in(first, maker.reporting("first, too late"));
  bound->evaluate_script(maker.reporting("bound, too late"));
  webview.evaluate_script_in(second, maker.reporting("second d"));
  webview.evaluate_script(maker.reporting("any e"));
  EXPECT_EQ(maker.reports(5),
            (std::vector<std::string>{"first a", "any b", "first c", "second d", "any e"}));
}

REGISTER_TYPED_TEST_SUITE_P(WebViewContract, ScriptsFromSeveralThreadsRunInQueuingOrder,
                            ScriptsOfADocumentRunOnlyInThatDocument);

}  // namespace lumerik::shell::contract
