/*
 * Tests check the configuration compiled into the program and the version parsing behind
 * package_info. compiled_config() describes a development build that loads its page from dev_url.
 * Given embedded files, it instead loads from its own scheme and keeps the files as assets, with
 * all else unchanged.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include "app/semver.h"
#include "bridge/access/acl.h"

namespace lumerik::app {
namespace {

TEST(Config, CompiledInValues) {
  Config config = compiled_config();
  EXPECT_EQ(config.product_name, "Lumerik Studio");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.identifier, "com.quillstack.lumerikstudio");
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0], main_window_entry());
  EXPECT_EQ(config.windows[0].label, "main");
  // Every security setting is left at its default.
  EXPECT_FALSE(config.global_api_object);
  EXPECT_EQ(config.security, SecurityConfig{});
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_FALSE(config.security.capabilities);
  // The test programs are development builds: they carry no user interface.
  ASSERT_TRUE(config.dev_url);
  EXPECT_EQ(config.dev_url->buffer(), "http://localhost:1420/");
  EXPECT_EQ(config.dev_url->port_number(), 1420);
  // With no embedded assets, app_url is the development URL.
  EXPECT_EQ(config.app_url(), *config.dev_url);
  EXPECT_TRUE(config.assets.empty());
  EXPECT_EQ(config.frontend_dist, "../dist");
  // Every plugin's set-up gets JSON null.
  for (std::string_view plugin : {"opener", "path", "window", "__SHELL_CHANNEL__"}) {
    EXPECT_TRUE(config.plugin_config(plugin).is_null()) << plugin;
  }
  config.plugins["opener"] = {{"a", 1}};
  EXPECT_EQ(config.plugin_config("opener").at("a"), 1);
}

TEST(Config, ABuildCarryingItsUserInterfaceLoadsItFromItsOwnScheme) {
  static constexpr char page[] = "<p>";
  // An EmbeddedFile gives a name and a begin and end pointer. page + 3 covers the three characters
  // without the terminator.
  static constexpr EmbeddedFile files[] = {{"index.html", page, page + 3}};
  Config config = compiled_config(files);
  EXPECT_FALSE(config.dev_url);
  EXPECT_EQ(config.app_url().buffer(), "http://shell.localhost/");
  // The assets view points at the very array passed in.
  EXPECT_EQ(config.assets.data(), files);
  // Everything else is the same build.
  EXPECT_EQ(config.windows, compiled_config({}).windows);
  EXPECT_EQ(config.identifier, compiled_config({}).identifier);
}

TEST(Config, AccessControlJudgesOriginsByTheConfiguredUrl) {
  // The access data's own idea of the application URL must not drift from the configuration.
  EXPECT_EQ(compiled_config({}).app_url().buffer(), bridge::compiled_app_url);
}

TEST(Config, PackageInformation) {
  auto info = package_info(compiled_config());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->name, "Lumerik Studio");
  EXPECT_EQ(info->package_name, "lumerik-generator");
  EXPECT_EQ(info->version, (SemVer{1, 0, 0, {}, {}}));

  Config broken = compiled_config();
  // Two parts instead of three is refused with a reason rather than a partial version.
  broken.version = "1.0";
  auto refused = package_info(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid semantic version `1.0`: expected three numbers separated by dots");
}

TEST(SemVer, ParsesStrictly) {
  struct Good {
    std::string_view text;
    SemVer version;
  };
  // Each good case must also print back exactly as written, so leading zeros in build metadata
  // such as 007 are kept.
  for (const Good& c : std::vector<Good>{
           {"1.0.0", {1, 0, 0, {}, {}}},
           {"0.0.0", {0, 0, 0, {}, {}}},
           {"10.20.30", {10, 20, 30, {}, {}}},
           {"18446744073709551615.0.1", {18446744073709551615u, 0, 1, {}, {}}},
           {"1.2.3-alpha.1", {1, 2, 3, {"alpha", "1"}, {}}},
           {"1.2.3-0a.x-y", {1, 2, 3, {"0a", "x-y"}, {}}},
           {"1.2.3+build.007", {1, 2, 3, {}, {"build", "007"}}},
           {"1.2.3-rc.1+exp.sha.5114f85", {1, 2, 3, {"rc", "1"}, {"exp", "sha", "5114f85"}}},
       }) {
    auto version = SemVer::parse(c.text);
    ASSERT_TRUE(version) << c.text << ": " << version.error();
    EXPECT_EQ(*version, c.version) << c.text;
    EXPECT_EQ(version->to_string(), c.text);
  }
  // Rejected are leading zeros in numeric parts and numeric prerelease identifiers, empty parts,
  // surrounding spaces, a second plus, underscores and non-ASCII characters.
  for (std::string_view text :
       {"",           "1",        "1.0",       "1.0.0.0",   "01.0.0",
        "1.00.0",     "1.0.00",   "v1.0.0",    " 1.0.0",    "1.0.0 ",
        "1..0",       "1.0.-1",   "1.0.x",     "1.0.0-",    "1.0.0+",
        "1.0.0-a..b", "1.0.0-01", "1.0.0-a_b", "1.0.0+a+b", "18446744073709551616.0.0",
        "1.0.0-é"}) {
    auto version = SemVer::parse(text);
    ASSERT_FALSE(version) << text;
    EXPECT_TRUE(version.error().starts_with("invalid semantic version `")) << text;
  }
}

}  // namespace
}  // namespace lumerik::app
