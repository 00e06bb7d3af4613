// The Windows installer's script against the program's own tables: it looks for the WebView2
// runtime in the places where the program's runtime discovery looks, and offers the download
// page that the program's missing-runtime dialog names.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/win32/missing_runtime.h"
#include "shell/windows_rules/runtime_discovery.h"

namespace lumerik::shell {
namespace {

std::string narrow(std::wstring_view text) {
  return {text.begin(), text.end()};
}  // ASCII

std::string installer_script() {
  std::ifstream in(std::filesystem::path(LUMERIK_TEST_DIR) /
                   "../../packaging/windows/NSIS.template.in");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Installer, LooksForTheRuntimeWhereTheProgramDoes) {
  const std::string script = installer_script();
  ASSERT_FALSE(script.empty());
  std::size_t places = 0;
  for (auto channel : {ReleaseChannel::stable, ReleaseChannel::beta, ReleaseChannel::dev,
                       ReleaseChannel::canary}) {
    for (const RuntimeRegistration& registration : runtime_registrations(channel)) {
      const RegistryValue& value = registration.version;
      EXPECT_EQ(value.name, L"pv");  // the value the script's macro reads
      const std::string line = std::string("!insertmacro RUNTIME_REGISTERED ") +
                               (value.root == RegistryRoot::local_machine ? "HKLM" : "HKCU") +
                               " \"" + narrow(value.key) + "\"";
      EXPECT_EQ(count(script, line), 1u) << "the installer does not look at " << line;
      ++places;
    }
  }
  EXPECT_EQ(count(script, "!insertmacro RUNTIME_REGISTERED "), places)
      << "places the program never looks at";
  EXPECT_EQ(count(script, "\"" + narrow(win32::webview2_download_url) + "\""), 1u);
}

}  // namespace
}  // namespace lumerik::shell
