// Accelerator strings as pages write them, the entry texts and About box built from them, and
// menu icons scaled into premultiplied BGRA.

#include "shell/windows_rules/menu_text.h"

#include <gtest/gtest.h>

namespace lumerik::shell {
namespace {

struct AcceleratorCase {
  std::string_view input;
  std::string_view shown;  // as the menu shows it
  std::uint16_t key;       // virtual-key code
};

// Covers aliases (CmdOrCtrl, Option, Super), any letter case, spaces around parts,
// Key/Digit/Numpad names, and both "Plus" and a bare "+" mapping to 0xBB.
TEST(MenuText, AcceleratorsAreReadIntoKeyAndModifiers) {
  const AcceleratorCase cases[] = {
      {"CmdOrCtrl+S", "Ctrl+S", 'S'},
      {"commandorcontrol+shift+z", "Ctrl+Shift+Z", 'Z'},
      {"Control+Alt+Delete", "Ctrl+Alt+Del", 0x2E},
      {" Ctrl + Shift + k ", "Ctrl+Shift+K", 'K'},
      {"Option+Shift+KeyQ", "Alt+Shift+Q", 'Q'},
      {"Ctrl+Digit1", "Ctrl+1", '1'},
      {"Alt+0", "Alt+0", '0'},
      {"F5", "F5", 0x74},
      {"Shift+F24", "Shift+F24", 0x87},
      {"Ctrl+Plus", "Ctrl++", 0xBB},
      {"Ctrl++", "Ctrl++", 0xBB},
      {"+", "+", 0xBB},
      {"CmdOrCtrl+=", "Ctrl+=", 0xBB},
      {"CmdOrCtrl+-", "Ctrl+-", 0xBD},
      {"Ctrl+Comma", "Ctrl+,", 0xBC},
      {"Ctrl+/", "Ctrl+/", 0xBF},
      {"Ctrl+BracketLeft", "Ctrl+[", 0xDB},
      {"Alt+ArrowUp", "Alt+Up", 0x26},
      {"Ctrl+PageDown", "Ctrl+PgDn", 0x22},
      {"Escape", "Esc", 0x1B},
      {"Shift+Return", "Shift+Enter", 0x0D},
      {"Ctrl+Numpad7", "Ctrl+Num7", 0x67},
      {"Ctrl+NumpadAdd", "Ctrl+Num+", 0x6B},
      {"Super+Space", "Win+Space", 0x20},
      {"CTRL+shift+a", "Ctrl+Shift+A", 'A'},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.input);
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.error();
    EXPECT_EQ(accelerator_text(*parsed), c.shown) << c.input;
    EXPECT_EQ(parsed->key, c.key) << c.input;
  }
  // Modifiers may come in any order, and each sets its own flag.
  auto parsed = parse_accelerator("Shift+CmdOrCtrl+Alt+X");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->ctrl && parsed->alt && parsed->shift && !parsed->super);
}

// Errors are matched by substring, so only the quoted reason fragment has to appear in the
// message.
TEST(MenuText, BadAcceleratorsSayWhatIsWrong) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "has no key"},
      {"Ctrl+Shift", "has no key"},
      {"Ctrl+", "has an empty part"},
      {"Ctrl++S", "has an empty part"},
      {"++", "has an empty part"},
      {"Ctrl+A+B", "more than one key"},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F0", "unknown key"},
      {"Ctrl+Key1", "unknown key"},
      {"Ctrl+Hyper", "unknown key \"Hyper\""},
      {"Ctrl+é", "unknown key"},
  };
  for (const auto& [input, reason] : cases) {
    auto parsed = parse_accelerator(input);
    // The streamed message is evaluated only when the assertion fails, which is when parsed holds
    // a value, so the dereference is sound there.
    ASSERT_FALSE(parsed) << input << " was read as " << accelerator_text(*parsed);
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << input << ": " << parsed.error();
  }
}

