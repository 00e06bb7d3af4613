// The whole host on the Linux engine (Debian's Chromium over its DevTools pipe, headless),
// measured from a page that a loopback server serves. Each repetition is one run of the
// application (one browser); the counters are what the page and the processes measured in it.
//
// BM_InvokeRoundTrip: sequential `plugin:app|version` invokes per second from page script, on
//   the scheme route (first document) and on the posted route (a second document whose policy
//   blocks the scheme, so its invokes fall back to posted messages), beside the same engine's
//   plain fetch of a tiny response from a keep-alive loopback HTTP server. Each rate is the
//   median of the run's rounds; *_cpu_us_* is the CPU time per call of each process, as below.
// BM_LargePayload: save_file_bytes then read_file_bytes of 16 MiB from the page, end to end;
//   MB/s in 10^6 bytes of file per second, the time the page takes apart to make the JSON text
//   of save's arguments as the bridge makes it (its share of the save), and the CPU time that
//   each process spent during the call: the host (this program), the browser process (the
//   pipe's other end), the renderer (the page), the browser's other helpers (network service).
// BM_ColdStart: from the host's start to the page's first script seeing the bridge, beside the
//   browser alone (launched with the same command line, same kind of fresh profile) loading the
//   same page to its first script. Both in each repetition, in alternating order.
//
// Each run is a fresh browser with a fresh profile. LUMERIK_BENCH_RUNS sets the number of runs
// of each benchmark (the counters are reported as mean, median, deviation); LUMERIK_BENCH_TRACE
// writes the page's marks to standard error.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/chromium/browser_process.h"
#include "shell/chromium/host.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"

