// Does a user interface of tens of MB carried in the executable slow start-up? The same small
// program (ui_probe.cpp: the build's configuration and context, then the answer to the first
// request, read through) carrying the demo page (a few KB) or a 40 MiB user interface, started
// and waited for again and again; the two times should be the same. Beside it, answering a
// request for the 24 MiB script against the few-byte page, in this process: an answer points
// at the executable's bytes, so both take the same time, where a copy of the script would not.
//
// Counters: program_MB is the probe's file size in 10^6 bytes.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "app/assets.h"

extern char** environ;

namespace lumerik::app {
AssetTable probe_ui();
}

namespace {

void BM_Start(benchmark::State& state, const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("could not start the probe");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the probe did not answer its page");
      return;
    }
  }
  state.counters["program_MB"] = static_cast<double>(std::filesystem::file_size(program)) / 1e6;
}
BENCHMARK_CAPTURE(BM_Start, demo_ui, LUMERIK_PROBE_DEMO)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Start, large_ui, LUMERIK_PROBE_LARGE)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Answer(benchmark::State& state, const char* uri) {
  const lumerik::app::AssetTable table = lumerik::app::probe_ui();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = lumerik::app::asset_response(uri, "http://shell.localhost/", table);
    bytes = answer.bytes().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_Answer, page, "shell://localhost/");
BENCHMARK_CAPTURE(BM_Answer, script_24MiB, "shell://localhost/assets/app.js");

// What an answer that copied the script would cost on top.
void BM_CopyOfTheScript(benchmark::State& state) {
  const lumerik::app::AssetTable table = lumerik::app::probe_ui();
  const std::string_view script = lumerik::app::find_asset(table, "assets/app.js")->bytes();
  for (auto _ : state) {
    std::string copy(script);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyOfTheScript)->Unit(benchmark::kMillisecond);

}  // namespace
