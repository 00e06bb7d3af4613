/*
 * Exercises the handle that carries one command's answer back to a responder callback. Each reply
 * form becomes one response variant. A handle that is destroyed, or assigned over, without
 * replying raises a process-wide dropped counter. A moved-from handle does nothing, and a handle
 * may reply from another thread.
 */
#include "bridge/routing/reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumerik::bridge {
namespace {

struct Recorder {
  std::vector<InvokeResponse> responses;
  Responder responder() {
    // The lambda captures this, so the Recorder must outlive every handle made from it.
    return [this](InvokeResponse response) { responses.push_back(std::move(response)); };
  }
};

ReplyHandle make(Recorder& recorder) {
  // "cmd", 1 and 2 come back as command(), callback() and error_callback().
  return ReplyHandle("cmd", 1, 2, nullptr, recorder.responder());
}

TEST(ReplyHandle, EachReplyFormReachesTheResponderOnce) {
  Recorder recorder;
  make(recorder).ok_json("[1]");
  make(recorder).ok_bytes("\x01\x02");
  make(recorder).ok(boost::json::value{{"a", 1}});
  make(recorder).error(boost::json::value(5));
  // error_text sends the text as a JSON string value, so the quotes stay part of the value and are
  // not markup.
  make(recorder).error_text("bad \"thing\"");
  ASSERT_EQ(recorder.responses.size(), 5u);
  EXPECT_EQ(std::get<OkJson>(recorder.responses[0]).text, "[1]");
  EXPECT_EQ(std::get<OkBytes>(recorder.responses[1]).bytes, "\x01\x02");
  EXPECT_EQ(std::get<OkJson>(recorder.responses[2]).text, R"({"a":1})");
  EXPECT_EQ(std::get<Err>(recorder.responses[3]).value, 5);
  EXPECT_EQ(std::get<Err>(recorder.responses[4]).value, boost::json::string("bad \"thing\""));
}

TEST(ReplyHandle, DroppedHandlesAreCountedAndMovedFromOnesAreInert) {
  Recorder recorder;
  // The counter is shared by the whole process, so the test compares against a snapshot rather
  // than against zero.
  auto before = dropped_reply_handles();
  { ReplyHandle unanswered = make(recorder); }
  EXPECT_EQ(dropped_reply_handles(), before + 1);

  ReplyHandle first = make(recorder);
  ReplyHandle second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from handles are inert
  std::move(first).error_text("ignored");
  EXPECT_TRUE(recorder.responses.empty());
  EXPECT_EQ(second.command(), "cmd");
  EXPECT_EQ(second.callback(), 1u);
  EXPECT_EQ(second.error_callback(), 2u);
  std::move(second).ok_json("1");
  EXPECT_EQ(recorder.responses.size(), 1u);
  // Neither the moved-from handle nor the handle that replied counts as a drop.
  EXPECT_EQ(dropped_reply_handles(), before + 1);

  // Assigning over a handle that never replied drops it.
  ReplyHandle target = make(recorder);
  // The old target had not replied, so replacing it counts one drop. The new handle then replies
  // and adds none.
  target = make(recorder);
  EXPECT_EQ(dropped_reply_handles(), before + 2);
  std::move(target).ok_json("2");
  EXPECT_EQ(dropped_reply_handles(), before + 2);
}

TEST(ReplyHandle, RepliesFromOtherThreads) {
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    ReplyHandle handle("cmd", 0, 0, nullptr, [&](InvokeResponse) { ++calls; });
    // Each handle is moved into its thread and replies there exactly once. The atomic counter
    // makes the eight concurrent responder calls countable.
    threads.emplace_back([h = std::move(handle)]() mutable { std::move(h).ok_json("null"); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), 8);
}

}  // namespace
}  // namespace lumerik::bridge
