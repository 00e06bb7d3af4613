#pragma once
// The calls of each web view that have not been answered yet, so that they can all be answered
// at once when the page that made them is gone (its renderer or browser ended): none is left
// waiting for an answer that no command will send.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/routing/invoke.h"

namespace lumerik::bridge {

class CallsInFlight {
 public:
  CallsInFlight();

  // Wraps the responder of a call of the web view `label`: the call counts as in flight until
  // the wrapper answers or is destroyed. Any thread.
  Responder track(std::string label, Responder respond);

  // Answers every call of `label` still in flight with the error `text` (a JSON string); their
  // commands' own answers, when they come, go nowhere. Any thread. Returns how many there were.
  std::size_t fail(std::string_view label, std::string_view text);

  std::size_t count(std::string_view label) const;

  // The tracker's own records, shared with the responders it hands out.
  struct Call;
  struct Table;

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace lumerik::bridge
