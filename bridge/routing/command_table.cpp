/*
 * Looks up commands by exact name and hands each call to its entry's handler; on() rewraps every
 * handler so that the call moves into a task on an executor.
 */
#include "bridge/routing/command_table.h"

#include <cstring>

#include "shell/try.h"

namespace lumerik::bridge {

// Parses the whole value as a tree first; the first non-string element fails the whole decode, so
// ["a", 1] fails with integer `1`, expected a string.
std::expected<std::vector<std::string>, std::string> ArgDecoder<std::vector<std::string>>::decode(
    const JsonText& value) {
  auto decoded = LUMERIK_TRY(decode_value<boost::json::value>(value));
  const auto* array = decoded.if_array();
  if (!array) return std::unexpected(invalid_type(describe(decoded), "a sequence"));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    if (!text) return std::unexpected(invalid_type(describe(element), "a string"));
    out.emplace_back(*text);
  }
  return out;
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    // Comparing sizes first keeps memcmp within both names; when two entries share a name, the
    // earliest one wins.
    if (entry.name.size() == name.size() &&
        std::memcmp(entry.name.data(), name.data(), name.size()) == 0)
      return &entry;
  }
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

bool CommandTable::handle(Invoke& invoke) const {
  const CommandEntry* entry = find(invoke.request.cmd);
  if (!entry) return false;
  entry->handler(invoke);
  return true;
}

CommandTable CommandTable::on(TaskExecutor executor) && {
  for (auto& entry : entries_) {
    entry.handler = [executor, handler = std::move(entry.handler)](Invoke& invoke) {
      // Each call copies the handler into its task and moves the Invoke out, so the caller's
      // Invoke must not be used afterwards.
      executor([handler, call = std::move(invoke)]() mutable { handler(call); });
    };
  }
  return std::move(*this);
}

}  // namespace lumerik::bridge
