// The whole host on the Linux engine (Debian's Chromium over its DevTools pipe, headless),
// measured from a page that a loopback server serves. Each repetition is one run of the
// application (one browser); the counters are what the page and the processes measured in it.
//
// BM_InvokeRoundTrip: sequential `plugin:app|version` invokes per second from page script, on
//   the scheme route (first document) and on the posted route (a second document whose policy
//   blocks the scheme, so its invokes fall back to posted messages), beside the same engine's
//   plain fetch of a tiny response from a keep-alive loopback HTTP server. Each rate is the
//   median of the run's rounds; *_cpu_us_* is the CPU time per call of each process, as below.
// BM_LargePayload: 16 MiB of text saved and read back (save_file_text, read_file_text), 8 MiB
//   of bytes saved and read back (save_file_bytes, read_file_bytes), each beside the same body
//   sent to or fetched from a bare loopback HTTP server by the same page with the same
//   page-side work (*_over_bare: the bare time over the host's; 1 is as fast as the bare
//   fetch). MB/s in 10^6 bytes of file per second; the time the page takes apart to make the
//   JSON text of the text save's and of the byte save's arguments; the bare server's time for
//   the text save's JSON text made beforehand (the engine's own upload, without page work); the
//   CPU time that each process spent during the byte save: the host (this program), the browser
//   process, the renderer (the page), the browser's other helpers (network service); the host's
//   peak memory during its first text save beyond what it held before. Bytes travel as the
//   bridge makes them: a JSON array of numbers both ways.
// BM_ByteListSave: the same 8 MiB of bytes saved from a plain array of numbers (what a page
//   writes with Array.from), beside the bare fetch of the engine's own JSON.stringify of the
//   same arguments (list_save_over_bare); the time the page takes apart for that
//   JSON.stringify; the page's share of the save: the renderer's CPU time during it over its
//   time.
// BM_ColdStart: from the host's start to the page's first script seeing the bridge, beside the
//   browser alone (launched with the same command line, same kind of fresh profile) loading the
//   same page to its first script. Both in each repetition, in alternating order.
//
// BM_InvokeRoundTrip and BM_LargePayload run twice: pipe:0 is the host as it is, the ipc
// scheme's requests coming to its loopback server; pipe:1 sends them over the DevTools pipe.
//
// Each run is a fresh browser with a fresh profile. LUMERIK_BENCH_RUNS sets the number of runs
// of each benchmark (the counters are reported as mean, median, deviation); LUMERIK_BENCH_TRACE
// writes the page's marks to standard error.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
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

#include "shell/chromium/backend.h"
#include "shell/chromium/browser_process.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"

namespace lumerik {
namespace {

using namespace std::chrono_literals;
using shell::chromium::BackendOptions;
using shell::chromium::ChromiumBackend;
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

// `pipe`: the ipc scheme's requests go over the DevTools pipe, as they did before the host had
// its loopback server, for comparison.
BackendOptions host_options(const std::filesystem::path& folder, bool pipe = false) {
  BackendOptions options;
  options.browser = shell::chromium::BrowserOptions::from_environment({});
  if (pipe) options.browser.listened_schemes.clear();
  options.browser.headless = true;
  options.browser.timeout = 30s;
  options.default_data_folder = folder / "data" / "com.example.bench";
  return options;
}

bool have_browser(benchmark::State& state) {
  const auto executable = shell::chromium::BrowserOptions::from_environment({}).executable;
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
  explicit CpuMarks(const ChromiumBackend& host) : host_(host) {}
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
  const ChromiumBackend& host_;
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
    ChromiumBackend host(host_options(folder.path(), state.range(0) == 1));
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
    ->ArgName("pipe")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(runs(5))
    ->DisplayAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---- large payloads -------------------------------------------------------------------------

constexpr std::size_t text_size = 16 << 20;
constexpr std::size_t bytes_size = 8 << 20;

// The same engine against a bare loopback HTTP/1.1 server (Beast, one thread per connection,
// keep-alive, readable from any origin): a POST to /sink has its body read and dropped; /text
// and /bytes answer with the bodies that /prepare loaded (the files that the host saved, the
// text as a JSON string, as the host answers it).
class BareServer {
 public:
  BareServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { accept(); });
  }
  // A blocking accept or read wakes when its socket is shut down (closing it would not).
  ~BareServer() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& socket : sockets_) ::shutdown(socket->native_handle(), SHUT_RDWR);
    for (auto& thread : connections_) thread.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void files(std::filesystem::path text, std::filesystem::path bytes) {
    text_file_ = std::move(text);
    bytes_file_ = std::move(bytes);
  }

