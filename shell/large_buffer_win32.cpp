#include "shell/large_buffer.h"

namespace lumerik::shell {

// Large pages on Windows need the "lock pages in memory" privilege, which ordinary accounts do
// not hold, and must be allocated as such up front: buffers keep ordinary pages.
void prefer_huge_pages(void*, std::size_t) {}

}  // namespace lumerik::shell
