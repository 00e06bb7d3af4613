// The event-loop contract on the Linux host's loop, as its backend hands it to the core. Making
// the loop starts no browser (the first window does), so no browser runs here.

#include "shell/chromium/backend.h"
#include "tests/contract/event_loop_contract.h"

namespace lumerik::shell::contract {
namespace {

struct ChromiumLoopMaker {
  chromium::ChromiumBackend host{chromium::BackendOptions{}};
  std::unique_ptr<EventLoop> create() { return host.create_event_loop(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(ChromiumEventLoop, EventLoopContract,
                               ::testing::Types<ChromiumLoopMaker>);
INSTANTIATE_TYPED_TEST_SUITE_P(ChromiumEventLoopDeathTest, EventLoopContractDeathTest,
                               ::testing::Types<ChromiumLoopMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