 private:
  void accept() {
    for (;;) {
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec) return;
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket);
      connections_.emplace_back([this, socket] { serve(*socket); });
    }
  }
  void serve(boost::asio::ip::tcp::socket& socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(boost::none);
      boost::system::error_code ec;
      http::read(socket, buffer, parser, ec);
      if (ec) return;
      const auto& request = parser.get();
      http::response<http::span_body<const char>> response;
      response.version(11);
      response.result(http::status::ok);
      response.set("Access-Control-Allow-Origin", "*");
      response.set("Access-Control-Allow-Headers", "*");
      response.set("Cache-Control", "no-store");
      std::string_view body = "{}";
      const std::string target(request.target());
      if (request.method() == http::verb::options) {
        body = "";
      } else if (target == "/prepare") {
        std::lock_guard lock(mutex_);
        text_json_ = boost::json::serialize(boost::json::string(read_text(text_file_)));
        // As the host answers read_file_bytes: a JSON array of the numbers.
        const std::string bytes = read_text(bytes_file_);
        bytes_.clear();
        bytes_.reserve(bytes.size() * 4 + 2);
        bytes_.push_back('[');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          if (i) bytes_.push_back(',');
          bytes_ += std::to_string(static_cast<unsigned char>(bytes[i]));
        }
        bytes_.push_back(']');
      } else if (target == "/text") {
        response.set("Content-Type", "application/json");
        body = text_json_;
      } else if (target == "/bytes") {
        response.set("Content-Type", "application/json");
        body = bytes_;
      } else {
        response.set("Content-Type", "application/json");
      }
      response.body() = boost::beast::span<const char>(body.data(), body.size());
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      http::write(socket, response, ec);
      if (ec || !request.keep_alive()) return;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<std::thread> connections_;
  std::filesystem::path text_file_, bytes_file_;
  std::string text_json_, bytes_;
};

// The host's peak memory between two marks: the high-water mark of its resident set, reset at
// the first mark, over the resident set at that mark. In MiB.
class MemoryMarks {
 public:
  void on_request(const std::string& path) {
    if (path.starts_with("/mark/mem-from-")) {
      std::ofstream("/proc/self/clear_refs") << "5";
      std::lock_guard lock(mutex_);
      from_[path.substr(15)] = status_kib("VmRSS:");
    } else if (path.starts_with("/mark/mem-to-")) {
      const double peak = status_kib("VmHWM:");
      std::lock_guard lock(mutex_);
      const auto name = path.substr(13);
      if (from_.contains(name)) peaks_[name] = (peak - from_[name]) / 1024;
    }
  }
  std::optional<double> peak(const std::string& name) const {
    std::lock_guard lock(mutex_);
    if (auto it = peaks_.find(name); it != peaks_.end()) return it->second;
    return std::nullopt;
  }

