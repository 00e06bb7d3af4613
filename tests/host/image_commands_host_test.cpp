// The image plugin as the page reaches it: images made from pixels, read back, closed as
// resources, and the errors of what cannot be made.

#include <gtest/gtest.h>

#include <string>

#include "plugins/builtin/image_commands.h"
#include "tests/host/page_client.h"

namespace lumerik::app {
namespace {

using testing::Page;
using testing::run_page;

// "ok: {JSON}" or "error: {text}".
std::string outcome(Page& page, const std::string& plugin, const std::string& command,
                    const std::string& body) {
  // Gives "ok: " plus the answer's JSON on success. On failure it gives the error value's text
  // when that value is a JSON string, and the raw body otherwise.
  const auto answer = page.invoke(plugin, command, body);
  if (answer.ok) return "ok: " + answer.body;
  const auto error = answer.value();
  return "error: " + (error.is_string() ? std::string(error.as_string()) : answer.body);
}

TEST(ImageCommands, RoundTripThenCloseEndsTheImage) {
  shell::headless::HeadlessBackend backend;
  run_page(backend, compiled_config(), [](Page& page) {
    // The new image's resource id, turned back into text so it can be spliced into each later
    // body. A 2 x 1 image takes 2 * 4 = 8 RGBA bytes, which is exactly what is given.
    const auto rid = std::to_string(
        page.value("image", "new", R"({"rgba":[1,2,3,4,250,251,252,253],"width":2,"height":1})")
            .to_number<std::uint32_t>());
    EXPECT_EQ(outcome(page, "image", "rgba", R"({"rid":)" + rid + "}"),
              "ok: [1,2,3,4,250,251,252,253]");
    EXPECT_EQ(outcome(page, "image", "size", R"({"rid":)" + rid + "}"),
              R"(ok: {"width":2,"height":1})");

    // Closing answers null. After that, reading, sizing and closing the same id again all fail
    // with the one message built below.
    EXPECT_EQ(outcome(page, "resources", "close", R"({"rid":)" + rid + "}"), "ok: null");
    const std::string gone = "error: no resource with id " + rid;
    EXPECT_EQ(outcome(page, "image", "rgba", R"({"rid":)" + rid + "}"), gone);
    EXPECT_EQ(outcome(page, "image", "size", R"({"rid":)" + rid + "}"), gone);
    EXPECT_EQ(outcome(page, "resources", "close", R"({"rid":)" + rid + "}"), gone);

    struct Case {
      std::string command, body, answer;
    };
    // Both decoding commands answer with this constant, whatever bytes or path they are given.
    const std::string decoding = "error: " + std::string(plugins::image_decoding_unavailable);
    // Each case pairs a command and body with the full expected text. A 1 x 1 image needs 4 bytes,
    // so 3 are refused. The overflow case reports the pixel count 18446744065119617025 rather than
    // a byte total.
    const Case cases[] = {
        {"new", R"({"rgba":[1,2,3],"width":1,"height":1})",
         "error: an RGBA image of 1 x 1 pixels needs 4 bytes for each of its 1 pixels, but the "
         "data has 3 bytes"},
        // 2^32 - 1 squared pixels: the byte count does not fit in 64 bits.
        {"new", R"({"rgba":[1,2,3,4],"width":4294967295,"height":4294967295})",
         "error: an RGBA image of 4294967295 x 4294967295 pixels needs 4 bytes for each of its "
         "18446744065119617025 pixels, but the data has 4 bytes"},
        {"new", R"({"rgba":[],"width":0,"height":0})",
         "error: an image needs a width and a height of at least 1 pixel, not 0 x 0"},
        {"new", R"({"rgba":[1,2,3,4],"width":"1","height":1})",
         "error: invalid args `width` for command `new`: invalid type: string \"1\", expected "
         "u32"},
        {"new", R"({"width":1,"height":1})",
         "error: invalid args `rgba` for command `new`: command new missing required key rgba"},
        {"from_bytes", R"({"bytes":[137,80,78,71]})", decoding},
        {"from_path", R"({"path":"icon.png"})", decoding},
        {"from_path", R"({})",
         "error: invalid args `path` for command `from_path`: command from_path missing "
         "required key path"},
    };
    // On a mismatch the body is printed, so the failing case can be told apart from the others.
    for (const auto& c : cases)
      EXPECT_EQ(outcome(page, "image", c.command, c.body), c.answer) << c.body;
  });
}

}  // namespace
}  // namespace lumerik::app
