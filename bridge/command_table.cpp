/*
 * Runs table commands. handle finds the entry by exact name, decodes each argument in the entry's
 * order, replies with the first decode error, and otherwise calls the handler with the decoded
 * arguments and a reply that writes success in the entry's result kind.
 */
#include "bridge/command_table.h"

#include <cstring>

#include "bridge/json_write.h"

namespace lumerik::bridge {

// For kText the value is written as a JSON string, and for kByteArray as a JSON array of its
// bytes.
void CommandReply::ok(std::string_view value) && {
  std::string text = kind_ == ResultKind::kText ? json_string(value) : json_byte_array(value);
  std::move(handle_).ok_json(std::move(text));
}

// A linear scan, so the first entry with a matching name wins when names repeat.
const CommandEntry* CommandTable::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.name.size() == name.size() &&
        std::memcmp(entry.name.data(), name.data(), name.size()) == 0)
      return &entry;
  }
  return nullptr;
}

bool CommandTable::handle(Invoke& invoke) const {
  const CommandEntry* entry = find(invoke.request.cmd);
  if (!entry) return false;
  // Once an entry matches, the handle is taken from the invoke, and every path below replies
  // through it exactly once.
  ReplyHandle reply = std::move(invoke.reply);
  std::vector<std::optional<std::string>> values;
  std::vector<std::optional<TextSource>> sources(entry->args.size());
  values.reserve(entry->args.size());
  for (const auto& arg : entry->args) {
    if (arg.kind.base == ArgKind::Base::kTextSource) {
      std::expected<std::optional<TextSource>, std::string> source;
      if (arg.kind.optional)
        source = decode_arg<std::optional<TextSource>>(invoke, arg.key);
      else
        source = decode_arg<TextSource>(invoke, arg.key);
      if (!source) {
        std::move(reply).error_text(source.error());
        return true;
      }
      // `values.size()` is the index of the current argument, since each argument pushes exactly
      // one value. A text source therefore leaves an empty placeholder in `values`.
      sources[values.size()] = std::move(*source);
      values.emplace_back();
      continue;
    }
    std::expected<std::optional<std::string>, std::string> value;
    const bool text = arg.kind.base == ArgKind::Base::kText;
    if (arg.kind.optional) {
      value = text ? decode_arg<std::optional<std::string>>(invoke, arg.key)
                   : decode_arg<std::optional<ByteArray>>(invoke, arg.key);
    } else if (text) {
      value = decode_arg<std::string>(invoke, arg.key);
    } else {
      value = decode_arg<ByteArray>(invoke, arg.key);
    }
    if (!value) {
      std::move(reply).error_text(value.error());
      return true;
    }
    values.push_back(std::move(*value));
  }
  CommandArgs args(std::move(values), std::move(sources));
  entry->handler(args, CommandReply(std::move(reply), entry->result));
  return true;
}

}  // namespace lumerik::bridge