 private:
  static double status_kib(std::string_view field) {
    std::istringstream status(read_text("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(field)) return std::stod(line.substr(field.size()));
    return 0;
  }
  mutable std::mutex mutex_;
  std::map<std::string, double> from_, peaks_;
};

// Each call beside the same body fetched from the bare server, with the same page-side work:
// the same JSON.stringify of the same arguments (the bridge's own replacer for byte arrays),
// the same headers (so the same preflight), the same reading of the answer (JSON, or an
// ArrayBuffer). Calls and their bare twins alternate over the rounds. /mark/<name> requests
// let the host sample CPU times and its memory.
constexpr std::string_view payload_page = R"(<script>
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const TEXT = 16 << 20, BYTES = 8 << 20, ROUNDS = 3;
  const BARE = 'http://127.0.0.1:$BARE_PORT$';
  const mark = (name) => fetch('/mark/' + name);
  // The bridge's own way with byte arrays: out of the replacer as placeholders, their numbers
  // joined in afterwards.
  const serialise = (args) => {
    const bytes = [];
    const text = JSON.stringify(args, (key, value) =>
        value instanceof Uint8Array ? (bytes.push(value), '__b' + (bytes.length - 1)) : value);
    return text.replace(/"__b(\d+)\x22/g, (_, i) => '[' + bytes[i].join(',') + ']');
  };
  const headers = {'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                   'Shell-Invoke-Key': 'k'};
  const bare = (path, args) =>
      fetch(BARE + path, {method: 'POST', headers, body: serialise(args)}).then((r) => r.json());
  const time = async (list, call) => {
    const start = performance.now();
    const value = await call();
    list.push(performance.now() - start);
    return value;
  };
  (async () => {
    const r = {};
    const lists = ['text_save', 'bare_text_save', 'text_read', 'bare_text_read', 'bytes_save',
                   'bare_bytes_save', 'bytes_read', 'bare_bytes_read', 'bytes_stringify',
                   'text_stringify', 'bare_text_upload'];
    for (const name of lists) r[name] = [];
    try {
      // Text of every kind of character the JSON text escapes or keeps: 16 MiB of UTF-16 units.
      const piece = 'Kapitel "1": it\'s C:\\Users\\x \n\t gr\u00fc\u00dfe \u20ac \ud834\udd1e <\/script> ';
      const text = piece.repeat(Math.ceil(TEXT / piece.length)).slice(0, TEXT - 1) + '.';
      const data = new Uint8Array(BYTES);
      for (let at = 0; at < BYTES; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
      // The host's memory is measured on its first large save, before its allocator keeps
      // pages of earlier ones.
      await mark('mem-from-text-0');
      await invoke('save_file_text', {path: TFILE, content: text});
      await mark('mem-to-text-0');
      await invoke('save_file_bytes', {path: BFILE, data});
      await fetch(BARE + '/prepare');
      for (let k = 0; k < ROUNDS; ++k) {
        await time(r.text_save, () => invoke('save_file_text', {path: TFILE, content: text}));
        await time(r.bare_text_save, () => bare('/sink', {path: TFILE, content: text}));
        const body = await time(r.text_stringify, async () => serialise({path: TFILE, content: text}));
        await time(r.bare_text_upload, () => fetch(BARE + '/sink', {method: 'POST', headers, body})
            .then((r) => r.json()));
        const back = await time(r.text_read, () => invoke('read_file_text', {path: TFILE}));
        await time(r.bare_text_read, () => bare('/text', {path: TFILE}));
        if (back !== text) throw 'the text read differs';
        await time(r.bytes_stringify, async () => serialise({path: BFILE, data}));
        await mark('save-' + k);
        await time(r.bytes_save, () => invoke('save_file_bytes', {path: BFILE, data}));
        await mark('saved-' + k);
        await time(r.bare_bytes_save, () => bare('/sink', {path: BFILE, data}));
        const bytes = new Uint8Array(await time(r.bytes_read, () => invoke('read_file_bytes', {path: BFILE})));
        await time(r.bare_bytes_read, () => bare('/bytes', {path: BFILE}));
        if (bytes.length !== BYTES || bytes[BYTES - 1] !== data[BYTES - 1] || bytes[12345] !== data[12345])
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
    ChromiumBackend host(host_options(folder.path(), state.range(0) == 1));
    LoopbackServer server;
    BareServer reference;
    const auto text_file = folder.path() / "payload.txt";
    const auto bytes_file = folder.path() / "payload.bin";
    reference.files(text_file, bytes_file);
    std::string page = with(std::string(payload_page), "TFILE", "'" + text_file.string() + "'");
    page = with(std::move(page), "BFILE", "'" + bytes_file.string() + "'");
    server.page("/", with(std::move(page), "$BARE_PORT$", std::to_string(reference.port())));
    CpuMarks marks(host);
    MemoryMarks memory;
    auto run = tests::run_host_for_results(host, server, 300s, [&](const std::string& path) {
      marks.on_request(path);
      memory.on_request(path);
    });
    auto results = results_of(state, run);
    if (!results) return;
    auto ms = [&](const char* name) { return median_of(results->at(name)); };
    state.SetIterationTime((ms("text_save") + ms("text_read")) / 1000);
    state.counters["text_save_MB/s"] = text_size / 1e6 / (ms("text_save") / 1000);
    state.counters["text_read_MB/s"] = text_size / 1e6 / (ms("text_read") / 1000);
    state.counters["text_save_over_bare"] = ms("bare_text_save") / ms("text_save");
    state.counters["text_read_over_bare"] = ms("bare_text_read") / ms("text_read");
    state.counters["bytes_save_over_bare"] = ms("bare_bytes_save") / ms("bytes_save");
    state.counters["bytes_read_over_bare"] = ms("bare_bytes_read") / ms("bytes_read");
    for (const char* name : {"text_save", "bare_text_save", "text_read", "bare_text_read",
                             "bytes_save", "bare_bytes_save", "bytes_read", "bare_bytes_read",
                             "bytes_stringify", "text_stringify", "bare_text_upload"})
      state.counters[std::string(name) + "_ms"] = ms(name);
    std::vector<double> peaks;
    for (int k = 0; auto peak = memory.peak("text-" + std::to_string(k)); ++k)
      peaks.push_back(*peak);
    state.counters["text_save_host_peak_MiB"] = median(peaks);
    // Where the time of the 8 MiB byte save goes: CPU of each process during the call, in ms.
    for (const auto& [name, role] : CpuMarks::roles)
      state.counters[std::string("bytes_save_cpu_ms_") + name] =
          median(marks.spans("save-", "saved-", role)) * 1000;
  }
}
BENCHMARK(BM_LargePayload)
    ->ArgName("pipe")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(runs(3))
    ->DisplayAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each save beside the bare twin, alternating over the rounds.
constexpr std::string_view list_page = R"(<script>
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const BYTES = 8 << 20, ROUNDS = 3;
  const BARE = 'http://127.0.0.1:$BARE_PORT$';
  const mark = (name) => fetch('/mark/' + name);
  const headers = {'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
                   'Shell-Invoke-Key': 'k'};
  const time = async (list, call) => {
    const start = performance.now();
    await call();
    list.push(performance.now() - start);
  };
  (async () => {
    const r = {list_save: [], bare_list_save: [], list_stringify: []};
    try {
      const data = new Uint8Array(BYTES);
      for (let at = 0; at < BYTES; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
      const list = Array.from(data);
      for (let k = 0; k < ROUNDS; ++k) {
        await time(r.list_stringify, async () => JSON.stringify({path: BFILE, data: list}));
        await mark('save-' + k);
        await time(r.list_save, () => invoke('save_file_bytes', {path: BFILE, data: list}));
        await mark('saved-' + k);
        await time(r.bare_list_save, () => fetch(BARE + '/sink', {method: 'POST', headers,
            body: JSON.stringify({path: BFILE, data: list})}).then((r) => r.json()));
      }
    } catch (e) { r.failure = String(e); }
    fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
  })();
</script>)";

void BM_ByteListSave(benchmark::State& state) {
  if (!have_browser(state)) return;
  for (auto _ : state) {
    RunFolder folder;
    ChromiumBackend host(host_options(folder.path(), false));
    LoopbackServer server;
    BareServer reference;
    const auto bytes_file = folder.path() / "payload.bin";
    std::string page = with(std::string(list_page), "BFILE", "'" + bytes_file.string() + "'");
    server.page("/", with(std::move(page), "$BARE_PORT$", std::to_string(reference.port())));
    CpuMarks marks(host);
    auto run = tests::run_host_for_results(
        host, server, 300s, [&](const std::string& path) { marks.on_request(path); });
    auto results = results_of(state, run);
    if (!results) return;
    auto ms = [&](const char* name) { return median_of(results->at(name)); };
    state.SetIterationTime(ms("list_save") / 1000);
    state.counters["list_save_MB/s"] = bytes_size / 1e6 / (ms("list_save") / 1000);
    state.counters["list_save_over_bare"] = ms("bare_list_save") / ms("list_save");
    state.counters["list_save_page_share"] =
        median(marks.spans("save-", "saved-", &CpuTimes::renderer)) * 1000 / ms("list_save");
    for (const char* name : {"list_save", "bare_list_save", "list_stringify"})
      state.counters[std::string(name) + "_ms"] = ms(name);
    for (const auto& [name, role] : CpuMarks::roles)
      state.counters[std::string("list_save_cpu_ms_") + name] =
          median(marks.spans("save-", "saved-", role)) * 1000;
  }
}
BENCHMARK(BM_ByteListSave)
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
  ChromiumBackend host(options);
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
  // As the host adds it (see ChromiumBackend::start_browser).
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
