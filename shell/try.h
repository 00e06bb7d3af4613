#pragma once
// The one way an error is passed on. LUMERIK_TRY(expression) evaluates a std::expected once; on
// an error it returns that error, moved, from the enclosing function as std::unexpected; on a
// value it yields the value, moved (nothing for std::expected<void, E>). It is a GNU statement
// expression, which g++, clang and mingw-w64's g++ accept; a lambda that uses it names its
// return type. The expression may hold commas (template arguments, lambdas).

#include <expected>
#include <utility>

#define LUMERIK_TRY(...)                                                                    \
  __extension__({                                                                           \
    auto lumerik_try_result = (__VA_ARGS__);                                                \
    if (!lumerik_try_result) return std::unexpected(std::move(lumerik_try_result).error()); \
    *std::move(lumerik_try_result);                                                         \
  })
