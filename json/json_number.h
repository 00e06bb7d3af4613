#pragma once
// The text of a JSON number as the bridge writes it, in results and in argument errors alike.

#include <string>

namespace lumerik::bridge {

// The shortest text that reads back as `value`; see json_write.cpp for the layout.
std::string format_double(double value);

}  // namespace lumerik::bridge
