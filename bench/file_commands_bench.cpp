// The whole command path for a 64 MiB file with a warm cache: from the request body through
// argument decoding to the file, and from the file to the reply text; beside it, plain
// read(2)/write(2) of the same file, the floor that the commands are measured against.
//
// Counters: file_MB/s is file bytes (not JSON bytes) per second, in 10^6 bytes; peak_over_N is
// the most heap memory the operation held at once beyond what was live before it, divided by
// the file's size N (for read_file_bytes the reply text alone is about 3.6 N; for
// save_file_bytes the body, made before the operation, is not counted).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>

#include "bridge/routing/command_table.h"
#include "bridge/routing/decode.h"
#include "commands/application_commands.h"
#include "commands/file_commands.h"
#include "commands/file_io.h"
#include "json/json_text.h"
#include "json/json_write.h"

// ---- heap accounting ----------------------------------------------------------------------

namespace {
std::atomic<std::size_t> live_bytes{0}, peak_bytes{0};

void count_new(void* p) {
  const std::size_t now = live_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}
void count_delete(void* p) {
  if (p) live_bytes -= malloc_usable_size(p);
}
void* counted_new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  count_new(p);
  return p;
}
}  // namespace

void* operator new(std::size_t n) {
  return counted_new(n);
}
void* operator new[](std::size_t n) {
  return counted_new(n);
}
void operator delete(void* p) noexcept {
  count_delete(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  count_delete(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  count_delete(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  count_delete(p);
  std::free(p);
}

namespace lumerik {
namespace {

constexpr std::size_t file_size = 64 << 20;

const std::string& file_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("lumerik-bench-" + std::to_string(getpid())))
          .string();
  return path;
}

std::string random_bytes() {
  std::string bytes(file_size, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t r = random();
    std::memcpy(&bytes[i], &r, 8);
  }
  return bytes;
}

// Text as a book's files hold it: mostly ASCII, some accented letters, line breaks.
std::string book_text() {
  std::string text;
  text.reserve(file_size + 64);
  const std::string line =
      "Page turning: the caf\xC3\xA9 scene, \xE2\x80\x9Cquoted\xE2\x80\x9D, <p class=\"x\">\n";
  while (text.size() + line.size() <= file_size) text += line;
  text.append(file_size - text.size(), 'x');
  return text;
}

void write_plain(const std::string& bytes) {
  const int fd = ::open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (std::size_t done = 0; done < bytes.size();)
    done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
  ::close(fd);
}

struct Run {
  std::string answer;
  bool ok = false;
};

// One call through the application's command table, as the router makes it.
Run call(const bridge::CommandTable& table, const char* command, bridge::JsonText body) {
  Run run;
  bridge::Invoke invoke;
  invoke.request.cmd = command;
  invoke.request.body = std::move(body);
  invoke.reply = bridge::ReplyHandle(command, 1, 2, nullptr, [&](bridge::InvokeResponse response) {
    if (auto* ok = std::get_if<bridge::OkJson>(&response)) {
      run.ok = true;
      run.answer = std::move(ok->text);
    }
  });
  table.handle(invoke);
  return run;
}

void report(benchmark::State& state, std::size_t peak_extra) {
  state.counters["file_MB/s"] = benchmark::Counter(
      static_cast<double>(file_size) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["peak_over_N"] = static_cast<double>(peak_extra) / file_size;
}

// Measures `op` (whose setup runs untimed before each call), tracking its heap peak.
template <class Setup, class Op>
void measure(benchmark::State& state, Setup setup, Op op) {
  std::size_t peak_extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto input = setup();
    const std::size_t base = live_bytes.load();
    peak_bytes = base;
    state.ResumeTiming();
    op(std::move(input));
    state.PauseTiming();
    peak_extra = std::max(peak_extra, peak_bytes.load() - base);
    state.ResumeTiming();
  }
  report(state, peak_extra);
}

std::string body_with(const std::string& key, const std::string& value_json) {
  return "{\"path\":" + bridge::json_string(file_path()) + ",\"" + key + "\":" + value_json + "}";
}

void BM_SaveFileBytes(benchmark::State& state) {
  const auto table = commands::application_commands();
  const std::string body = body_with("data", bridge::json_byte_array(random_bytes()));
  measure(
      state, [&] { return std::string(body); },
      [&](std::string text) {
        auto run = call(table, "save_file_bytes", *bridge::JsonText::parse(std::move(text)));
        if (!run.ok) state.SkipWithError("save failed");
      });
}

void BM_ReadFileBytes(benchmark::State& state) {
  const auto table = commands::application_commands();
  write_plain(random_bytes());
  const auto body = *bridge::JsonText::parse(body_with("x", "0"));
  measure(
      state, [&] { return body; },
      [&](bridge::JsonText request) {
        auto run = call(table, "read_file_bytes", std::move(request));
        if (!run.ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(run.answer.data());
      });
}

void BM_SaveFileText(benchmark::State& state) {
  const auto table = commands::application_commands();
  const std::string body = body_with("content", bridge::json_string(book_text()));
  measure(
      state, [&] { return std::string(body); },
      [&](std::string text) {
        auto run = call(table, "save_file_text", *bridge::JsonText::parse(std::move(text)));
        if (!run.ok) state.SkipWithError("save failed");
      });
}

// The two JSON steps of save_file_text alone: checking the body (as the scheme handler does
// before routing) and decoding `content` from the checked body.
void BM_SaveTextBodyCheck(benchmark::State& state) {
  const std::string body = body_with("content", bridge::json_string(book_text()));
  measure(
      state, [&] { return std::string(body); },
      [&](std::string text) {
        auto parsed = bridge::JsonText::parse(std::move(text));
        if (!parsed) state.SkipWithError("parse failed");
      });
}

void BM_SaveTextContentDecode(benchmark::State& state) {
  const auto body =
      *bridge::JsonText::parse(body_with("content", bridge::json_string(book_text())));
  measure(
      state, [] { return 0; },
      [&](int) {
        auto content = bridge::decode_arg<std::string>(body, "save_file_text", "content");
        if (!content) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(content->data());
      });
}

void BM_ReadFileText(benchmark::State& state) {
  const auto table = commands::application_commands();
  write_plain(book_text());
  const auto body = *bridge::JsonText::parse(body_with("x", "0"));
  measure(
      state, [&] { return body; },
      [&](bridge::JsonText request) {
        auto run = call(table, "read_file_text", std::move(request));
        if (!run.ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(run.answer.data());
      });
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string bytes = random_bytes();
  measure(
      state, [] { return 0; }, [&](int) { write_plain(bytes); });
}

void BM_PlainRead(benchmark::State& state) {
  write_plain(random_bytes());
  measure(
      state, [] { return 0; },
      [&](int) {
        std::string bytes;
        const int fd = ::open(file_path().c_str(), O_RDONLY);
        bytes.resize_and_overwrite(file_size, [&](char* p, std::size_t n) {
          std::size_t done = 0;
          while (done < n) {
            const ssize_t got = ::read(fd, p + done, n - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
          }
          return done;
        });
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
      });
}

// The file layer alone (no JSON): what the commands add to plain read/write themselves.
void BM_FileLayerWrite(benchmark::State& state) {
  const std::string bytes = random_bytes();
  measure(
      state, [] { return 0; },
      [&](int) {
        if (!commands::save_file_bytes(file_path(), bytes)) state.SkipWithError("save failed");
      });
}

// The file layer's save of a file of `state.range(0)` bytes over an existing one, with the new
// content put on the disk before it takes the old one's place (as the host saves), and with
// that flush left out (as saves were before): what the safety costs.
void BM_FileLayerSave(benchmark::State& state, bool flushed) {
  const std::string bytes = random_bytes().substr(0, static_cast<std::size_t>(state.range(0)));
  write_plain(bytes);
  std::optional<commands::ScopedFileCalls> unflushed;
  if (!flushed) unflushed.emplace(commands::FileCalls{.flush = [](std::intptr_t) { return 0; }});
  for (auto _ : state)
    if (!commands::save_file_bytes(file_path(), bytes)) state.SkipWithError("save failed");
  state.counters["file_MB/s"] = benchmark::Counter(
      static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

void BM_FileLayerRead(benchmark::State& state) {
  write_plain(random_bytes());
  measure(
      state, [] { return 0; },
      [&](int) {
        auto bytes = commands::read_file_bytes(file_path());
        if (!bytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes->data());
      });
}

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileLayerWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFileText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTextBodyCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTextContentDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileLayerSave, Flushed, true)
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->Arg(file_size)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FileLayerSave, Unflushed, false)
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->Arg(file_size)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileLayerRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumerik

int main(int argc, char** argv) {
  // The host is a long-lived process whose heap is warm after its first large file. By default
  // glibc maps every block of this size afresh and pays a page fault per 4 KiB on first touch,
  // which on a loaded virtual machine costs more than the work measured here. Keep freed memory
  // in the heap instead, unless LUMERIK_BENCH_FRESH_MEMORY is set to measure that cost too.
  if (std::getenv("LUMERIK_BENCH_FRESH_MEMORY") == nullptr) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(lumerik::file_path());
}