// The tab and accelerator text are appended only when the accelerator parses. "Nope" fails to
// parse, and a Super combination parses but is still left off; both keep the plain label.
TEST(MenuText, EntryLabelsCarryOnlyAcceleratorsThatCanWork) {
  EXPECT_EQ(entry_label("&Save", std::string("CmdOrCtrl+S")), "&Save\tCtrl+S");
  EXPECT_EQ(entry_label("Open", std::nullopt), "Open");
  EXPECT_EQ(entry_label("Open", std::string("Ctrl+Nope")), "Open");
  EXPECT_EQ(entry_label("Search", std::string("Super+S")), "Search");
}

TEST(MenuText, AboutBoxListsWhatTheMetadataHas) {
  AboutMetadata about;
  EXPECT_EQ(about_title(about), "About");
  EXPECT_EQ(about_body(about), "");

  about.name = "Lumerik Studio";
  about.version = "1.0.0";
  about.short_version = "1.0";
  about.authors = std::vector<std::string>{"Ann", "Bo"};
  about.comments = "Books that turn.";
  about.copyright = "(c) 2026";
  about.license = "MIT";
  about.website = "https://example.org";
  about.website_label = "Home";
  EXPECT_EQ(about_title(about), "About Lumerik Studio");
  EXPECT_EQ(about_body(about),
            "Lumerik Studio 1.0.0 (1.0)\nBooks that turn.\n(c) 2026\nAuthors: Ann, Bo\n"
            "License: MIT\nHome: https://example.org");

  // Without a name the version stands alone, and without website_label the URL gets no prefix.
  AboutMetadata version_only;
  version_only.version = "2.0";
  version_only.website = "https://example.org";
  EXPECT_EQ(about_body(version_only), "2.0\nhttps://example.org");
}

// Output is BGRA, four bytes per pixel, with each colour multiplied by alpha / 255.
TEST(MenuText, IconsAreScaledByAreaAndPremultiplied) {
  // 2 x 2: opaque red, transparent green, half-transparent white, opaque blue.
  const RgbaImage image{2, 2, {255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 128, 0, 0, 255, 255}};
  // For the white pixel at half alpha, each channel is 255 * 128 / 255 = 128, so B, G, R and A all
  // read 128.
  const auto same = menu_icon_bgra(image, 2);
  ASSERT_EQ(same.size(), 16u);
  EXPECT_EQ((std::vector<std::uint8_t>(same.begin(), same.begin() + 4)),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ((std::vector<std::uint8_t>(same.begin() + 4, same.begin() + 8)),
            (std::vector<std::uint8_t>{0, 0, 0, 0}))
      << "a transparent pixel keeps no colour";
  EXPECT_EQ((std::vector<std::uint8_t>(same.begin() + 8, same.begin() + 12)),
            (std::vector<std::uint8_t>{128, 128, 128, 128}));

  // One pixel: the mean of the four, weighted by alpha.
  const auto one = menu_icon_bgra(image, 1);
  ASSERT_EQ(one.size(), 4u);
  EXPECT_EQ(one[3], 160);  // (255 + 0 + 128 + 255) / 4, rounded
  EXPECT_EQ(one[2], 96);   // red: (255 * 255 + 255 * 128) / 255 / 4, rounded
  EXPECT_EQ(one[0], 96);   // blue likewise
  EXPECT_EQ(one[1], 32);   // green: only the white pixel's 128 / 4

  // Upscaling repeats pixels.
  const auto big = menu_icon_bgra(image, 4);
  // At size 4 each source pixel fills a 2 x 2 block. Byte (y * 4 + x) * 4 + c holds channel c,
  // where 0 is blue and 2 is red.
  ASSERT_EQ(big.size(), 64u);
  EXPECT_EQ(big[4 * 1 + 2], 255);            // (1, 0) is still red
  EXPECT_EQ(big[(4 * 3 + 3) * 4 + 0], 255);  // (3, 3) is blue

  // A 2 x 2 image needs 16 bytes and only 3 are given, so the result is empty. A default image
  // likewise yields nothing.
  EXPECT_TRUE(menu_icon_bgra(RgbaImage{2, 2, {1, 2, 3}}, 2).empty()) << "short pixel data";
  EXPECT_TRUE(menu_icon_bgra(RgbaImage{}, 2).empty());
}

}  // namespace
}  // namespace lumerik::shell
