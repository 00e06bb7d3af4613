// The event-loop contract on the in-memory backend.

#include "shell/headless/backend.h"
#include "tests/contract/event_loop_contract.h"

namespace lumerik::shell::contract {
namespace {

struct HeadlessLoopMaker {
  headless::HeadlessBackend backend;
  std::unique_ptr<EventLoop> create() { return backend.create_event_loop(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessEventLoop, EventLoopContract,
                               ::testing::Types<HeadlessLoopMaker>);
INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessEventLoopDeathTest, EventLoopContractDeathTest,
                               ::testing::Types<HeadlessLoopMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
