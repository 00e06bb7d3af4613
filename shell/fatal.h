#pragma once
// The one way the host stops on a broken invariant or a failed start-up: one line on standard
// error, then immediate termination without clean-up.

#include <string_view>

namespace lumerik::shell {

[[noreturn]] void fatal(std::string_view message);

}  // namespace lumerik::shell
