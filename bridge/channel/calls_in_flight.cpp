#include "bridge/channel/calls_in_flight.h"

#include <boost/json/string.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace lumerik::bridge {

// One call's responder; whoever takes it first (the command's answer or a failure) answers.
struct CallsInFlight::Call {
  std::mutex mutex;
  std::optional<Responder> respond;

  std::optional<Responder> take() {
    std::lock_guard lock(mutex);
    std::optional<Responder> taken = std::move(respond);
    respond.reset();
    return taken;
  }
};

struct CallsInFlight::Table {
  mutable std::mutex mutex;
  std::uint64_t next_id = 1;
  // By web view label, then by the order in which the calls came.
  std::map<std::string, std::map<std::uint64_t, std::shared_ptr<Call>>, std::less<>> calls;

  void erase(const std::string& label, std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto view = calls.find(label);
    if (view == calls.end()) return;
    view->second.erase(id);
    if (view->second.empty()) calls.erase(view);
  }
};

namespace {

// The responder handed on in place of the call's own: leaves the table when it answers or is
// dropped, so that the table holds only the calls still waiting.
class TrackedResponder {
 public:
  TrackedResponder(std::weak_ptr<CallsInFlight::Table> table,
                   std::shared_ptr<CallsInFlight::Call> call, std::string label, std::uint64_t id)
      : table_(std::move(table)), call_(std::move(call)), label_(std::move(label)), id_(id) {}
  TrackedResponder(TrackedResponder&& other) noexcept = default;
  TrackedResponder& operator=(TrackedResponder&&) = delete;
  ~TrackedResponder() { leave(); }

  void operator()(InvokeResponse response) {
    if (!call_) return;
    auto respond = call_->take();
    leave();
    if (respond) (*respond)(std::move(response));
  }

 private:
  void leave() {
    if (!call_) return;
    if (auto table = table_.lock()) table->erase(label_, id_);
    call_.reset();
  }

  std::weak_ptr<CallsInFlight::Table> table_;
  std::shared_ptr<CallsInFlight::Call> call_;
  std::string label_;
  std::uint64_t id_;
};

}  // namespace

CallsInFlight::CallsInFlight() : table_(std::make_shared<Table>()) {}

Responder CallsInFlight::track(std::string label, Responder respond) {
  auto call = std::make_shared<Call>();
  call->respond.emplace(std::move(respond));
  std::uint64_t id = 0;
  {
    std::lock_guard lock(table_->mutex);
    id = table_->next_id++;
    table_->calls[label].emplace(id, call);
  }
  return TrackedResponder(table_, std::move(call), std::move(label), id);
}

std::size_t CallsInFlight::fail(std::string_view label, std::string_view text) {
  std::map<std::uint64_t, std::shared_ptr<Call>> calls;
  {
    std::lock_guard lock(table_->mutex);
    auto view = table_->calls.find(label);
    if (view == table_->calls.end()) return 0;
    calls = std::move(view->second);
    table_->calls.erase(view);
  }
  // Answered outside the table's lock: a responder may take locks of its own.
  std::size_t failed = 0;
  for (auto& [id, call] : calls) {
    if (auto respond = call->take()) {
      (*respond)(Err{boost::json::string(text)});
      ++failed;
    }
  }
  return failed;
}

std::size_t CallsInFlight::count(std::string_view label) const {
  std::lock_guard lock(table_->mutex);
  auto view = table_->calls.find(label);
  return view == table_->calls.end() ? 0 : view->second.size();
}

}  // namespace lumerik::bridge
