#include "commands/application_commands.h"

#include <expected>
#include <string>
#include <utility>

#include "commands/file_commands.h"

namespace lumerik::commands {

namespace {

using bridge::ArgKind;
using bridge::CommandArgs;
using bridge::CommandReply;
using bridge::ResultKind;

void reply_with(std::expected<std::string, std::string> result, CommandReply reply) {
  if (result)
    std::move(reply).ok(*result);
  else
    std::move(reply).error_text(result.error());
}

}  // namespace

bridge::CommandTable application_commands() {
  const ArgKind text = ArgKind::text();
  return bridge::CommandTable({
      {"save_file_text",
       // The content may be a whole book: it goes from the body to the file a buffer at a
       // time, never held whole beside the body.
       {{"path", text}, {"content", ArgKind::text_source()}},
       [](CommandArgs& args, CommandReply reply) {
         bridge::TextSource& content = *args.source(1);
         reply_with(
             save_file_text(args.at(0),
                            [&](char* out, std::size_t room) { return content.read(out, room); }),
             std::move(reply));
       },
       ResultKind::kText},
      {"read_file_text",
       {{"path", text}},
       [](CommandArgs& args, CommandReply reply) {
         reply_with(read_file_text(args.at(0)), std::move(reply));
       },
       ResultKind::kText},
      {"save_file_bytes",
       {{"path", text}, {"data", ArgKind::bytes()}},
       [](CommandArgs& args, CommandReply reply) {
         auto result = save_file_bytes(args.at(0), args.at(1));
         // The bytes are written: let them go before the reply is built.
         std::string().swap(args.at(1));
         reply_with(std::move(result), std::move(reply));
       },
       ResultKind::kText},
      {"read_file_bytes",
       {{"path", text}},
       [](CommandArgs& args, CommandReply reply) {
         reply_with(read_file_bytes(args.at(0)), std::move(reply));
       },
       ResultKind::kByteArray},
      {"get_desktop_path",
       {},
       [](CommandArgs&, CommandReply reply) { std::move(reply).ok(get_desktop_path()); },
       ResultKind::kText},
  });
}

}  // namespace lumerik::commands
