// The asset scheme's answers, on a user interface embedded from tests/unit/ui by the same
// build step that embeds the product's (cmake/embed_ui.cmake).

#include "app/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumerik::app {

AssetTable fixture_ui();

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path fixture_folder = std::filesystem::path(LUMERIK_TEST_DIR) / "ui";

// What the build leaves out of the fixture: hidden names, and symbolic links to a file in the
// folder, to one outside it and to a folder. Named here rather than found: the Windows build's
// tests, under Wine, see a link as the file or folder it points to.
constexpr std::string_view left_out[] = {".env",      ".cache",      "docs/.index.html.swp",
                                         "linked.js", "outside.txt", "linked_docs"};

TEST(EmbeddedUi, CarriesEveryFileOfTheFolderByteForByteSortedByPath) {
  // Names are UTF-8 in the table, whatever the system's own encoding of file names.
  std::vector<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture_folder)) {
    const std::u8string u8name = entry.path().lexically_relative(fixture_folder).generic_u8string();
    const std::string name(u8name.begin(), u8name.end());
    if (entry.is_regular_file() && std::ranges::none_of(left_out, [&](std::string_view out) {
          return name == out || name.starts_with(std::string(out) + "/");
        }))
      on_disk.push_back(name);
  }
  std::ranges::sort(on_disk);

  std::vector<std::string> embedded;
  for (const EmbeddedFile& file : fixture_ui()) {
    embedded.emplace_back(file.path);
    EXPECT_EQ(file.bytes(),
              read_file(fixture_folder / std::u8string(file.path.begin(), file.path.end())))
        << file.path;
  }
  EXPECT_EQ(embedded, on_disk);
}

TEST(EmbeddedUi, LeavesOutHiddenNamesAndSymbolicLinks) {
  // A secret beside the built files, a tool's hidden folder, an editor's file and the links:
  // none is in the table, nor served.
  for (std::string_view name : {".env", ".cache/build.json", "docs/.index.html.swp", "linked.js",
                                "outside.txt", "linked_docs/index.html"}) {
    EXPECT_TRUE(std::filesystem::exists(fixture_folder / name)) << name << ": the fixture lacks it";
    EXPECT_EQ(std::ranges::find(fixture_ui(), name, &EmbeddedFile::path), fixture_ui().end())
        << name;
    const shell::SchemeResponse answer = asset_response("shell://localhost/" + std::string(name),
                                                        "http://shell.localhost/", fixture_ui());
    EXPECT_EQ(answer.bytes(), find_asset(fixture_ui(), "index.html")->bytes()) << name;
  }
}

TEST(AssetScheme, AnswersEachRequestWithTheFileItNames) {
  struct Case {
    std::string_view uri;
    std::string_view file;  // what answers
    std::string_view type;
  };
  for (const Case& c : std::vector<Case>{
           {"shell://localhost", "index.html", "text/html"},
           {"shell://localhost/", "index.html", "text/html"},
           {"shell://localhost/index.html", "index.html", "text/html"},
           {"shell://localhost/app.js?v=3#top", "app.js", "text/javascript"},
           {"shell://localhost/about", "about.html", "text/html"},
           {"shell://localhost/docs/", "docs/index.html", "text/html"},
           {"shell://localhost/docs", "docs/index.html", "text/html"},
           {"shell://localhost/docs/logo.PNG", "docs/logo.PNG", "image/png"},
           {"shell://localhost/caf%C3%A9.txt", "café.txt", "text/plain"},
           {"shell://localhost/empty.txt", "empty.txt", "text/plain"},
           // What the table lacks falls back to the page itself, as a single-page app expects.
           {"shell://localhost/no/such/route", "index.html", "text/html"},
           {"shell://localhost/missing.js", "index.html", "text/html"},
       }) {
    const shell::SchemeResponse answer =
        asset_response(c.uri, "http://shell.localhost/", fixture_ui());
    EXPECT_EQ(answer.status, 200) << c.uri;
    EXPECT_EQ(answer.headers.find("Content-Type"), c.type) << c.uri;
    EXPECT_EQ(answer.headers.find("Access-Control-Allow-Origin"), "http://shell.localhost")
        << c.uri;
    const EmbeddedFile* file = find_asset(fixture_ui(), c.file);
    ASSERT_NE(file, nullptr) << c.file;
    // The answer is the executable's own bytes, not a copy of them.
    EXPECT_EQ(answer.bytes().data(), file->begin) << c.uri;
    EXPECT_EQ(answer.bytes().size(), file->bytes().size()) << c.uri;
    EXPECT_TRUE(answer.body.empty()) << c.uri;
  }
}

TEST(AssetScheme, WithoutAPageAMissingFileGetsTheNotFoundAnswer) {
  static constexpr char script[] = "let x;";
  static constexpr EmbeddedFile files[] = {{"app.js", script, script + sizeof(script) - 1}};
  const shell::SchemeResponse found = asset_response("shell://localhost/app.js", "x", files);
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.bytes(), "let x;");

  for (AssetTable table : {AssetTable(files), AssetTable()}) {
    const shell::SchemeResponse missing =
        asset_response("shell://localhost/a/b.js?x=1", "http://localhost:1420/", table);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.headers.find("Content-Type"), "text/plain");
    EXPECT_EQ(missing.headers.find("Access-Control-Allow-Origin"), "http://localhost:1420");
    EXPECT_EQ(missing.bytes(), "asset not found: a/b.js");
  }
}

TEST(AssetScheme, ContentTypesComeFromTheFileName) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  for (const Case& c : std::vector<Case>{
           {"index.html", "text/html"},
           {"a/b/chunk-4f2a.mjs", "text/javascript"},
           {"style.CSS", "text/css"},
           {"fonts/inter.woff2", "font/woff2"},
           {"icons/mark.svg", "image/svg+xml"},
           {"module.wasm", "application/wasm"},
           {"app.js.map", "application/json"},
           {"manifest.webmanifest", "application/manifest+json"},
           {"LICENSE", "application/octet-stream"},
           {".gitignore", "application/octet-stream"},
           {"v1.2/README", "application/octet-stream"},
           {"archive.xyz", "application/octet-stream"},
           {"trailing.", "application/octet-stream"},
       }) {
    EXPECT_EQ(content_type(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace lumerik::app
