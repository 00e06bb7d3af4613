// One emit fanned out to many page listeners. The cost per listener must stay flat as the
// number of listeners and of web views grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bridge/events/events.h"
#include "shell/webview.h"

namespace {

using namespace lumerik;

// Takes each script and keeps only its size, as a backend that hands it on would.
class SinkWebView final : public shell::WebView {
 public:
  explicit SinkWebView(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void evaluate_script(std::string script) override { bytes += script.size(); }
  shell::DocumentId document() const override { return 0; }
  std::optional<shell::DocumentId> document_marked(const std::string&) override {
    return document();
  }
  void evaluate_script_in(shell::DocumentId, std::string script) override {
    bytes += script.size();
  }
  std::size_t bytes = 0;

 private:
  std::string label_;
};

void emit_to_listeners(benchmark::State& state, std::int64_t listeners, std::int64_t webviews) {
  shell::WebViewRegistry registry;
  std::vector<std::shared_ptr<SinkWebView>> views;
  for (std::int64_t i = 0; i < webviews; ++i) {
    views.push_back(std::make_shared<SinkWebView>("webview-" + std::to_string(i)));
    registry.add(views.back());
  }
  bridge::EventChannel events(registry);
  for (std::int64_t i = 0; i < listeners; ++i) {
    const auto target = i % 2 ? bridge::EventTarget::any() : bridge::EventTarget::window("main");
    events.listen(*views[i % webviews], "shell://resize", target, 1);
  }
  const std::string payload = R"({"width":1280,"height":850})";
  for (auto _ : state) events.emit_to_window("main", "shell://resize", payload);
  state.SetItemsProcessed(state.iterations() * listeners);
  state.counters["webviews"] = static_cast<double>(webviews);
}

// Listeners spread over up to 100 web views.
void BM_EmitAcrossWebViews(benchmark::State& state) {
  emit_to_listeners(state, state.range(0), std::min<std::int64_t>(state.range(0), 100));
}
BENCHMARK(BM_EmitAcrossWebViews)->Arg(1)->Arg(100)->Arg(10000);

// Every listener in a web view of its own.
void BM_EmitOneListenerPerWebView(benchmark::State& state) {
  emit_to_listeners(state, state.range(0), state.range(0));
}
BENCHMARK(BM_EmitOneListenerPerWebView)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
