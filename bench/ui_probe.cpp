// What start-up does with the user interface that a build carries, as a program of its own for
// bench/ui_start_bench.cpp: the build's configuration and context, then the answer to the web
// view's first request, the page, read through as the web view reads it. Exits with 0 when the
// page was answered.

#include "app/app_manager.h"
#include "app/assets.h"

namespace lumerik::app {
AssetTable probe_ui();
}

int main() {
  using namespace lumerik::app;
  auto context = build_context(compiled_config(probe_ui()));
  if (!context) return 2;
  const lumerik::shell::SchemeResponse answer =
      asset_response("shell://localhost/", std::string(context->config.app_url().buffer()),
                     context->config.assets);
  unsigned sum = 0;
  for (char c : answer.bytes()) sum += static_cast<unsigned char>(c);
  return answer.status == 200 && sum != 0 ? 0 : 1;
}
