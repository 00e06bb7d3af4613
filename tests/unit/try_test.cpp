/*
 * Tests the LUMERIK_TRY macro on std::expected results: it yields the value when one is present,
 * and otherwise returns the error from the enclosing function at once. Failure carries a text, a
 * path and a Carried counter, so the tests can see that the error arrives whole and without
 * copies. number, check, owned and carried are the small producers that the test lambdas call.
 */
#include "shell/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumerik::shell {
namespace {

// Counts how it was carried: a copy anywhere on the way shows in `copies`.
struct Carried {
  // Grows by one on each copy construction and is kept on moves, so a final value of 0 shows that
  // only moves happened.
  int copies = 0;
  Carried() = default;
  Carried(const Carried& other) : copies(other.copies + 1) {}
  Carried(Carried&& other) noexcept : copies(other.copies) {}
  // With assignment deleted, the value must be constructed along the way, where the constructors
  // count it.
  Carried& operator=(const Carried&) = delete;
  Carried& operator=(Carried&&) = delete;
};

// An error with more than a text, to see that it arrives as it left.
struct Failure {
  std::string text;
  std::vector<int> path;
  Carried carried;
};

// The failure's text "no number" and path {1, 2} are what the tests compare against.
std::expected<int, Failure> number(bool ok, int value) {
  if (!ok) return std::unexpected(Failure{"no number", {1, 2}, {}});
  return value;
}

std::expected<void, Failure> check(bool ok) {
  if (!ok) return std::unexpected(Failure{"check failed", {3}, {}});
  return {};
}

// A move-only value: unwrapping it compiles only if the macro moves the value out.
std::expected<std::unique_ptr<int>, Failure> owned(bool ok) {
  if (!ok) return std::unexpected(Failure{"nothing owned", {}, {}});
  return std::make_unique<int>(7);
}

std::expected<Carried, Failure> carried() {
  return Carried{};
}

TEST(Try, YieldsTheValue) {
  auto sum = [](bool first, bool second) -> std::expected<int, Failure> {
    int a = LUMERIK_TRY(number(first, 40));
    return a + LUMERIK_TRY(number(second, 2));
  };
  auto both = sum(true, true);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(*both, 42);
}

// reached counts the statements after each TRY. Its value is 0 after a first failure and 1 after a
// second, so execution stops at the failing TRY.
TEST(Try, PassesTheErrorOnUntouchedAndStops) {
  int reached = 0;
  auto steps = [&](bool first, bool second) -> std::expected<int, Failure> {
    int a = LUMERIK_TRY(number(first, 1));
    ++reached;
    int b = LUMERIK_TRY(number(second, 2));
    ++reached;
    return a + b;
  };
  auto failed = steps(false, true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "no number");
  EXPECT_EQ(failed.error().path, (std::vector<int>{1, 2}));
  // Zero copies means the error was moved from the callee's result into the caller's.
  EXPECT_EQ(failed.error().carried.copies, 0);
  EXPECT_EQ(reached, 0);

  auto second = steps(true, false);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text, "no number");
  EXPECT_EQ(reached, 1);
}

TEST(Try, WorksForVoid) {
  auto run = [](bool ok) -> std::expected<std::string, Failure> {
    // On a void expected the macro stands as a statement and yields nothing.
    LUMERIK_TRY(check(ok));
    return "checked";
  };
  EXPECT_EQ(run(true).value(), "checked");
  auto failed = run(false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "check failed");
  EXPECT_EQ(failed.error().path, (std::vector<int>{3}));

  // A void function passes a void check on as well.
  auto passes = [](bool ok) -> std::expected<void, Failure> {
    LUMERIK_TRY(check(ok));
    return {};
  };
  EXPECT_TRUE(passes(true).has_value());
  EXPECT_EQ(passes(false).error().text, "check failed");
}

TEST(Try, MovesTheValueNeverCopies) {
  auto take = [](bool ok) -> std::expected<int, Failure> {
    std::unique_ptr<int> pointer = LUMERIK_TRY(owned(ok));
    return *pointer;
  };
  EXPECT_EQ(take(true).value(), 7);
  EXPECT_EQ(take(false).error().text, "nothing owned");

  auto count = []() -> std::expected<int, Failure> {
    // A copies count of 0 here means the value was moved out of the expected.
    Carried value = LUMERIK_TRY(carried());
    return value.copies;
  };
  EXPECT_EQ(count().value(), 0);
}

TEST(Try, EvaluatesTheExpressionOnce) {
  int calls = 0;
  auto counted = [&]() -> std::expected<int, Failure> {
    ++calls;
    return 5;
  };
  // calls stays at 1, so the macro does not evaluate its argument a second time to read the value.
  auto run = [&]() -> std::expected<int, Failure> { return LUMERIK_TRY(counted()); };
  EXPECT_EQ(run().value(), 5);
  EXPECT_EQ(calls, 1);
}

TEST(Try, ConvertsTheErrorLikeAReturn) {
  // The error reaches a function whose error type is built from it, as `return
  // std::unexpected(error)` would.
  auto widen = [](bool ok) -> std::expected<int, std::string> {
    auto text = [&]() -> std::expected<int, const char*> {
      if (!ok) return std::unexpected("plain text");
      return 3;
    };
    // The const char* error is converted into the std::string error type on return.
    return LUMERIK_TRY(text());
  };
  EXPECT_EQ(widen(true).value(), 3);
  EXPECT_EQ(widen(false).error(), "plain text");
}

}  // namespace
}  // namespace lumerik::shell