namespace lumerik {
namespace {

using namespace std::chrono_literals;
using shell::chromium::ChromiumHost;
using shell::chromium::HostOptions;
using tests::LoopbackServer;
using Clock = std::chrono::steady_clock;

// ---- shared pieces ------------------------------------------------------------------------

// A fresh folder for one run, removed afterwards.
class RunFolder {
 public:
  RunFolder() : path_(tests::make_temporary_folder("lumerik-bench")) {}
  ~RunFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

HostOptions host_options(const std::filesystem::path& folder) {
  HostOptions options;
  options.browser = shell::chromium::BackendOptions::from_environment({});
  options.browser.headless = true;
  options.browser.timeout = 30s;
  options.default_data_folder = folder / "data" / "com.example.bench";
  return options;
}

bool have_browser(benchmark::State& state) {
  const auto executable = shell::chromium::BackendOptions::from_environment({}).executable;
  if (std::filesystem::exists(executable)) return true;
  state.SkipWithError(("no Chromium at " + executable.string()).c_str());
  return false;
}

// The page's results of a run, or a skip with what went wrong.
std::optional<boost::json::object> results_of(benchmark::State& state, const tests::HostRun& run) {
  if (run.exit_code != 0 || run.timed_out) {
    state.SkipWithError(run.timed_out ? "the page did not finish in time" : "the run failed");
    return std::nullopt;
  }
  boost::system::error_code ec;
  auto value = boost::json::parse(run.results, ec);
  if (ec || !value.is_object()) {
    state.SkipWithError(("the page's results: " + run.results).c_str());
    return std::nullopt;
  }
  if (const auto* failure = value.as_object().if_contains("failure")) {
    state.SkipWithError(("the page failed: " + boost::json::serialize(*failure)).c_str());
    return std::nullopt;
  }
  return std::move(value.as_object());
}

double number(const boost::json::value& value) {
  return value.to_number<double>();
}

double median(std::vector<double> values);

double median_of(const boost::json::value& array) {
  std::vector<double> values;
  for (const auto& v : array.as_array()) values.push_back(number(v));
  return median(std::move(values));
}

// A minimal HTTP/1.1 server that keeps its connections open and answers every request with
// "ok", readable from any origin: the reference that the invoke routes are measured against.
class KeepAliveServer {
 public:
  KeepAliveServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~KeepAliveServer() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Connection {
    explicit Connection(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    boost::asio::streambuf buffer;
  };
  static constexpr std::string_view response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
      "Cache-Control: no-store\r\nContent-Length: 2\r\n\r\nok";

  void accept() {
    auto connection = std::make_shared<Connection>(io_);
    acceptor_.async_accept(connection->socket, [this, connection](boost::system::error_code ec) {
      if (ec) return;
      serve(connection);
      accept();
    });
  }
  // Requests without bodies only (the page's GETs).
  void serve(const std::shared_ptr<Connection>& connection) {
    boost::asio::async_read_until(
        connection->socket, connection->buffer, "\r\n\r\n",
        [this, connection](boost::system::error_code ec, std::size_t length) {
          if (ec) return;
          connection->buffer.consume(length);
          boost::asio::async_write(connection->socket, boost::asio::buffer(response),
                                   [this, connection](boost::system::error_code e, std::size_t) {
                                     if (!e) serve(connection);
                                   });
        });
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

std::string with(std::string text, std::string_view name, const std::string& value) {
  for (std::size_t at; (at = text.find(name)) != std::string::npos;)
    text.replace(at, name.size(), value);
  return text;
}

// Runs of each benchmark: its default, or LUMERIK_BENCH_RUNS.
int runs(int fallback) {
  const char* value = std::getenv("LUMERIK_BENCH_RUNS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : fallback;
}

// CPU time (user and system) of the processes of one run, by role.
struct CpuTimes {
  double host = 0;
  double browser = 0;
  double renderer = 0;
  double other = 0;  // the browser's other helpers (GPU, network, storage)
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// utime + stime of a process, in seconds, and its process group; nullopt when it is gone.
struct ProcessStat {
  double seconds = 0;
  long group = 0;
};
std::optional<ProcessStat> process_stat(const std::filesystem::path& folder) {
  const std::string text = read_text(folder / "stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string field; fields >> field;) f.push_back(field);
  // After the name: state(0) ppid(1) pgrp(2) ... utime(11) stime(12)
  if (f.size() < 13) return std::nullopt;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return ProcessStat{(std::stod(f[11]) + std::stod(f[12])) / tick, std::stol(f[2])};
}

CpuTimes cpu_times(pid_t browser) {
  CpuTimes times;
  if (auto self = process_stat("/proc/self")) times.host = self->seconds;
  if (browser <= 0) return times;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = process_stat(entry.path());
    if (!stat || stat->group != browser) continue;
    const std::string command_line = read_text(entry.path() / "cmdline");
    if (command_line.find("--type=") == std::string::npos)
      times.browser += stat->seconds;
    else if (command_line.find("--type=renderer") != std::string::npos)
      times.renderer += stat->seconds;
    else
      times.other += stat->seconds;
  }
  return times;
}

// CPU times sampled when the page requests /mark/<name>.
class CpuMarks {
 public:
  explicit CpuMarks(const ChromiumHost& host) : host_(host) {}
  // Server thread. The browser is there: the page asks only once it runs.
  void on_request(const std::string& path) {
    if (!path.starts_with("/mark/")) return;
    const auto times = cpu_times(host_.browser() ? host_.browser()->browser_pid() : -1);
    std::lock_guard lock(mutex_);
    marks_[path.substr(6)] = times;
    if (std::getenv("LUMERIK_BENCH_TRACE"))
      std::fprintf(
          stderr, "%s %.0f ms\n", path.c_str(),
          std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
  }
  // The CPU seconds of one role between marks <from>k and <to>k, for each k from 0 on.
  std::vector<double> spans(const std::string& from, const std::string& to,
                            double CpuTimes::*role) const {
    std::lock_guard lock(mutex_);
    std::vector<double> values;
    for (int k = 0;; ++k) {
      auto a = marks_.find(from + std::to_string(k));
      auto b = marks_.find(to + std::to_string(k));
      if (a == marks_.end() || b == marks_.end()) break;
      values.push_back(b->second.*role - a->second.*role);
    }
    return values;
  }

  static constexpr std::pair<const char*, double CpuTimes::*> roles[] = {
      {"host", &CpuTimes::host},
      {"browser", &CpuTimes::browser},
      {"renderer", &CpuTimes::renderer},
      {"other", &CpuTimes::other}};

 private:
  const ChromiumHost& host_;
  mutable std::mutex mutex_;
  std::map<std::string, CpuTimes> marks_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return 0;
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

double sum(const std::vector<double>& values) {
  double total = 0;
  for (double v : values) total += v;
  return total;
}

// ---- invoke round trip ----------------------------------------------------------------------

// Rounds alternate between the routes, so that a slow patch of the machine hits both.
constexpr std::string_view invoke_page = R"(<script>
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const N = 300, ROUNDS = 5;
  const mark = (name) => fetch('/mark/' + name);
  const rate = async (call) => {
    const start = performance.now();
    for (let i = 0; i < N; ++i) await call();
    return N * 1000 / (performance.now() - start);
  };
  const reference = () => fetch('http://127.0.0.1:REFERENCE/ping').then((r) => r.text());
  const scheme = () => invoke('plugin:app|version');
  (async () => {
    const r = {fetch: [], scheme: []};
    try {
      if (typeof await scheme() !== 'string') throw 'no version';
      for (let i = 0; i < 50; ++i) { await reference(); await scheme(); }
      for (let k = 0; k < ROUNDS; ++k) {
        r.fetch.push(await rate(reference));
        await mark('scheme-' + k);
        r.scheme.push(await rate(scheme));
        await mark('schemed-' + k);
      }
    } catch (e) { r.failure = String(e); }
    await fetch('/first/' + encodeURIComponent(JSON.stringify(r)));
    location.href = '/posted';
  })();
</script>)";

constexpr std::string_view posted_page =
    R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">
<script>
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const N = 300, ROUNDS = 5;
  const mark = (name) => fetch('/mark/' + name);
  const rate = async (call) => {
    const start = performance.now();
    for (let i = 0; i < N; ++i) await call();
    return N * 1000 / (performance.now() - start);
  };
  const posted = () => invoke('plugin:app|version');
  (async () => {
    const r = {posted: []};
    try {
      if (typeof await posted() !== 'string') throw 'no version';
      for (let i = 0; i < 50; ++i) await posted();
      for (let k = 0; k < ROUNDS; ++k) {
        await mark('posted-' + k);
        r.posted.push(await rate(posted));
        await mark('postedd-' + k);
      }
    } catch (e) { r.failure = String(e); }
    fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
  })();
</script>)";

void BM_InvokeRoundTrip(benchmark::State& state) {
  if (!have_browser(state)) return;
  for (auto _ : state) {
    RunFolder folder;
    KeepAliveServer reference;
    ChromiumHost host(host_options(folder.path()));
    LoopbackServer server;
    server.page("/", with(std::string(invoke_page), "REFERENCE", std::to_string(reference.port())));
    server.page("/posted", std::string(posted_page));
    std::mutex mutex;
    std::string first;
    CpuMarks marks(host);
    const auto started = Clock::now();
    auto run = tests::run_host_for_results(host, server, 120s, [&](const std::string& path) {
      marks.on_request(path);
      if (!path.starts_with("/first/")) return;
      std::lock_guard lock(mutex);
      first = tests::decode_after(path, "/first/");
    });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    auto second = results_of(state, run);
    if (!second) return;
    run.results = first;
    auto scheme = results_of(state, run);
    if (!scheme) return;
    const double fetch_rate = median_of(scheme->at("fetch"));
    const double scheme_rate = median_of(scheme->at("scheme"));
    const double posted_rate = median_of(second->at("posted"));
    state.counters["fetch/s"] = fetch_rate;
    state.counters["scheme/s"] = scheme_rate;
    state.counters["posted/s"] = posted_rate;
    state.counters["scheme_over_fetch"] = scheme_rate / fetch_rate;
    // CPU per call in microseconds, over all the rounds of a route.
    const double calls = 300.0 * static_cast<double>(scheme->at("scheme").as_array().size());
    for (const auto& [name, role] : CpuMarks::roles) {
      state.counters[std::string("scheme_cpu_us_") + name] =
          sum(marks.spans("scheme-", "schemed-", role)) * 1e6 / calls;
      state.counters[std::string("posted_cpu_us_") + name] =
          sum(marks.spans("posted-", "postedd-", role)) * 1e6 / calls;
    }
  }
}
BENCHMARK(BM_InvokeRoundTrip)
    ->Iterations(1)
    ->Repetitions(runs(5))
    ->DisplayAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---- large payloads -------------------------------------------------------------------------

constexpr std::size_t payload_size = 16 << 20;

// The page times each call and, apart, the JSON text that the bridge makes of save's
// arguments (its share of the save); /mark/<name> requests let the host sample CPU times.
constexpr std::string_view payload_page = R"(<script>
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const SIZE = 16 << 20, ROUNDS = 1;
  const mark = (name) => fetch('/mark/' + name);
  (async () => {
    const r = {save_ms: [], read_ms: [], stringify_ms: [], route: ''};
    try {
      const data = new Uint8Array(SIZE);
      for (let at = 0; at < SIZE; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
      for (let k = 0; k < ROUNDS; ++k) {
        let start = performance.now();
        // The text of the arguments as the bridge's page script makes it: the bytes joined
        // apart from JSON.stringify, in place of a placeholder.
        JSON.stringify({path: FILE, data: 'B'}).replace('"B"', () => '[' + data.join(',') + ']');
        r.stringify_ms.push(performance.now() - start);
        await mark('save-' + k);
        start = performance.now();
        await invoke('save_file_bytes', {path: FILE, data});
        r.save_ms.push(performance.now() - start);
        await mark('saved-' + k);
        start = performance.now();
        const back = new Uint8Array(await invoke('read_file_bytes', {path: FILE}));
        r.read_ms.push(performance.now() - start);
        await mark('read-' + k);
        if (back.length !== SIZE || back[SIZE - 1] !== data[SIZE - 1] || back[12345] !== data[12345])
          throw 'the bytes read differ';
      }
    } catch (e) { r.failure = String(e); }
    fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
  })();
</script>)";

void BM_LargePayload(benchmark::State& state) {
  if (!have_browser(state)) return;
  for (auto _ : state) {
    RunFolder folder;
    ChromiumHost host(host_options(folder.path()));
    LoopbackServer server;
    const std::string file = (folder.path() / "payload.bin").string();
    server.page("/", with(std::string(payload_page), "FILE", "'" + file + "'"));
    CpuMarks marks(host);
    auto run = tests::run_host_for_results(
        host, server, 600s, [&](const std::string& path) { marks.on_request(path); });
    auto results = results_of(state, run);
    if (!results) return;
    const double save_ms = median_of(results->at("save_ms"));
    const double read_ms = median_of(results->at("read_ms"));
    state.SetIterationTime((save_ms + read_ms) / 1000);
    state.counters["save_MB/s"] = payload_size / 1e6 / (save_ms / 1000);
    state.counters["read_MB/s"] = payload_size / 1e6 / (read_ms / 1000);
    state.counters["save_ms"] = save_ms;
    state.counters["read_ms"] = read_ms;
    state.counters["save_page_json_ms"] = median_of(results->at("stringify_ms"));
    // CPU per call, the median over the rounds, in ms.
    for (const auto& [name, role] : CpuMarks::roles) {
      state.counters[std::string("save_cpu_ms_") + name] =
          median(marks.spans("save-", "saved-", role)) * 1000;
      state.counters[std::string("read_cpu_ms_") + name] =
          median(marks.spans("saved-", "read-", role)) * 1000;
    }
  }
}
BENCHMARK(BM_LargePayload)
    ->Iterations(1)
    ->Repetitions(runs(3))
    ->DisplayAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- cold start -----------------------------------------------------------------------------

constexpr std::string_view start_page =
    "<script>fetch(window.__SHELL_INTERNALS__ ? '/ready' : '/no-bridge')</script>";

// Waits for the first of the paths on the server; returns when it came, or nullopt.
class Arrival {
 public:
  explicit Arrival(LoopbackServer& server, std::vector<std::string> paths,
                   std::function<void()> then = {})
      : server_(server) {
    server.on_request(
        [this, paths = std::move(paths), then = std::move(then)](const std::string& p) {
          if (std::find(paths.begin(), paths.end(), p) == paths.end()) return;
          {
            std::lock_guard lock(mutex_);
            if (at_) return;
            at_ = Clock::now();
            path_ = p;
          }
          wake_.notify_all();
          if (then) then();
        });
  }
  ~Arrival() { server_.on_request({}); }
  std::optional<Clock::time_point> wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, limit, [&] { return at_.has_value(); });
    return at_;
  }
  std::string path() {
    std::lock_guard lock(mutex_);
    return path_;
  }

 private:
  LoopbackServer& server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> at_;
  std::string path_;
};

// The host's start to the bridge seen by the page's first script; nullopt on failure.
std::optional<double> host_start_ms() {
  RunFolder folder;
  const auto options = host_options(folder.path());
  const auto started = Clock::now();
  ChromiumHost host(options);
  LoopbackServer server;
  server.page("/", std::string(start_page));
  Arrival ready(server, {"/ready", "/no-bridge"},
                [&host] { host.post([&host] { tests::close_main_window(host); }); });
  const auto run = tests::run_host(host, server, 60s);
  const auto at = ready.wait(0s);
  if (run.exit_code != 0 || run.timed_out || !at || ready.path() != "/ready") return std::nullopt;
  return std::chrono::duration<double, std::milli>(*at - started).count();
}

// The browser alone, with the command line that the host gives it, to the same page's first
// script.
std::optional<double> browser_start_ms() {
  RunFolder folder;
  auto options = host_options(folder.path());
  LoopbackServer server;
  server.page("/", std::string(start_page));
  Arrival ready(server, {"/ready", "/no-bridge"});
  shell::chromium::BrowserLaunch launch;
  launch.executable = options.browser.executable;
  launch.user_data_folder = options.default_data_folder;
  launch.headless = true;
  launch.extra_arguments = options.browser.browser_arguments;
  // As the host adds it (see ChromiumHost::start_browser).
  launch.extra_arguments.push_back("--disable-features=RenderDocument");
  launch.first_url = server.url("127.0.0.1", "/");
  const auto started = Clock::now();
  std::filesystem::create_directories(launch.user_data_folder);
  auto process = shell::chromium::BrowserProcess::launch(launch);
  if (!process) return std::nullopt;
  const auto at = ready.wait(60s);
  ::close(process->release_command_fd());  // the browser's order to quit
  process->end();
  if (!at) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*at - started).count();
}

void BM_ColdStart(benchmark::State& state) {
  if (!have_browser(state)) return;
  static int repetition = 0;
  const bool host_first = repetition++ % 2 == 0;
  for (auto _ : state) {
    std::optional<double> host_ms, browser_ms;
    if (host_first) host_ms = host_start_ms();
    browser_ms = browser_start_ms();
    if (!host_first) host_ms = host_start_ms();
    if (!host_ms || !browser_ms) {
      state.SkipWithError("a start failed");
      return;
    }
    state.SetIterationTime(*host_ms / 1000);
    state.counters["host_ms"] = *host_ms;
    state.counters["browser_ms"] = *browser_ms;
    state.counters["host_over_browser"] = *host_ms / *browser_ms;
  }
}
BENCHMARK(BM_ColdStart)
    ->Iterations(1)
    ->Repetitions(runs(7))
    ->DisplayAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumerik
