#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/scheme.h"

namespace lumerik::shell {
namespace {

// The only names the reverse mappings may return; other.localhost fails because other is not
// listed.
const std::vector<std::string> registered = {"ipc", "shell"};

TEST(SchemeUrl, SchemeUrlsTakeTheirHttpForm) {
  struct Case {
    const char* url;
    const char* scheme;
    bool https;
    const char* http;
  };
  // A URL of another scheme, or of a scheme whose name merely begins with the given one, comes
  // back unchanged. Path, query and fragment are kept.
  for (const Case& c : {
           Case{"shell://localhost/", "shell", false, "http://shell.localhost/"},
           Case{"ipc://localhost/cmd", "ipc", true, "https://ipc.localhost/cmd"},
           Case{"ipc://localhost/a?b#c", "ipc", false, "http://ipc.localhost/a?b#c"},
           Case{"http://localhost:1420/", "ipc", false, "http://localhost:1420/"},  // another
           Case{"ipcx://localhost/", "ipc", false, "ipcx://localhost/"},            // a longer name
       })
    EXPECT_EQ(scheme_to_http(c.url, c.scheme, c.https), c.http) << c.url;
}

TEST(SchemeUrl, HttpFormsGoBackToTheRegisteredSchemesOnly) {
  struct Case {
    const char* url;
    bool https;
    std::optional<std::string> scheme;
    // Empty by default, so rows that expect no result can leave it out.
    std::string uri = {};
  };
  for (const Case& c : {
           Case{"http://ipc.localhost/save_file_text?x=1", false, "ipc",
                "ipc://localhost/save_file_text?x=1"},
           Case{"http://ipc.localhost", false, "ipc", "ipc://localhost/"},
           Case{"http://ipc.localhost?x", false, "ipc", "ipc://localhost/?x"},
           Case{"http://shell.localhost/index.html#top", false, "shell",
                "shell://localhost/index.html#top"},
           Case{"https://ipc.localhost/a", true, "ipc", "ipc://localhost/a"},
           // The host in any case, the name as registered; the form's default port or none.
           Case{"HTTP://IPC.LocalHost/a", false, "ipc", "ipc://localhost/a"},
           Case{"http://ipc.localhost:80/a", false, "ipc", "ipc://localhost/a"},
           Case{"https://ipc.localhost:443/a", true, "ipc", "ipc://localhost/a"},
           Case{"http://ipc.localhost:8080/a", false, std::nullopt},
           Case{"https://ipc.localhost:80/a", true, std::nullopt},
           Case{"https://ipc.localhost/a", false, std::nullopt},  // the other form
           Case{"http://ipc.localhost/a", true, std::nullopt},
           Case{"http://ipc.localhostx/a", false, std::nullopt},  // another host
           Case{"http://ipc.localhost.example/a", false, std::nullopt},
           Case{"http://localhost/a", false, std::nullopt},        // no name
           Case{"http://.localhost/a", false, std::nullopt},       // an empty name
           Case{"http://other.localhost/a", false, std::nullopt},  // not registered
           Case{"http://x.ipc.localhost/a", false, std::nullopt},
           Case{"ipc://localhost/a", false, std::nullopt},  // already the scheme's own form
       }) {
    // Checking presence first keeps the dereferences below to rows where both sides hold a value.
    const auto own = http_to_scheme(c.url, registered, c.https);
    ASSERT_EQ(own.has_value(), c.scheme.has_value()) << c.url;
    if (!own) continue;
    EXPECT_EQ(own->scheme, *c.scheme) << c.url;
    EXPECT_EQ(own->uri, c.uri) << c.url;
  }
}

TEST(SchemeUrl, HostsNameARegisteredScheme) {
  EXPECT_EQ(scheme_of_host("ipc.localhost", registered), "ipc");
  // Host case is ignored, and port 80 is the http default, so it counts like no port; 81 fails.
  EXPECT_EQ(scheme_of_host("Shell.LOCALHOST:80", registered), "shell");
  EXPECT_EQ(scheme_of_host("ipc.localhost:81", registered), std::nullopt);
  // With the https flag set, 443 is the default port instead.
  EXPECT_EQ(scheme_of_host("ipc.localhost:443", registered, true), "ipc");
  EXPECT_EQ(scheme_of_host("", registered), std::nullopt);
  // A registered name that is empty names nothing.
  const std::vector<std::string> with_empty = {""};
  // Without this rule, .localhost would match the empty name.
  EXPECT_EQ(scheme_of_host(".localhost", with_empty), std::nullopt);
}

}  // namespace
}  // namespace lumerik::shell
