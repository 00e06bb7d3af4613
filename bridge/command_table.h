#pragma once
// The application's own commands (bare names such as save_file_text) as one table: each entry
// names its arguments in order with their kinds, so the table decodes them before the handler
// runs, and says how its success value is written.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/decode.h"
#include "bridge/reply.h"
#include "bridge/router.h"

namespace lumerik::bridge {

// The kind of an argument: text (a JSON string), text left in the body (a JSON string that the
// handler reads a piece at a time, for texts as large as a whole file) or a byte array (a JSON
// array of integers 0 to 255), possibly optional (absent or null gives no value).
struct ArgKind {
  enum class Base { kText, kTextSource, kBytes };
  Base base = Base::kText;
  bool optional = false;

  static constexpr ArgKind text() { return {Base::kText, false}; }
  static constexpr ArgKind text_source() { return {Base::kTextSource, false}; }
  static constexpr ArgKind bytes() { return {Base::kBytes, false}; }
  static constexpr ArgKind optional_of(ArgKind kind) { return {kind.base, true}; }
};

struct ArgSpec {
  std::string key;  // exact, case-sensitive
  ArgKind kind;
};

// The decoded arguments of one call, in the entry's order. Text and bytes are both held as
// std::string, text left in the body as a TextSource; an optional argument that was absent has
// no value.
class CommandArgs {
 public:
  explicit CommandArgs(std::vector<std::optional<std::string>> values,
                       std::vector<std::optional<TextSource>> sources = {})
      : values_(std::move(values)), sources_(std::move(sources)) {
    sources_.resize(values_.size());
  }
  std::size_t size() const { return values_.size(); }
  // A required argument (text or bytes).
  std::string& at(std::size_t index) { return *values_.at(index); }
  // An optional argument.
  std::optional<std::string>& optional(std::size_t index) { return values_.at(index); }
  // An argument of kind text_source(); no value when it is optional and was absent.
  std::optional<TextSource>& source(std::size_t index) { return sources_.at(index); }

 private:
  std::vector<std::optional<std::string>> values_;
  std::vector<std::optional<TextSource>> sources_;
};

// How a command's success value is written: a JSON string, or a JSON array of integers.
enum class ResultKind { kText, kByteArray };

// The reply of a table command: success with the entry's result kind, or an error text.
class CommandReply {
 public:
  CommandReply(ReplyHandle handle, ResultKind kind) : handle_(std::move(handle)), kind_(kind) {}
  // `value` is text for kText and bytes for kByteArray.
  void ok(std::string_view value) &&;
  void error_text(std::string_view text) && { std::move(handle_).error_text(text); }
  // For anything else; the handle is consumed by whatever replies through it.
  ReplyHandle& handle() { return handle_; }

 private:
  ReplyHandle handle_;
  ResultKind kind_;
};

using CommandHandler = std::function<void(CommandArgs& args, CommandReply reply)>;

struct CommandEntry {
  std::string name;
  std::vector<ArgSpec> args;
  CommandHandler handler;
  ResultKind result = ResultKind::kText;
};

class CommandTable {
 public:
  CommandTable() = default;
  explicit CommandTable(std::vector<CommandEntry> entries) : entries_(std::move(entries)) {}
  void add(CommandEntry entry) { entries_.push_back(std::move(entry)); }

  // The entry named exactly `name` (length, then bytes; no case folding or trimming).
  const CommandEntry* find(std::string_view name) const;

  // True when `invoke.request.cmd` names an entry: its arguments are decoded in order (the
  // first failure is replied at once and the handler does not run), then the handler replies.
  // False when no entry has that name; the call's reply handle is then untouched.
  bool handle(Invoke& invoke) const;

 private:
  std::vector<CommandEntry> entries_;
};

}  // namespace lumerik::bridge
