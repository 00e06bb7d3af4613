#pragma once
// The in-memory web view: it records the scripts it is asked to evaluate, and lets a test act
// as the page, sending scheme requests and posting messages.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/document_mark.h"
#include "shell/scheme.h"
#include "shell/webview.h"

namespace lumerik::shell::headless {

// What the responder of one scheme request was called with. Filled from any thread.
class RecordedResponse {
 public:
  void record(SchemeResponse response);
  // How often the responder was called; exactly once when all is well.
  int answers() const;
  // The last answer; waits up to `timeout` for one.
  std::optional<SchemeResponse> wait(
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int answers_ = 0;
  SchemeResponse response_;
};

class HeadlessWebView final : public WebView {
 public:
  HeadlessWebView(std::string label, std::string window_label, WebViewHandlers handlers = {});

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  void evaluate_script(std::string script) override;
  DocumentId document() const override { return document_.load(); }
  // Recorded like evaluate_script while `document` is current; dropped otherwise.
  void evaluate_script_in(DocumentId document, std::string script) override;

  // The document of a keyed call by its mark, as every backend binds it (DocumentMarks).
  std::optional<DocumentId> document_marked(const std::string& mark) override;

  // Acts as the engine: a new top-level document replaces the current one (a navigation or a
  // reload), and the new-document handler is told.
  void begin_document();
  // Acts as the engine that hears a document announce its mark: as it starts, or as it comes
  // back from the back/forward cache (`restored`). A document not current before replaces the
  // current one, as begin_document does.
  void announce_document(const std::string& mark, bool restored = false);

  // The scripts evaluated so far, in order.
  std::vector<std::string> scripts() const;
  // Waits until at least `count` scripts were evaluated or the timeout passed.
  std::vector<std::string> wait_for_scripts(std::size_t count,
                                            std::chrono::milliseconds timeout) const;
  void clear_scripts();

  // What the web view was created with.
  void set_created_with(std::string url, std::vector<InitScript> init_scripts) {
    url_ = std::move(url);
    init_scripts_ = std::move(init_scripts);
  }
  const std::string& url() const { return url_; }
  const std::vector<InitScript>& init_scripts() const { return init_scripts_; }

  // Acts as the page. The returned record fills in when the host answers (from any thread).
  std::shared_ptr<const RecordedResponse> send_scheme_request(const std::string& scheme,
                                                              SchemeRequest request);
  void post_message(const std::string& document_url, std::string message);

  // Acts as the engine whose process failed: the host is told, main thread. A browser that is
  // gone (browser_exited) is replaced at once and the page loads in the new one, as a backend
  // does.
  void fail_process(const ProcessFailure& failure);

  // What the host did about failures. Main thread.
  void reload() override;
  void show_document(std::string html) override;
  void ask_wait_or_reload(std::function<void(bool reload)> answer) override;
  void withdraw_question() override;
  int reloads() const { return reloads_; }
  // The last document shown in place of the page; empty when none was.
  const std::string& shown_document() const { return shown_document_; }
  int documents_shown() const { return documents_shown_; }
  bool question_open() const { return static_cast<bool>(question_); }
  // The user answers the open question. Main thread.
  void answer_question(bool reload);

 private:
  std::string label_;
  std::string window_label_;
  WebViewHandlers handlers_;
  std::string url_;
  std::vector<InitScript> init_scripts_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> scripts_;
  std::atomic<DocumentId> document_{0};
  int reloads_ = 0;
  std::string shown_document_;
  int documents_shown_ = 0;
  std::function<void(bool)> question_;
  DocumentMarks marks_;  // under mutex_
};

}  // namespace lumerik::shell::headless
