/*
 * Plays the engine and the page for tests. Evaluated scripts are appended to scripts_ under
 * mutex_, and changed_ wakes wait_for_scripts. document_ counts top-level documents;
 * begin_document, announce_document and document_marked advance it under the lock, then call the
 * new_document handler outside it. A scheme request goes to the first handler registered for its
 * scheme, whose responder fills a shared RecordedResponse. Failure handling (reload,
 * show_document, the wait-or-reload question) is only counted or stored, for a test to inspect or
 * answer.
 */
#include "shell/headless/webview.h"

namespace lumerik::shell::headless {

void RecordedResponse::record(SchemeResponse response) {
  {
    std::lock_guard lock(mutex_);
    // Every call is counted, but response_ keeps only the last, so a second answer overwrites the
    // first while answers() becomes 2.
    ++answers_;
    response_ = std::move(response);
  }
  changed_.notify_all();
}

int RecordedResponse::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

std::optional<SchemeResponse> RecordedResponse::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Once any answer has come, this returns at once on every later call; nullopt means none came
  // within the timeout.
  if (!changed_.wait_for(lock, timeout, [&] { return answers_ > 0; })) return std::nullopt;
  return response_;
}

HeadlessWebView::HeadlessWebView(std::string label, std::string window_label,
                                 WebViewHandlers handlers)
    : label_(std::move(label)),
      window_label_(std::move(window_label)),
      handlers_(std::move(handlers)) {}

void HeadlessWebView::evaluate_script(std::string script) {
  {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  changed_.notify_all();
}

void HeadlessWebView::evaluate_script_in(DocumentId document, std::string script) {
  {
    // Under the lock that begin_document takes too: a script is either recorded before the
    // new document comes or dropped.
    std::lock_guard lock(mutex_);
    // A script for an older document, such as 3 after begin_document made it 4, is dropped without
    // waking any waiter.
    if (document != document_.load()) return;
    scripts_.push_back(std::move(script));
  }
  changed_.notify_all();
}

void HeadlessWebView::begin_document() {
  {
    std::lock_guard lock(mutex_);
    ++document_;
    marks_.unmarked();
  }
  // Called after the lock is released: the handler may call evaluate_script_in, which takes the
  // non-recursive mutex_.
  if (handlers_.new_document) handlers_.new_document();
}

void HeadlessWebView::announce_document(const std::string& mark, bool restored) {
  {
    std::lock_guard lock(mutex_);
    // When marks_ refuses the announcement, the document id stays and the handler is not called.
    if (!marks_.announce({mark, restored})) return;
    ++document_;
  }
  if (handlers_.new_document) handlers_.new_document();
}

std::optional<DocumentId> HeadlessWebView::document_marked(const std::string& mark) {
  DocumentId document = 0;
  {
    std::lock_guard lock(mutex_);
    // gone yields nullopt; current yields the current id without calling the handler; begins
    // advances document_ and returns the new id after the handler ran.
    switch (marks_.call(mark)) {
      case DocumentMarks::Call::gone:
        return std::nullopt;
      case DocumentMarks::Call::current:
        return document_.load();
      case DocumentMarks::Call::begins:
        document = ++document_;
        break;
    }
  }
  if (handlers_.new_document) handlers_.new_document();
  return document;
}

std::vector<std::string> HeadlessWebView::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::vector<std::string> HeadlessWebView::wait_for_scripts(
    std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // wait_for also returns on timeout, so the result may hold fewer than `count` scripts; the
  // caller checks the size.
  changed_.wait_for(lock, timeout, [&] { return scripts_.size() >= count; });
  return scripts_;
}

void HeadlessWebView::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::shared_ptr<const RecordedResponse> HeadlessWebView::send_scheme_request(
    const std::string& scheme, SchemeRequest request) {
  auto record = std::make_shared<RecordedResponse>();
  // With no handler for `scheme`, the record is never filled: answers() stays 0 and wait() times
  // out with nullopt.
  for (auto& [name, handler] : handlers_.schemes) {
    if (name != scheme) continue;
    // The responder shares ownership of the record, so it stays valid when answered later from
    // another thread.
    handler(std::move(request),
            [record](SchemeResponse response) { record->record(std::move(response)); });
    break;
  }
  return record;
}

void HeadlessWebView::post_message(const std::string& document_url, std::string message) {
  if (handlers_.posted_message) handlers_.posted_message(document_url, std::move(message));
}

void HeadlessWebView::fail_process(const ProcessFailure& failure) {
  if (handlers_.process_failed) handlers_.process_failed(failure);
  // The host is told first, then a new document begins; other failure kinds leave the document id
  // as it is.
  if (failure.kind == ProcessFailureKind::browser_exited) begin_document();
}

void HeadlessWebView::reload() {
  ++reloads_;
  begin_document();
}

void HeadlessWebView::show_document(std::string html) {
  shown_document_ = std::move(html);
  ++documents_shown_;
  begin_document();
}

void HeadlessWebView::ask_wait_or_reload(std::function<void(bool reload)> answer) {
  question_ = std::move(answer);
}

void HeadlessWebView::withdraw_question() {
  question_ = nullptr;
}

void HeadlessWebView::answer_question(bool reload) {
  // Taken out before the call, and question_ set to null explicitly, so question_open() is false
  // during the answer and a question asked from inside it is kept.
  auto answer = std::move(question_);
  question_ = nullptr;
  if (answer) answer(reload);
}

}  // namespace lumerik::shell::headless
