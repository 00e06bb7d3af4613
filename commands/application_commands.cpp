#include "commands/application_commands.h"

#include <expected>
#include <string>
#include <utility>

#include "commands/file_commands.h"
#include "shell/try.h"

namespace lumerik::commands {

namespace {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace

bridge::CommandTable application_commands() {
  using bridge::command;
  return bridge::CommandTable({
      // The content may be a whole book: it goes from the body to the file a buffer at a time,
      // never held whole beside the body.
      command("save_file_text", {"path", "content"},
              [](std::string path, bridge::TextSource content) -> Result<std::string> {
                return save_file_text(
                    path, [&](char* out, std::size_t room) { return content.read(out, room); });
              }),
      command("read_file_text", {"path"},
              [](std::string path) -> Result<std::string> { return read_file_text(path); }),
      // The bytes are a parameter of their own: they are let go when the file is written,
      // before the reply is built.
      command("save_file_bytes", {"path", "data"},
              [](std::string path, bridge::JsonBytes data) -> Result<std::string> {
                return save_file_bytes(path, data.bytes);
              }),
      command("read_file_bytes", {"path"},
              [](std::string path) -> Result<bridge::JsonBytes> {
                auto bytes = LUMERIK_TRY(read_file_bytes(path));
                return bridge::JsonBytes{std::move(bytes)};
              }),
      command("get_desktop_path", [] { return get_desktop_path(); }),
  });
}

}  // namespace lumerik::commands
