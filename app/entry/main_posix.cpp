// The Linux host: the whole start-up on the Chromium stand-in web view. Like the Windows
// executable it takes no options; the stand-in's own knobs come from the environment (see
// shell/chromium/backend.h).

#include "app/config.h"
#include "app/start.h"
#include "shell/chromium/backend.h"

int main() {
  using namespace lumerik;
  shell::chromium::ChromiumBackend host(
      shell::chromium::BackendOptions::from_environment(app::compiled_config().identifier));
  return app::start(host);
}
