// Byte data as JSON arrays of integers, the way the application's byte commands carry files:
// encoding N bytes, and decoding a body {"path":"x","data":[...]} (validation with member
// index, then the byte decoder on `data`), against Boost.JSON's generic parse and serialise of
// the same document in the same run. Throughput counters are bytes of JSON text per second.
//
// Times are CPU time (the decode loop reads its thread's CPU clock around the timed part), so
// other work on the machine does not count. Fresh memory is part of the work: the encoder's text
// and the decoder's bytes are large buffers (shell/large_buffer.h), which ask for huge pages
// where the kernel offers them, so first touch costs a fault per 2 MiB rather than per 4 KiB;
// encode_reused writes into a buffer kept across iterations, without any faults.
//
// Peak memory is measured with a counting allocator (every operator new/delete of the program
// goes through it): the counter "peak_extra" is the most memory in use at once while decoding,
// beyond what was in use before the body existed, divided by (body size + N). A value just
// above 1.0 means body + N + a small constant.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bridge/routing/decode.h"
#include "json/json_text.h"
#include "json/json_write.h"

namespace {

std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

void note_allocation(void* p) {
  std::size_t now =
      g_in_use.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  note_allocation(p);
  return p;
}

void release(void* p) {
  if (!p) return;
  g_in_use.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}

namespace {

using lumerik::bridge::ByteArray;
using lumerik::bridge::JsonText;

// File-like content: uniformly random bytes (compressed data, images), so numbers of one, two
// and three digits mix as they do in real files.
const std::string& bytes_of(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto& bytes = cache[n];
  if (bytes.size() != n) {
    std::mt19937_64 random(n);
    bytes.resize(n);
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

std::string body_of(std::size_t n) {
  std::string body = R"({"path":"x","data":)";
  lumerik::bridge::append_json_byte_array(body, bytes_of(n));
  body += '}';
  return body;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void encode_reused(benchmark::State& state) {
  const std::string& bytes = bytes_of(static_cast<std::size_t>(state.range(0)));
  std::string out = lumerik::bridge::json_byte_array(bytes);  // the buffer, touched once
  for (auto _ : state) {
    out.clear();
    lumerik::bridge::append_json_byte_array(out, bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void encode(benchmark::State& state) {
  const std::string& bytes = bytes_of(static_cast<std::size_t>(state.range(0)));
  std::size_t text = 0;
  for (auto _ : state) {
    std::string out = lumerik::bridge::json_byte_array(bytes);
    text = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text));
}

// The body is copied outside the timed region: parse() takes the body over. Small bodies are
// decoded in batches so that reading the clock costs nothing next to them.
void decode(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  const std::string body = body_of(n);
  const std::size_t batch = std::max<std::size_t>(1, (1 << 20) / n);
  std::vector<std::string> copies(batch);
  for (auto _ : state) {
    for (auto& copy : copies) copy = body;
    double start = thread_cpu_seconds();
    for (auto& copy : copies) {
      auto parsed = JsonText::parse(std::move(copy));
      auto bytes = lumerik::bridge::decode_value<ByteArray>(*parsed->member("data"));
      if (!bytes || bytes->size() != n) state.SkipWithError("decoding failed");
      benchmark::DoNotOptimize(bytes->data());
    }
    double stop = thread_cpu_seconds();
    state.SetIterationTime(stop - start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * body.size()));
  copies.clear();
  copies.shrink_to_fit();

  // Peak memory of one decode, in its own pass.
  std::size_t before = g_in_use.load();
  {
    std::string copy = body;
    g_peak.store(g_in_use.load());
    auto parsed = JsonText::parse(std::move(copy));
    auto bytes = lumerik::bridge::decode_value<ByteArray>(*parsed->member("data"));
    benchmark::DoNotOptimize(bytes->data());
  }
  state.counters["peak_extra"] =
      static_cast<double>(g_peak.load() - before) / static_cast<double>(body.size() + n);
  state.counters["peak_extra_bytes"] =
      static_cast<double>(g_peak.load() - before) - static_cast<double>(body.size() + n);
}

void boost_parse(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  const std::string body = body_of(n);
  for (auto _ : state) {
    boost::json::value value = boost::json::parse(body);
    benchmark::DoNotOptimize(&value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  std::size_t before = g_in_use.load();
  g_peak.store(before);
  {
    boost::json::value value = boost::json::parse(body);
    benchmark::DoNotOptimize(&value);
  }
  state.counters["peak_extra"] =
      static_cast<double>(g_peak.load() - before) / static_cast<double>(body.size() + n);
}

void boost_serialize(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  const boost::json::value value = boost::json::parse(body_of(n));
  std::size_t text = 0;
  for (auto _ : state) {
    std::string out = boost::json::serialize(value);
    text = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text));
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(encode)->Apply(sizes);
BENCHMARK(encode_reused)->Apply(sizes);
BENCHMARK(decode)->Apply(sizes)->UseManualTime();
BENCHMARK(boost_parse)->Apply(sizes);
BENCHMARK(boost_serialize)->Apply(sizes);

BENCHMARK_MAIN();
