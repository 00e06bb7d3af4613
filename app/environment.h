#pragma once
// The process's command line, split into arguments once at start-up and kept; nothing in the
// host interprets it.

#include <string>
#include <vector>

namespace lumerik::app {

std::vector<std::string> command_line_args();

}  // namespace lumerik::app
